#pragma once
// monitor --publish: the broker session from the command line and the environment, for the
// core's MonitorPublisher, and the bridge's part of a monitor run. The password comes from
// --mqtt-password-file or the environment variable KELBRIDGE_MQTT_PASSWORD, never from the
// command line, and is never printed. KELBRIDGE_MQTT_QUEUE (default 1000) is how many state and
// health messages wait while the broker is away.

#include "CliOptions.h"

#include "link/LinkHealth.h"
#include "publish/MonitorPublisher.h"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace kel {

class CProjMana;
class CQorDataBase;
class ModbusLink;
namespace PieLang {
class PieLocalizer;
}

// The publisher for the options, connecting in the background; null with a reason (which never
// holds the password) when the options cannot be used.
std::unique_ptr<MonitorPublisher> StartPublisher(const CliOptions& options, std::string& error);

// The steady clock in ms, as MonitorPublisher takes it.
std::int64_t SteadyMsNow();

// What a monitor run publishes: the link health of its stations, their discovery (announced
// before the first pass, again with the firmware once a station answered), and each pass. The
// monitoring calls it from its own thread only.
class BridgePublishing {
public:
    // Connects in the background; null with the reason when the options cannot be used.
    // `stations` are the ones the run monitors, on `port` of `link`.
    static std::unique_ptr<BridgePublishing> Start(const CliOptions& options, ModbusLink& link,
                                                   int port, CProjMana& project,
                                                   const std::vector<CQorDataBase*>& stations,
                                                   std::string& error);
    ~BridgePublishing();
    BridgePublishing(const BridgePublishing&) = delete;
    BridgePublishing& operator=(const BridgePublishing&) = delete;

    // After a station's pass: its state (`failure` says why a failed pass failed).
    void AfterPass(CQorDataBase* station, const std::string& name, long pass, bool ok,
                   const std::string& failure, const PieLang::PieLocalizer& loc);
    // The publisher's due work, its notices on `err`. False once the broker refused the login:
    // the run ends.
    bool Poll(std::ostream& err);
    // Publishes "offline", disconnects and tells the last notices. The run's outcome: `outcome`,
    // or kExitLoginRefused when the broker refused the login.
    int End(std::ostream& err, int outcome);

private:
    explicit BridgePublishing(ModbusLink& link) : m_link(link) {}
    void Tell(std::ostream& err);

    ModbusLink& m_link;
    LinkHealth m_health;
    std::unique_ptr<MonitorPublisher> m_publisher;
};

} // namespace kel
