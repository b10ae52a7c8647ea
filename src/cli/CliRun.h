#pragma once
// Running one kelbridge-cli invocation over a device link.

#include "CliOptions.h"

#include <ostream>

namespace kel {

class ModbusLink;

// Opens the port, runs the operation options.repeat times and closes the port. Reads print their
// values on `out`, one line per repetition; failures print the link's result on `err`.
// Returns the exit code: 0 when every operation succeeded, 1 otherwise.
int RunLinkOperation(const CliOptions& options, ModbusLink& link, std::ostream& out,
                     std::ostream& err);

// Nearest-rank percentile (0 < p <= 100) of the samples; 0 for none.
double Percentile(std::vector<double> samples, double p);

} // namespace kel
