// kelbridge-cli monitor --publish against a real broker: Debian's mosquitto started by the test
// on a free port of 127.0.0.1 (anonymous, with a password file, with TLS and a CA made here), the
// modules simulated on a pseudo-terminal, and a subscriber of the test's own (libmosquitto) that
// sees what a plant system would: topics, JSON, retained flags, the last will, and the bridge
// carrying on while the broker is away.

#include "data/StationTypes.h"
#include "engine/LinkCalls.h"
#include "i18n/LanguageFile.h"
#include "i18n/PieLocalizer.h"
#include "project/CProjMana.h"
#include "workflow/StationEdits.h"
#include "workflow/StationTexts.h"

#include "LinkTestSupport.h"
#include "ModuleSimulator.h"
#include "ProgramRun.h"
#include "RunningProgram.h"

#include <gtest/gtest.h>
#include <mosquitto.h>
#include <tinyxml2.h>

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <pwd.h>
#include <regex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace kel;
using kel::test::ProgramResult;
using kel::test::RunningProgram;
using kel::test::RunProgram;
using kel::test::TempDir;

namespace {

const char* const kSecret = "Pl4nt-Br0ker!";

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

bool Accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// Debian's broker with a configuration written into the test's folder.
class Broker {
public:
    Broker(const std::filesystem::path& dir, int port, std::string listenerLines)
        : m_conf(dir / ("mosquitto-" + std::to_string(port) + ".conf")), m_port(port) {
        const passwd* pw = ::getpwuid(::geteuid());
        std::ofstream(m_conf) << "listener " << port << " 127.0.0.1\n"
                              << listenerLines
                              << "persistence false\nlog_dest none\n"
                              // As root the broker would change to its own user, who cannot
                              // read the test's folder.
                              << "user " << (pw ? pw->pw_name : "root") << "\n";
    }
    bool Start() {
        m_program = std::make_unique<RunningProgram>(
            std::vector<std::string>{KEL_MOSQUITTO_PATH, "-c", m_conf.string()});
        for (int i = 0; i < 250; ++i) {
            if (Accepts(m_port))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    void Stop() {
        if (!m_program)
            return;
        m_program->Signal(SIGTERM);
        m_program->Wait(5000);
        m_program.reset();
    }
    ~Broker() { Stop(); }

private:
    std::filesystem::path m_conf;
    int m_port;
    std::unique_ptr<RunningProgram> m_program;
};

struct Received {
    std::string topic;
    std::string payload;
    bool retain = false;
};

// What a plant system sees: every message under the topics, as it arrives.
class Subscriber {
public:
    struct Login {
        std::string user;
        std::string password;
        std::string caFile; // TLS when given
    };

    Subscriber(int port, const Login& login = {}) {
        m_mosq = mosquitto_new(nullptr, true, this);
        mosquitto_connect_callback_set(m_mosq, [](mosquitto* m, void* self, int rc) {
            auto* s = static_cast<Subscriber*>(self);
            if (rc == 0)
                mosquitto_subscribe(m, nullptr, "#", 1);
            std::lock_guard<std::mutex> lock(s->m_mutex);
            s->m_connectResult = rc;
            s->m_changed.notify_all();
        });
        mosquitto_subscribe_callback_set(m_mosq, [](mosquitto*, void* self, int, int, const int*) {
            auto* s = static_cast<Subscriber*>(self);
            std::lock_guard<std::mutex> lock(s->m_mutex);
            s->m_subscribed = true;
            s->m_changed.notify_all();
        });
        mosquitto_message_callback_set(
            m_mosq, [](mosquitto*, void* self, const mosquitto_message* m) {
                auto* s = static_cast<Subscriber*>(self);
                std::lock_guard<std::mutex> lock(s->m_mutex);
                s->m_messages.push_back({m->topic,
                                         std::string(static_cast<const char*>(m->payload),
                                                     static_cast<std::size_t>(m->payloadlen)),
                                         m->retain});
                s->m_changed.notify_all();
            });
        if (!login.user.empty())
            mosquitto_username_pw_set(m_mosq, login.user.c_str(), login.password.c_str());
        if (!login.caFile.empty())
            mosquitto_tls_set(m_mosq, login.caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
        mosquitto_loop_start(m_mosq);
        mosquitto_connect_async(m_mosq, "127.0.0.1", port, 30);
    }
    ~Subscriber() {
        mosquitto_disconnect(m_mosq);
        mosquitto_loop_stop(m_mosq, false);
        mosquitto_destroy(m_mosq);
    }
    bool WaitSubscribed(int ms = 10000) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(ms),
                                  [&] { return m_subscribed; });
    }
    // Waits until the messages so far satisfy `done`; false when they did not within ms.
    bool WaitFor(const std::function<bool(const std::vector<Received>&)>& done, int ms = 15000) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(ms),
                                  [&] { return done(m_messages); });
    }
    std::vector<Received> Messages() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages;
    }
    std::vector<Received> On(const std::string& topic) {
        std::vector<Received> found;
        for (const Received& r : Messages())
            if (r.topic == topic)
                found.push_back(r);
        return found;
    }

