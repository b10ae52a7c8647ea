// Windows has no pseudo-terminals: Start gives the simulator a virtual line inside this process
// there (StartVirtual), which the demo mode and the tests open by its endpoint name. Another
// program reaches the simulator through a real port it serves (Attach), one end of a null-modem
// pair whose other end the program opens.

#include "ModuleSimulator.h"

namespace kel {

bool ModuleSimulator::HasPseudoTerminals() {
    return false;
}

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
