#pragma once
// One simulated module: its registers and coils as SimRegisterMap lays them out, and the Modbus
// functions 1, 3, 15 and 16 on them. No I/O; ModuleSimulator puts it on a line.
//
// What the module does beyond holding values: the samples of the analog boards (D1064-D1091,
// D1164-D1191) follow slow waves around half of each channel's full scale, the digital inputs
// (X2260-X2277) walk; the status word is set by the simulator's owner.
// D1299 written 1 restores the factory values of every read/write block; D1300 written 1
// saves (counted). Both read back 0. D4094 holds the model code and D4095 the firmware version
// 0x0103 ("1.03"), as the modules identify themselves.
//
// Reading or writing an address outside the map, or writing a read-only one, answers exception 2;
// a bad quantity or byte count exception 3; any other function exception 1.

#include "SimRegisterMap.h"

#include <cstdint>
#include <vector>

namespace kel {

class SimStation {
public:
    SimStation(int address, std::uint16_t model);

    int Address() const { return m_address; }
    std::uint16_t Model() const { return m_model; }
    bool IsDigital() const;

    static constexpr std::uint16_t kFirmwareVersion = kSimFirmwareVersion;

    // Handles one request message (station, function, data; no checksum) and gives the reply
    // message. msSinceStart drives the slowly changing samples and inputs.
    std::vector<std::uint8_t> Handle(const std::vector<std::uint8_t>& request,
                                     long long msSinceStart);

    // Direct access for tests and the demo, bypassing the read-only rules.
    std::uint16_t Word(int address) const { return m_words[address & 0xFFFF]; }
    void SetWord(int address, std::uint16_t value) { m_words[address & 0xFFFF] = value; }
    bool Coil(int address) const { return m_coils[address & 0xFFFF] != 0; }
    void SetCoil(int address, bool on) { m_coils[address & 0xFFFF] = on ? 1 : 0; }
    void SetStatus(std::uint16_t status);
    std::uint16_t Status() const;

    int SaveCount() const { return m_saves; }
    int FactoryResetCount() const { return m_factoryResets; }
    void RestoreFactoryValues();

private:
    // Where the blocks the module acts on live, looked up once in the map; -1 when the model
    // has none.
    struct Places {
        int factoryReset = -1;
        int save = -1;
        int status = -1;
        int inputs = -1; // first input bit (digital)
        int inputCount = 0;
        int mode[2] = {-1, -1};       // channel modes of the main and extension board
        int digitalMax[2] = {-1, -1}; // their full-scale values
        int average[2] = {-1, -1};    // their sample averages
        int current[2] = {-1, -1};    // their current samples
    };

    void UpdateSamples(long long ms);
    bool WordsAllowed(int addr, int q, SimAccess need) const;
    bool CoilsAllowed(int addr, int q, SimAccess need) const;
    void AfterWordWrite(int addr, int q);

    int m_address;
    std::uint16_t m_model;
    std::vector<SimBlock> m_map;
    Places m_at;
    std::vector<std::uint16_t> m_words;
    std::vector<std::uint8_t> m_wordAccess;
    std::vector<std::uint8_t> m_coils;
    std::vector<std::uint8_t> m_coilAccess;
    int m_saves = 0;
    int m_factoryResets = 0;
};

} // namespace kel