private:
    mosquitto* m_mosq = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Received> m_messages;
    int m_connectResult = -1;
    bool m_subscribed = false;
};

std::function<bool(const std::vector<Received>&)> Has(const std::string& topic,
                                                      const std::string& part = "") {
    return [=](const std::vector<Received>& messages) {
        for (const Received& r : messages)
            if (r.topic == topic && Contains(r.payload, part))
                return true;
        return false;
    };
}

class CliPublishTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { mosquitto_lib_init(); }

    CliPublishTest() : file((dir / "line.kelproj").string()), port(test::ClosedTcpPort()) {
        project.Init(file, "bridge", "");
        EXPECT_TRUE(project.CreateProjectFiles());
    }

    void Add(int number, std::uint16_t model, const std::string& name, bool onLine = true) {
        if (onLine)
            sim.AddStation(number, model);
        AddStation(project, number, model, name, "s" + std::to_string(number));
    }
    void StartLine() {
        ASSERT_TRUE(project.Save());
        ASSERT_TRUE(sim.Start());
    }
    std::vector<std::string> Args(std::vector<std::string> more) const {
        std::vector<std::string> args = {KEL_CLI_PATH, "--device", sim.DevicePath(), "monitor",
                                         file};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
    // On a Chinese system: the lines the test counts are the built-in texts'.
    std::vector<std::string> Env(std::vector<std::string> more = {}) const {
        for (const std::string& setting : test::UiLanguageEnv("zh_CN.UTF-8"))
            more.push_back(setting);
        more.push_back("XDG_STATE_HOME=" + (dir / "state").string());
        more.push_back("XDG_CONFIG_HOME=" + (dir / "config").string());
        return more;
    }
    std::string Url(const std::string& user = "", bool tls = false,
                    const std::string& prefix = "plant/line3") const {
        return std::string(tls ? "mqtts://" : "mqtt://") + (user.empty() ? "" : user + "@") +
               "127.0.0.1:" + std::to_string(port) + "/" + prefix;
    }

    TempDir dir;
    std::string file;
    int port;
    NullLinkCalls noLink;
    CProjMana project{nullptr, noLink};
    ModuleSimulator sim;
};

#ifdef KEL_PYTHON3_PATH
// Each state and health payload read by a standard JSON parser, summed up one line each.
std::string ParsedSummary(const std::filesystem::path& dir, const std::vector<Received>& all) {
    const std::filesystem::path in = dir / "payloads.txt";
    {
        std::ofstream out(in, std::ios::binary);
        for (const Received& r : all)
            if (Contains(r.topic, "/state") || Contains(r.topic, "/health"))
                out << r.topic << '\t' << r.payload << '\n';
    }
    const std::filesystem::path script = dir / "summary.py";
    std::ofstream(script) << R"(import json, re, sys
for line in open(sys.argv[1], encoding='utf-8'):
    topic, payload = line.rstrip('\n').split('\t', 1)
    j = json.loads(payload)
    assert re.fullmatch(r'\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z', j['time']), j['time']
    if topic.endswith('/health'):
        print(topic, j['station'], j['transactions'] > 0, j['failures'] >= 0,
              type(j['median_response_ms']).__name__)
        continue
    if j['ok']:
        v = j['values']
        assert all(type(x) is int for x in v.values())
        print(topic, j['station'], j['model'], j['name'], 'pass', j['pass'], 'values', len(v),
              'status', j['status']['word'], j['status']['hex'], len(j['status']['texts']))
    else:
        assert 'values' not in j
        print(topic, j['station'], j['model'], 'pass', j['pass'], 'failed', j['reason'])
)";
    const ProgramResult r = RunProgram({KEL_PYTHON3_PATH, script.string(), in.string()});
    return r.exitCode == 0 ? r.out : "python3 failed: " + r.err;
}

