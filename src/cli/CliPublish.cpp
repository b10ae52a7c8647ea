/*
 * Builds the MQTT publisher for a monitor run from the command line and the environment, and wraps
 * it in BridgePublishing, which ties it to one link. Start checks the broker URL, password, CA
 * file and queue limit before anything connects. It then registers m_health as an observer on the
 * link and announces the stations: those the run monitors, and the rest of the project. Each pass
 * goes through AfterPass, Poll relays notices and reports a refused login, and End or the
 * destructor stop the publisher and remove the observer.
 */
#include "CliPublish.h"

#include "CliProject.h"
#include "KelVersion.h"

#include "data/CQorDataBase.h"
#include "link/ModbusLink.h"
#include "platform/LogFile.h"
#include "project/CProjMana.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

namespace kel {

namespace {

const char* const kProgram = "kelbridge-cli: ";
const char* const kPasswordVariable = "KELBRIDGE_MQTT_PASSWORD";
const char* const kQueueVariable = "KELBRIDGE_MQTT_QUEUE";
constexpr long kQueueMost = 1000000;

// KELBRIDGE_MQTT_QUEUE: a whole number of messages, 1 to kQueueMost.
bool ReadQueueLimit(std::size_t& limit, std::string& error) {
    const char* text = std::getenv(kQueueVariable);
    if (!text)
        return true;
    const std::string value = text;
    // The 7-digit cap keeps stol inside long's range. For example, "0012" gives 12, while "1e3",
    // an empty value or "0" leave n at 0 or below and are rejected. An unset variable leaves
    // `limit` at the caller's default.
    const bool digits =
        !value.empty() && value.size() <= 7 &&
        std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
    const long n = digits ? std::stol(value) : 0;
    if (n < 1 || n > kQueueMost) {
        error = std::string(kQueueVariable) + " must be a whole number from 1 to " +
                std::to_string(kQueueMost) + ", not '" + value + "'";
        return false;
    }
    limit = static_cast<std::size_t>(n);
    return true;
}

// The station as the discovery describes it: the module's firmware once the engine read it with
// the model, before the station's first command.
DiscoveredStation DescriptionOf(const CQorDataBase* station, const std::string& name) {
    DiscoveredStation d;
    d.station = station->m_nStation;
    d.modelCode = station->m_nModel;
    d.model = station->GetModelName();
    d.name = name;
    // Without a firmware read that was not refused, the description has no firmware, and AfterPass
    // describes the station again later.
    if (station->m_identified && station->m_identRefused == 0)
        d.firmware = FirmwareText(station->m_moduleFirmware);
    return d;
}

// The file's first line, without its line end.
bool ReadPasswordFile(const std::string& path, std::string& password, std::string& error) {
    // errno is cleared so that a stale value from an earlier call is not reported; when the open
    // leaves it at 0, the message falls back to "no such file".
    errno = 0;
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    if (!in) {
        error = "--mqtt-password-file " + path + ": cannot be read (" +
                (errno ? std::strerror(errno) : "no such file") + ")";
        return false;
    }
    std::getline(in, password);
    // Only the first line is read; a trailing CR from a CRLF file is stripped so it does not
    // become part of the password.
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
    // A password from the file with no user is an error, while one from the environment variable
    // is dropped silently and the session connects without it.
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
        // The error_code overload makes an unreadable or missing path return false instead of
        // throwing.
        if (!std::filesystem::is_regular_file(std::filesystem::u8path(session.caFile), ec)) {
            error = "--mqtt-ca " + session.caFile + ": no such file";
            return nullptr;
        }
    }
    session.clientId = o.mqttClientId;

    PublishOptions options;
    if (!ReadQueueLimit(options.queueLimit, error))
        return nullptr;
    options.qos = o.mqttQos;
    options.retain = o.mqttRetain;
    options.onChange = o.mqttOnChange;
    options.discoveryPrefix = o.haDiscovery;
    options.origin.version = kProgramVersion;
    options.origin.supportUrl = kSupportUrl;
    options.stateFolder = DefaultStateFolder();
    auto publisher = std::make_unique<MonitorPublisher>(CreateMqttTransport(), options);
    // If Start fails, `publisher` is destroyed here and the caller gets null with Start's reason.
    if (!publisher->Start(std::move(session), SteadyMsNow(), error))
        return nullptr;
    return publisher;
}

std::unique_ptr<BridgePublishing>
BridgePublishing::Start(const CliOptions& options, ModbusLink& link, int port, CProjMana& project,
                        const std::vector<CQorDataBase*>& stations, std::string& error) {
    // The constructor is private, so make_unique cannot reach it.
    std::unique_ptr<BridgePublishing> p(new BridgePublishing(link));
    p->m_publisher = StartPublisher(options, error);
    if (!p->m_publisher)
        return nullptr;
    // The health observer is on the link before SetHealth hands its address to the publisher.
    link.AddObserver(&p->m_health);
    std::vector<int> numbers;
    std::vector<DiscoveredStation> described;
    for (const CQorDataBase* station : stations) {
        numbers.push_back(station->m_nStation);
        const structSiteProp* site = project.SiteOf(station->m_nStation);
        described.push_back(DescriptionOf(station, site ? site->Name : std::string()));
    }
    // The project's stations this run leaves out keep the discovery an earlier run gave them.
    std::set<int> others;
    // For example, if the project has sites 1, 2 and 3 and the run monitors 2, then `others` is
    // {1, 3}.
    for (const structSiteProp& site : project.Sites())
        if (std::find(numbers.begin(), numbers.end(), site.Num) == numbers.end())
            others.insert(site.Num);
    p->m_publisher->SetHealth(&p->m_health, port, numbers);
    p->m_publisher->StartDiscovery(described, others);
    return p;
}

BridgePublishing::~BridgePublishing() {
    if (m_publisher)
        m_publisher->Stop();
    m_link.RemoveObserver(&m_health);
}

void BridgePublishing::AfterPass(CQorDataBase* station, const std::string& name, long pass, bool ok,
                                 const std::string& failure, const PieLang::PieLocalizer& loc) {
    // A station silent at the start has its firmware known once it answered.
    m_publisher->Describe(DescriptionOf(station, name));
    using namespace std::chrono;
    // Readings carry wall-clock time, while the publisher's own scheduling uses SteadyMsNow.
    const std::int64_t wallMs =
        duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    m_publisher->Publish(ok ? ReadingOf(station, name, pass, wallMs, loc)
                            : FailedReadingOf(station, name, pass, wallMs, failure),
                         SteadyMsNow());
}

bool BridgePublishing::Poll(std::ostream& err) {
    // Notices raised by this poll are written at once.
    m_publisher->Poll(SteadyMsNow());
    Tell(err);
    return !m_publisher->LoginRefused();
}

int BridgePublishing::End(std::ostream& err, int outcome) {
    m_publisher->Stop();
    Tell(err);
    m_link.RemoveObserver(&m_health);
    // A refused login overrides the outcome; for example, kExitFailed (1) becomes
    // kExitLoginRefused (3).
    return m_publisher->LoginRefused() ? int(kExitLoginRefused) : outcome;
}

void BridgePublishing::Tell(std::ostream& err) {
    // TakeNotices hands over the pending notices; the flush makes them appear before the run's
    // next pass.
    for (const std::string& notice : m_publisher->TakeNotices())
        err << kProgram << notice << '\n';
    err.flush();
}

} // namespace kel
