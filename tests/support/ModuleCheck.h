#pragma once
// What a simulated module holds against what a station's data object would download to it.

#include <string>
#include <vector>

namespace kel {

class CQorDataBase;
class ModuleSimulator;

namespace test {

// The registers ("D1017") and outputs ("Y11", octal as the elements) of the station's module
// that differ from what a download of the data object writes; empty when they all agree.
std::vector<std::string> ModuleDiffers(ModuleSimulator& sim, CQorDataBase* station);

} // namespace test
} // namespace kel