// The discovery as Home Assistant reads it (ha_discovery_schema.py): every configuration checked
// against its documented schema, and a line per entity with what its templates make of the
// payloads received: "NODE/OBJECT state=... available=yes|no attributes=...".
std::string HomeAssistantView(const std::filesystem::path& dir, const std::vector<Received>& all) {
    const std::filesystem::path in = dir / "received.txt";
    {
        std::ofstream out(in, std::ios::binary);
        for (const Received& r : all)
            out << r.topic << '\t' << r.payload << '\n';
    }
    const ProgramResult r = RunProgram({KEL_PYTHON3_PATH, KEL_HA_SCHEMA_SCRIPT, in.string()});
    return r.exitCode == 0 ? r.out : "not as Home Assistant documents it: " + r.err + r.out;
}
#endif

// The discovery configurations (empty or not) among the messages.
std::size_t Configs(const std::vector<Received>& messages) {
    std::size_t n = 0;
    for (const Received& r : messages)
        n += r.topic.rfind("homeassistant/", 0) == 0;
    return n;
}

TEST_F(CliPublishTest, EveryPassPublishedRetainedWithHealthAvailabilityAndDiscovery) {
    Add(2, kModelAi12, "Pump 1");
    Add(5, kModelDio32, "Valves");
    Add(9, kModelAi24, "Refusing");
    Add(7, kModelAio24, "Swapped");
    sim.AddStation(7, kModelAi12); // another model than the project says
    StartLine();
    sim.SetStatus(2, 5);
    // A station whose passes fail, at once rather than after the time-outs of a silent one.
    SimFaults refusing;
    refusing.exceptionCode = 4;
    sim.SetFaults(9, refusing);
    Broker broker(dir.Path(), port, "allow_anonymous true\n");
    ASSERT_TRUE(broker.Start());
    Subscriber live(port);
    ASSERT_TRUE(live.WaitSubscribed());

    const ProgramResult r = RunProgram(
        Args({"--passes", "2", "--interval", "0", "--publish", Url(), "--ha-discovery"}), Env());
    EXPECT_EQ(r.exitCode, 1) << r.err;                // station 9 failed
    EXPECT_EQ(Count(r.out, " station "), 4) << r.out; // stdout as without publishing
    EXPECT_TRUE(Contains(r.err, "publishing to the broker 127.0.0.1:" + std::to_string(port) +
                                    " under plant/line3/"))
        << r.err;
    ASSERT_TRUE(live.WaitFor(Has("plant/line3/availability", "offline")));

    // Availability: online at the start, offline at the clean end.
    std::vector<std::string> availability;
    for (const Received& m : live.On("plant/line3/availability"))
        availability.push_back(m.payload);
    EXPECT_EQ(availability, (std::vector<std::string>{"online", "offline"}));
    EXPECT_EQ(live.On("plant/line3/2/state").size(), 2u);
    // A station whose passes fail is tried again only every few seconds: once in two rounds.
    EXPECT_EQ(live.On("plant/line3/9/state").size(), 1u);
    EXPECT_GE(live.On("plant/line3/2/health").size(), 1u);

#ifdef KEL_PYTHON3_PATH
    const std::string summary = ParsedSummary(dir.Path(), live.Messages());
    for (const char* line :
         {"plant/line3/2/state 2 KX-AI12 Pump 1 pass 1 values 24 status 5 0x0005 2\n",
          "plant/line3/2/state 2 KX-AI12 Pump 1 pass 2 values 24 status 5 0x0005 2\n",
          "plant/line3/5/state 5 KX-DIO32 Valves pass 2 values 32 status 0 0x0000 0\n",
          "plant/line3/9/state 9 KX-AI24 pass 1 failed ",
          "plant/line3/2/health 2 True True float\n"})
        EXPECT_TRUE(Contains(summary, line)) << line << "\n" << summary;
#endif

    // A plant system that connects later gets the last of each, retained.
    Subscriber later(port);
    ASSERT_TRUE(later.WaitFor(Has("plant/line3/5/health")));
    ASSERT_TRUE(later.WaitFor(Has("plant/line3/availability")));
    for (const char* topic : {"plant/line3/availability", "plant/line3/2/state",
                              "plant/line3/9/state", "plant/line3/5/health"}) {
        // The broker hands the retained messages over in an order of its own.
        ASSERT_TRUE(later.WaitFor(Has(topic))) << topic;
        const std::vector<Received> got = later.On(topic);
        ASSERT_EQ(got.size(), 1u) << topic;
        EXPECT_TRUE(got[0].retain) << topic;
    }
    EXPECT_EQ(later.On("plant/line3/availability")[0].payload, "offline");
    EXPECT_TRUE(Contains(later.On("plant/line3/2/state")[0].payload, "\"pass\":2,"));
    EXPECT_TRUE(Contains(later.On("plant/line3/9/state")[0].payload, "\"ok\":false"));
    // The module of another model: not ok, and the reason names both models.
    ASSERT_TRUE(later.WaitFor(Has("plant/line3/7/state")));
    const std::string swapped = later.On("plant/line3/7/state")[0].payload;
    EXPECT_TRUE(Contains(swapped, "\"ok\":false")) << swapped;
    EXPECT_TRUE(Contains(swapped, "KX-AI12") && Contains(swapped, "KX-AIO24")) << swapped;

    // Discovery: a device per station with the module's firmware, an entity per value.
    ASSERT_TRUE(later.WaitFor(
        Has("homeassistant/sensor/kelbridge_plant_line3_9/CH24_avg/config", "KX-AI24")));
    ASSERT_TRUE(later.WaitFor(Has("homeassistant/sensor/kelbridge_plant_line3_2/CH12_cur/config")));
    const std::vector<Received> sensor =
        later.On("homeassistant/sensor/kelbridge_plant_line3_2/CH12_cur/config");
    ASSERT_EQ(sensor.size(), 1u);
    EXPECT_TRUE(sensor[0].retain);
    EXPECT_TRUE(Contains(sensor[0].payload, "\"sw_version\":\"1.03\"")) << sensor[0].payload;
    EXPECT_TRUE(later.WaitFor(
        Has("homeassistant/binary_sensor/kelbridge_plant_line3_5/Y17/config", "KX-DIO32")));
    EXPECT_TRUE(Contains(sensor[0].payload, "\"origin\":{\"name\":\"Kelbridge\",\"sw_version\":\"" +
                                                std::string(KEL_PROJECT_VERSION) + "\""))
        << sensor[0].payload;

    // Every station's entities: its values, the status word, the problem and the link health
    // (AI12 24 values, DIO32 32, AI24 48, AIO24 36, and three each).
    ASSERT_TRUE(later.WaitFor([](const std::vector<Received>& m) { return Configs(m) >= 152; }))
        << Configs(later.Messages());
#ifdef KEL_PYTHON3_PATH
    // As it stood while the bridge ran: all it published but its "offline" at the end.
    std::vector<Received> running;
    for (const Received& m : live.Messages())
        if (!(m.topic == "plant/line3/availability" && m.payload == "offline"))
            running.push_back(m);
    const std::string ha = HomeAssistantView(dir.Path(), running);
    for (const char* line : {
             // The status word 5 is a problem, with its two texts; 0 is none.
             "kelbridge_plant_line3_2/status state=0x0005 available=yes "
             "attributes=hex,texts,word\n",
             "kelbridge_plant_line3_2/problem state=ON available=yes attributes=\n",
             "kelbridge_plant_line3_5/problem state=OFF available=yes attributes=\n",
             // A station whose pass failed: unknown and unavailable, but its link health shows.
             "kelbridge_plant_line3_9/problem state=None available=no",
             "kelbridge_plant_line3_9/CH24_avg state=None available=no",
             "kelbridge_plant_line3_7/status state=None available=no",
         })
        EXPECT_TRUE(Contains(ha, line)) << line << "\n" << ha;
    for (const char* pattern : {
             "kelbridge_plant_line3_2/CH1_avg state=-?[0-9]+ available=yes",
             "kelbridge_plant_line3_5/Y17 state=(ON|OFF) available=yes",
             // The link's median response in ms, the failures among its attributes; available
             // while the station fails, whose link matters most then.
             "kelbridge_plant_line3_2/link state=[0-9.]+ available=yes attributes=[a-z_,]*failures",
             "kelbridge_plant_line3_9/link state=[^ ]+ available=yes attributes=[a-z_,]*failures",
         })
        EXPECT_TRUE(std::regex_search(ha, std::regex(pattern))) << pattern << "\n" << ha;
#endif
}

