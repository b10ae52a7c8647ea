/*
 * Names a port for messages: a directly named device alone, else COM, number and any device.
 */
#include "link/LinkProblems.h"

namespace kel {

std::string PortLabel(int port, const std::string& device, bool deviceGiven) {
    if (deviceGiven && !device.empty())
        return device;
    std::string label = "COM" + std::to_string(port);
    if (!device.empty())
        label += " (" + device + ")";
    return label;
}

} // namespace kel
