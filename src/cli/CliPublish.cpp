#include "CliPublish.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace kel {

namespace {

const char* const kPasswordVariable = "KELBRIDGE_MQTT_PASSWORD";

// The file's first line, without its line end.
bool ReadPasswordFile(const std::string& path, std::string& password, std::string& error) {
    errno = 0;
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    if (!in) {
        error = "--mqtt-password-file " + path + ": cannot be read (" +
                (errno ? std::strerror(errno) : "no such file") + ")";
        return false;
    }
    std::getline(in, password);
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    if (password.empty()) {
        error = "--mqtt-password-file " + path + ": the first line is empty";
        return false;
    }
    return true;
}

} // namespace

std::int64_t SteadyMsNow() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::unique_ptr<MonitorPublisher> StartPublisher(const CliOptions& o, std::string& error) {
    MqttSession session;
    if (!ParseBrokerUrl(o.publishUrl, session.broker, error))
        return nullptr;
    if (!o.mqttPasswordFile.empty()) {
        if (!ReadPasswordFile(o.mqttPasswordFile, session.password, error))
            return nullptr;
    } else if (const char* env = std::getenv(kPasswordVariable)) {
        session.password = env;
    }
    if (!session.password.empty() && session.broker.user.empty()) {
        // A password for nobody would be sent nowhere; say so instead of connecting without it.
        if (!o.mqttPasswordFile.empty()) {
            error = "--mqtt-password-file needs a user in the broker URL (mqtt://USER@HOST/...)";
            return nullptr;
        }
        session.password.clear();
    }
    session.caFile = o.mqttCaFile;
    if (!session.caFile.empty()) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(std::filesystem::u8path(session.caFile), ec)) {
            error = "--mqtt-ca " + session.caFile + ": no such file";
            return nullptr;
        }
    }
    session.clientId = o.mqttClientId;

    PublishOptions options;
    options.qos = o.mqttQos;
    options.retain = o.mqttRetain;
    options.onChange = o.mqttOnChange;
    options.discoveryPrefix = o.haDiscovery;
    auto publisher = std::make_unique<MonitorPublisher>(CreateMqttTransport(), options);
    if (!publisher->Start(std::move(session), SteadyMsNow(), error))
        return nullptr;
    return publisher;
}

} // namespace kel