TEST_F(CliPublishTest, TheLastWillSaysOfflineWhenTheBridgeIsKilled) {
    Add(1, kModelAi12, "Tank");
    Add(8, kModelAi12, "Unplugged", false);
    StartLine();
    Broker broker(dir.Path(), port, "allow_anonymous true\n");
    ASSERT_TRUE(broker.Start());
    Subscriber live(port);
    ASSERT_TRUE(live.WaitSubscribed());
    RunningProgram bridge(Args({"--passes", "0", "--interval", "100", "--publish", Url()}), Env());
    ASSERT_TRUE(live.WaitFor(Has("plant/line3/availability", "online")));
    // A run without end tells a silent station once, not at every pass.
    ASSERT_TRUE(live.WaitFor([](const std::vector<Received>& messages) {
        int failed = 0;
        for (const Received& r : messages)
            failed += r.topic == "plant/line3/8/state" && Contains(r.payload, "\"ok\":false");
        return failed >= 2;
    }));
    bridge.Signal(SIGKILL);
    const ProgramResult killed = bridge.Wait();
    // Its silence is told once on the output, in the built-in texts.
    auto texts = PieLang::ParseLanguageBytes(PieLang::BuiltinLanguageBytes());
    PieLang::PieLocalizer loc;
    loc.Attach(texts.get());
    EXPECT_EQ(Count(killed.out, TipText(loc, "tip-send-error", 8)), 1) << killed.out;
    ASSERT_TRUE(live.WaitFor(Has("plant/line3/availability", "offline")));
    Subscriber later(port);
    ASSERT_TRUE(later.WaitFor(Has("plant/line3/availability")));
    const std::vector<Received> got = later.On("plant/line3/availability");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].payload, "offline");
    EXPECT_TRUE(got[0].retain);
}

