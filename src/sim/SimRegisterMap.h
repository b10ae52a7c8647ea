#pragma once
// The simulated modules' register map and factory values, written down here as the modules
// document them, block by block. It is kept apart from the program's station data objects on
// purpose: the simulator is what the program's downloads, uploads and resets are checked against,
// so it must not learn its addresses from the code under test. A wrong address in the program
// then shows as a mismatch or a refused request instead of being repeated here.
//
// Element numbers are Modbus addresses: D registers by their decimal number (D1297 is 1297), the
// outputs Y0-Y17 (octal) at bits 0-15 and the inputs X2260-X2277 (octal) at bits 1200-1215.

#include <cstdint>
#include <string>
#include <vector>

namespace kel {

// The models the simulator can stand in for. The codes are those the modules report at D4094
// and the project files use.
struct SimModel {
    std::uint16_t code;
    const char* name;
    bool digital;
};

constexpr std::uint16_t kSimModelDio32 = 100;
constexpr std::uint16_t kSimModelAi12 = 200;
constexpr std::uint16_t kSimModelAi24 = 201;
constexpr std::uint16_t kSimModelAio24 = 202;

const std::vector<SimModel>& SimModels();
// nullptr for a code or name no module has.
const SimModel* FindSimModel(std::uint16_t code);
const SimModel* FindSimModel(const std::string& name);

// The firmware version every simulated module reports at D4095 ("1.03").
constexpr std::uint16_t kSimFirmwareVersion = 0x0103;

enum class SimSpace : std::uint8_t {
    kWord, // D registers: functions 3 and 16
    kBit,  // Y and X elements: functions 1 and 15 (X read only)
};

enum SimAccess : std::uint8_t {
    kSimNone = 0,
    kSimRead = 1,
    kSimReadWrite = 3,
};

// One block of consecutive elements.
struct SimBlock {
    SimSpace space;
    std::uint16_t first; // element number of the first element
    std::uint16_t count; // elements
    SimAccess access;
    // The station data object's field the block holds, as the program names it
    // ("m_group[0].mode", "m_net"); a plain description for the module's own words (the save
    // command, the identity); empty for words that belong to a transfer block but to no field.
    std::string name;
    // The value at power-up and, for read/write blocks, after a factory reset: one value for
    // every element, or one per element. Empty where the module itself keeps the value moving
    // (samples, inputs).
    std::vector<std::uint16_t> values;

    bool Holds(int element) const { return element >= first && element < first + count; }
    // The factory value of the element i places after the first; 0 when the block has none.
    std::uint16_t FactoryValue(int i) const;
};

// The blocks of a model in element order (words first, then bits); empty for an unknown model.
std::vector<SimBlock> SimRegisterMap(std::uint16_t model);

// The block of the named field or word ("m_replyDelay"), nullptr when the map has none.
const SimBlock* FindSimBlock(const std::vector<SimBlock>& map, const std::string& name);

} // namespace kel
