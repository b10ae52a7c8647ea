#pragma once
// What a simulated module holds against the fields of a station's data object. Where each field
// lives in the module comes from the simulator's own register map, never from the data object's
// step operations (GetWriteWords, GetWriteBits): a wrong address there must show here, not be
// repeated.

#include <cstdint>
#include <string>
#include <vector>

namespace kel {

class CQorDataBase;
class ModuleSimulator;

namespace test {

// One field of a station data object with its values, named as the register map names it
// ("m_group[1].digitalMax", "m_net", "m_yConfig").
struct StationField {
    std::string name;
    std::vector<std::uint16_t> values;
};

// The fields a download writes (the configuration) and, with monitor set, those the monitor
// reads; taken from the object's public members. Empty for an object of no known class.
std::vector<StationField> StationFields(const CQorDataBase& station, bool monitor = false);

// The registers ("D1017") and outputs ("Y11", octal as the elements) of the station's module that
// differ from the station's configuration fields (with monitor set, from its monitor fields too);
// a field the module's map has no place for is named with what is missing ("m_filter: no
// place"). Empty when they all agree.
std::vector<std::string> ModuleDiffers(ModuleSimulator& sim, CQorDataBase* station,
                                       bool monitor = false);

} // namespace test
} // namespace kel