// The broker away at the start and again later: monitoring goes on, each outage is told once,
// publishing resumes by itself, and SIGTERM ends the bridge cleanly.
TEST_F(CliPublishTest, MonitoringGoesOnWhileTheBrokerIsAwayAndPublishingResumes) {
    Add(3, kModelDio32, "Doors");
    StartLine();
    RunningProgram bridge(Args({"--passes", "0", "--interval", "100", "--publish", Url()}), Env());
    ASSERT_TRUE(bridge.WaitForErr("no connection to the broker 127.0.0.1:" + std::to_string(port)));
    EXPECT_NE(bridge.ReadLine(), "");
    EXPECT_NE(bridge.ReadLine(), "");

    Broker broker(dir.Path(), port, "allow_anonymous true\n");
    ASSERT_TRUE(broker.Start());
    {
        Subscriber live(port);
        ASSERT_TRUE(live.WaitSubscribed());
        ASSERT_TRUE(live.WaitFor(Has("plant/line3/3/state")));
        ASSERT_TRUE(bridge.WaitForErr("publishing to the broker"));
    }
    broker.Stop();
    ASSERT_TRUE(bridge.WaitForErr("was lost"));
    // Monitoring carries on: new lines keep coming while the broker is away.
    for (int i = 0; i < 5; ++i)
        EXPECT_NE(bridge.ReadLine(), "") << i;

    ASSERT_TRUE(broker.Start());
    Subscriber again(port);
    ASSERT_TRUE(again.WaitSubscribed());
    ASSERT_TRUE(again.WaitFor(Has("plant/line3/3/state")));
    ASSERT_TRUE(bridge.WaitForErr("is back; publishing resumes"));

    bridge.Signal(SIGTERM);
    const ProgramResult end = bridge.Wait();
    EXPECT_EQ(end.exitCode, 0) << end.err;
    ASSERT_TRUE(again.WaitFor(Has("plant/line3/availability", "offline")));
    // Told once per outage, not once per pass.
    EXPECT_EQ(Count(end.err, "no connection to the broker"), 1) << end.err;
    EXPECT_EQ(Count(end.err, "was lost"), 1) << end.err;
    EXPECT_EQ(Count(end.err, "is back;"), 1) << end.err;
    Subscriber later(port);
    ASSERT_TRUE(later.WaitFor(Has("plant/line3/availability")));
    EXPECT_EQ(later.On("plant/line3/availability")[0].payload, "offline");
}

