// Windows has no pseudo-terminals: the simulator serves an existing port there (Attach), one end
// of a virtual null-modem pair whose other end the program opens.

#include "ModuleSimulator.h"

namespace kel {

bool ModuleSimulator::StartTerminal(std::string* error) {
    if (error)
        *error = "Windows has no pseudo-terminals: give the simulator a serial port to serve";
    return false;
}

void ModuleSimulator::ServeTerminal() {}

void ModuleSimulator::WakeTerminal() {}

void ModuleSimulator::CloseTerminal() {}

void ModuleSimulator::SendTerminal(const std::uint8_t*, std::size_t) {}

bool ModuleSimulator::TerminalLineMatches() {
    return true;
}

} // namespace kel
