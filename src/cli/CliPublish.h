#pragma once
// monitor --publish: the broker session from the command line and the environment, for the
// core's MonitorPublisher. The password comes from --mqtt-password-file or the environment
// variable KELBRIDGE_MQTT_PASSWORD, never from the command line, and is never printed.

#include "CliOptions.h"

#include "publish/MonitorPublisher.h"

#include <memory>
#include <string>

namespace kel {

// The publisher for the options, connecting in the background; null with a reason (which never
// holds the password) when the options cannot be used.
std::unique_ptr<MonitorPublisher> StartPublisher(const CliOptions& options, std::string& error);

// The steady clock in ms, as MonitorPublisher takes it.
std::int64_t SteadyMsNow();

} // namespace kel