TEST_F(CliPublishTest, ALoginFromTheEnvironmentOrAFileAndAWrongPasswordToldOnce) {
    Add(4, kModelAi12, "Flow");
    StartLine();
    const std::filesystem::path passwords = dir / "passwords";
    std::ofstream(passwords).close();
    ASSERT_EQ(RunProgram({KEL_MOSQUITTO_PASSWD_PATH, "-b", passwords.string(), "bridge", kSecret})
                  .exitCode,
              0);
    Broker broker(dir.Path(), port,
                  "allow_anonymous false\npassword_file " + passwords.string() + "\n");
    ASSERT_TRUE(broker.Start());
    Subscriber live(port, {"bridge", kSecret, ""});
    ASSERT_TRUE(live.WaitSubscribed());

    ProgramResult r = RunProgram(Args({"--passes", "1", "--publish", Url("bridge")}),
                                 Env({std::string("KELBRIDGE_MQTT_PASSWORD=") + kSecret}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(live.WaitFor(Has("plant/line3/4/state", "\"ok\":true")));

    // A wrong password: told once with the broker's cause, and the run ends with exit 3 (which
    // the service is not restarted on) instead of monitoring on for ever without its broker; the
    // password nowhere.
    const std::filesystem::path wrong = dir / "wrong";
    std::ofstream(wrong) << "not-" << kSecret << "\n";
    r = RunProgram(Args({"--passes", "4", "--interval", "1200", "--publish", Url("bridge"),
                         "--mqtt-password-file", wrong.string()}),
                   Env());
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_LT(Count(r.out, " station 4 "), 4) << r.out;
    EXPECT_EQ(Count(r.err, "refused the login of the user 'bridge': not authorised"), 1) << r.err;
    EXPECT_FALSE(Contains(r.err, "no connection")) << r.err; // no outage: a refusal
    EXPECT_FALSE(Contains(r.out + r.err, kSecret));

    // A password on the command line is refused and not repeated.
    r = RunProgram(Args({"--publish", "mqtt://bridge:" + std::string(kSecret) + "@127.0.0.1/p"}),
                   Env());
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_FALSE(Contains(r.out + r.err, kSecret)) << r.err;
}

TEST_F(CliPublishTest, TlsWithTheTestsOwnCaAndTheOptionsThatShapeThePublishing) {
    Add(6, kModelDio32, "Gate");
    StartLine();
    const auto path = [&](const char* name) { return (dir / name).string(); };
    std::ofstream(path("san.cnf")) << "subjectAltName=IP:127.0.0.1\n";
    const std::vector<std::vector<std::string>> steps = {
        {KEL_OPENSSL_PATH, "req", "-x509", "-newkey", "ec", "-pkeyopt",
         "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", path("ca.key"), "-out",
         path("ca.crt"), "-days", "2", "-subj", "/CN=Kelbridge test CA"},
        {KEL_OPENSSL_PATH, "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-keyout", path("broker.key"), "-out", path("broker.csr"), "-subj",
         "/CN=127.0.0.1"},
        {KEL_OPENSSL_PATH, "x509", "-req", "-in", path("broker.csr"), "-CA", path("ca.crt"),
         "-CAkey", path("ca.key"), "-CAcreateserial", "-out", path("broker.crt"), "-days", "2",
         "-extfile", path("san.cnf")},
    };
    for (const auto& step : steps) {
        const ProgramResult made = RunProgram(step);
        ASSERT_EQ(made.exitCode, 0) << made.err;
    }
    Broker broker(dir.Path(), port,
                  "allow_anonymous true\ncafile " + path("ca.crt") + "\ncertfile " +
                      path("broker.crt") + "\nkeyfile " + path("broker.key") + "\n");
    ASSERT_TRUE(broker.Start());
    Subscriber live(port, {"", "", path("ca.crt")});
    ASSERT_TRUE(live.WaitSubscribed());

    // On change only, QoS 1, nothing retained but the availability: the digital inputs move
    // one step every two seconds, so twenty passes back to back (each some 0.25 s of the line's
    // pacing) publish the first state and one per step, never a state per pass.
    const ProgramResult r =
        RunProgram(Args({"--passes", "20", "--interval", "0", "--publish", Url("", true),
                         "--mqtt-ca", path("ca.crt"), "--mqtt-on-change", "--mqtt-qos", "1",
                         "--mqtt-retain", "no", "--mqtt-client-id", "bridge-line3"}),
                   Env());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ASSERT_TRUE(live.WaitFor(Has("plant/line3/availability", "offline")));
    const std::size_t states = live.On("plant/line3/6/state").size();
    EXPECT_EQ(Count(r.out, " station 6 "), 20) << r.out;
    EXPECT_GE(states, 2u);
    EXPECT_LT(states, 20u);

    Subscriber later(port, {"", "", path("ca.crt")});
    ASSERT_TRUE(later.WaitFor(Has("plant/line3/availability")));
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // any other retained message
    EXPECT_TRUE(later.On("plant/line3/6/state").empty());
    EXPECT_TRUE(later.On("plant/line3/6/health").empty());

    // A CA that did not sign the broker's certificate: never connected, monitoring goes on.
    const ProgramResult other =
        RunProgram(Args({"--passes", "3", "--interval", "1800", "--publish", Url("", true),
                         "--mqtt-ca", "/etc/ssl/certs/ca-certificates.crt"}),
                   Env());
    EXPECT_EQ(other.exitCode, 0) << other.err;
    EXPECT_EQ(Count(other.out, " station 6 "), 3);
    EXPECT_EQ(Count(other.err, "no connection to the broker"), 1) << other.err;
    EXPECT_TRUE(Contains(other.err, "TLS failed: the broker's certificate")) << other.err;

    // mqtts:// to a broker's plain port: said so, not blamed on the certificate.
    const std::string plainPort = std::to_string(test::ClosedTcpPort());
    Broker plain(dir.Path(), std::stoi(plainPort), "allow_anonymous true\n");
    ASSERT_TRUE(plain.Start());
    const ProgramResult notTls =
        RunProgram(Args({"--passes", "2", "--interval", "500", "--publish",
                         "mqtts://127.0.0.1:" + plainPort + "/plant/line3"}),
                   Env());
    EXPECT_EQ(notTls.exitCode, 0) << notTls.err;
    EXPECT_TRUE(
        Contains(notTls.err, "the broker at 127.0.0.1:" + plainPort + " does not speak TLS"))
        << notTls.err;
    EXPECT_FALSE(Contains(notTls.err, "certificate")) << notTls.err;
}

// The broker away at the start for longer than the queue lasts (KELBRIDGE_MQTT_QUEUE): the
// oldest states are dropped, counted and told once it is there, and every station's discovery
// arrives all the same, since it never waits in that queue.
TEST_F(CliPublishTest, EveryStationIsDiscoveredAfterAnOutageThatOverranTheQueue) {
    Add(2, kModelAi12, "Pump 1");
    Add(5, kModelDio32, "Valves");
    StartLine();
    RunningProgram bridge(
        Args({"--passes", "0", "--interval", "0", "--publish", Url(), "--ha-discovery"}),
        Env({"KELBRIDGE_MQTT_QUEUE=3"}));
    ASSERT_TRUE(bridge.WaitForErr("no connection to the broker"));
    for (int i = 0; i < 6; ++i) // six states for a queue of three
        ASSERT_NE(bridge.ReadLine(), "") << i;
    ASSERT_TRUE(bridge.WaitForErr("is away and 3 state messages wait"));

    Broker broker(dir.Path(), port, "allow_anonymous true\n");
    ASSERT_TRUE(broker.Start());
    // The back-off between connects has grown to some seconds by now.
    ASSERT_TRUE(bridge.WaitForErr("publishing to the broker", 40000));
    Subscriber later(port);
    ASSERT_TRUE(later.WaitFor([](const std::vector<Received>& m) { return Configs(m) >= 27 + 35; }))
        << Configs(later.Messages());
    for (const char* topic : {"homeassistant/sensor/kelbridge_plant_line3_2/CH12_cur/config",
                              "homeassistant/binary_sensor/kelbridge_plant_line3_2/problem/config",
                              "homeassistant/binary_sensor/kelbridge_plant_line3_5/X0/config",
                              "homeassistant/sensor/kelbridge_plant_line3_5/link/config"})
        EXPECT_EQ(later.On(topic).size(), 1u) << topic;

    bridge.Signal(SIGTERM);
    const ProgramResult end = bridge.Wait();
    EXPECT_EQ(end.exitCode, 0) << end.err;
    std::smatch dropped;
    ASSERT_TRUE(std::regex_search(end.err, dropped,
                                  std::regex("publishing to the broker [^\n]*; ([0-9]+) state "
                                             "messages were dropped while the broker was away\n")))
        << end.err;
    EXPECT_GE(std::stoi(dropped[1]), 3) << end.err;
    EXPECT_EQ(Count(end.err, "were dropped while"), 1) << end.err;
    EXPECT_EQ(Count(end.err, "is away"), 1) << end.err;
    EXPECT_FALSE(Contains(end.err, "slower")) << end.err; // a broker that keeps up
    // Nothing says the broker is away once it is there.
    const std::string connected = end.err.substr(end.err.find("publishing to the broker"));
    EXPECT_EQ(Count(connected, "away"), 1) << end.err;
}

// Two prefixes that once gave the same ids ("plant/line1", "plant_line1") keep apart, and a
// station removed from the project between two runs has its configurations emptied (which
// removes it from Home Assistant) under its own prefix only.
TEST_F(CliPublishTest, AStationGoneFromTheProjectIsRemovedUnderItsOwnPrefixOnly) {
    Add(2, kModelAi12, "Pump 1");
    Add(5, kModelDio32, "Valves");
    StartLine();
    Broker broker(dir.Path(), port, "allow_anonymous true\n");
    ASSERT_TRUE(broker.Start());
    auto run = [&](const char* prefix) {
        return RunProgram(
            Args({"--passes", "1", "--publish", Url("", false, prefix), "--ha-discovery"}), Env());
    };
    for (const char* prefix : {"plant/line1", "plant_line1"}) {
        const ProgramResult r = run(prefix);
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    const int perRun = 27 + 35;
    {
        Subscriber both(port);
        ASSERT_TRUE(both.WaitFor(
            [&](const std::vector<Received>& m) { return Configs(m) >= std::size_t(2 * perRun); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // any other retained one
        EXPECT_EQ(Configs(both.Messages()), std::size_t(2 * perRun));
        EXPECT_EQ(
            both.On("homeassistant/binary_sensor/kelbridge_plant-_line1_5/problem/config").size(),
            1u);
#ifdef KEL_PYTHON3_PATH
        // No unique id twice among both prefixes' entities.
        EXPECT_FALSE(Contains(HomeAssistantView(dir.Path(), both.Messages()), "not as Home"));
#endif
    }

    ASSERT_TRUE(project.RemoveSite(5));
    ASSERT_TRUE(project.Save());
    Subscriber live(port);
    ASSERT_TRUE(live.WaitSubscribed());
    ProgramResult r = run("plant/line1");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Contains(r.err, "station 5 is no longer in the project: removed from Home "
                                "Assistant"))
        << r.err;
    ASSERT_TRUE(live.WaitFor(Has("plant/line1/availability", "offline")));
    std::size_t emptied = 0;
    for (const Received& m : live.Messages())
        emptied += Contains(m.topic, "/kelbridge_plant_line1_5/") && m.payload.empty();
    EXPECT_EQ(emptied, 35u);

    Subscriber later(port);
    ASSERT_TRUE(later.WaitFor(
        [&](const std::vector<Received>& m) { return Configs(m) >= std::size_t(perRun + 27); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::size_t line1Station5 = 0;
    std::size_t otherStation5 = 0;
    for (const Received& m : later.Messages()) {
        line1Station5 += Contains(m.topic, "/kelbridge_plant_line1_5/");
        otherStation5 += Contains(m.topic, "/kelbridge_plant-_line1_5/");
    }
    EXPECT_EQ(line1Station5, 0u);
    EXPECT_EQ(otherStation5, 35u);
    EXPECT_EQ(Configs(later.Messages()), std::size_t(perRun + 27));

    // Removed for good: the next run has nothing left to remove.
    r = run("plant/line1");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(Contains(r.err, "no longer in the project")) << r.err;
}

} // namespace
