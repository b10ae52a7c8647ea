// The simulator listens on TCP only where the tests and demos that use it run: not on Windows,
// where it serves a serial port (Attach).

#include "ModuleSimulator.h"

namespace kel {

bool ModuleSimulator::StartListener(SimNetKind, int, std::string* error) {
    if (error)
        *error = "this build of the simulator does not listen on TCP: give it a serial port";
    return false;
}

void ModuleSimulator::ServeNetwork() {}

void ModuleSimulator::CloseClient(std::vector<std::uint8_t>& pending) {
    pending.clear();
}

void ModuleSimulator::CloseListener() {}

void ModuleSimulator::SendClient(const std::uint8_t*, std::size_t) {}

} // namespace kel
