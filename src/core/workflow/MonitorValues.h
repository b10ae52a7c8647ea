#pragma once
// The live values a monitor pass reads, named as engineers name them: analog inputs "CH1.avg"
// (averaged sample) and "CH1.cur" (current sample), CH13 and up on the extension board, outputs
// "OUT1".."OUT12"; digital inputs "X0".."X17" and outputs "Y0".."Y17" (octal, as the elements).

#include <cstdint>
#include <string>
#include <vector>

namespace kel {

class CQorDataBase;

struct MonitorValue {
    std::string name;
    int value = 0;
};

// The values a model shows, in order.
std::vector<std::string> MonitorValueNames(std::uint16_t model);
// The station's values as its last pass left them (names as MonitorValueNames of its model).
std::vector<MonitorValue> MonitorValuesOf(const CQorDataBase* station);
// The same values alone, into `values` (whose memory is reused), for those that read them after
// every pass and know the names already. False when the station has none.
bool MonitorValuesInto(const CQorDataBase* station, std::vector<int>& values);

} // namespace kel
