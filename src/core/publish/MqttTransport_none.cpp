// Builds without libmosquitto: publishing is not available on this system.

#include "publish/MqttTransport.h"

namespace kel {

std::unique_ptr<IMqttTransport> CreateMqttTransport() {
    return nullptr;
}

} // namespace kel
