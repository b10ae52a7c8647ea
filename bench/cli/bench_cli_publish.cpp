// What publishing to a broker costs the line: kelbridge-cli monitor against simulated modules on
// a pseudo-terminal, passes back to back (--interval 0), without publishing, publishing to a
// broker that is up (Debian's mosquitto on a free port of 127.0.0.1), and publishing to one that
// is not there (the queue full, dropping), all in one run:
//
//   bench_cli_publish [stations] [passes]
//
// Prints per case the median round time in ms (from the time stamps of a station's lines on
// stdout, one pass to the next), its ratio to the case without publishing (goal: at most 1.01)
// and to the round's floor (goal: at most 1.05; the floor is the link's 50 ms pause after each
// request of every station's pass, which the monitoring rounds keep back to back), then the
// publisher's own cost per station state in microseconds (ReadingOf, the JSON, the queue and the
// hand-over to the library), measured in-process with the broker up and away.
//
//   bench_cli_publish 31      the line of 31 stations the desktop program is measured on

#include "data/CKelADData.h"
#include "engine/LinkCalls.h"
#include "i18n/LanguageFile.h"
#include "i18n/PieLocalizer.h"
#include "link/Transport.h"
#include "project/CProjMana.h"
#include "publish/MonitorPublisher.h"
#include "workflow/StationEdits.h"

#include "ModuleSimulator.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <tinyxml2.h>
#include <unistd.h>
#include <vector>

using namespace kel;

namespace {

int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    ::close(fd);
    return ntohs(a.sin_port);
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

pid_t StartBroker(const std::filesystem::path& dir, int port) {
    const std::filesystem::path conf = dir / "mosquitto.conf";
    std::ofstream(conf) << "listener " << port << " 127.0.0.1\nallow_anonymous true\n"
                        << "persistence false\nlog_dest none\n";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(KEL_MOSQUITTO_PATH, KEL_MOSQUITTO_PATH, "-c", conf.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    for (int i = 0; i < 250 && !Accepts(port); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return pid;
}

void StopBroker(pid_t pid) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

// ms of the day from "2026-12-14T13:22:29.566 station ..."
double MsOfDay(const std::string& line) {
    int h = 0, m = 0, s = 0, ms = 0;
    if (line.size() < 23 || std::sscanf(line.c_str() + 11, "%d:%d:%d.%d", &h, &m, &s, &ms) != 4)
        return -1;
    return ((h * 60.0 + m) * 60.0 + s) * 1000.0 + ms;
}

double Median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The median time from one pass to the next, from the first station's lines.
double MedianPassMs(const std::string& command, const std::filesystem::path& out) {
    if (std::system((command + " > " + out.string() + " 2>/dev/null").c_str()) != 0)
        std::fprintf(stderr, "kelbridge-cli did not end with 0: %s\n", command.c_str());
    std::ifstream in(out);
    std::vector<double> starts;
    for (std::string line; std::getline(in, line);)
        if (line.find(" station 1 ") != std::string::npos)
            starts.push_back(MsOfDay(line));
    std::vector<double> passes;
    for (std::size_t i = 1; i < starts.size(); ++i)
        passes.push_back(starts[i] - starts[i - 1]);
    return Median(passes);
}

// The publisher's own work per station state, in microseconds.
double PublishCostUs(int port, const PieLang::PieLocalizer& loc) {
    PublishOptions options;
    MonitorPublisher publisher(CreateMqttTransport(), options);
    MqttSession session;
    std::string error;
    ParseBrokerUrl("mqtt://127.0.0.1:" + std::to_string(port) + "/bench", session.broker, error);
    using Clock = std::chrono::steady_clock;
    const auto ms = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   Clock::now().time_since_epoch())
            .count();
    };
    publisher.Start(session, ms(), error);
    for (int i = 0; i < 100 && !publisher.Connected() && Accepts(port); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    CKelADData station;
    station.m_nModel = kModelAi12;
    const int rounds = 20000;
    const auto begin = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        station.m_mainAvg[i % 12] = static_cast<std::int16_t>(i);
        publisher.Publish(ReadingOf(&station, "bench", i, 0, loc), ms());
        publisher.Poll(ms());
    }
    const double us =
        std::chrono::duration<double, std::micro>(Clock::now() - begin).count() / rounds;
    publisher.Stop();
    return us;
}

} // namespace

int main(int argc, char** argv) {
    const int stations = argc > 1 ? std::atoi(argv[1]) : 4;
    const int passes = argc > 2 ? std::atoi(argv[2]) : 9;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("kel-bench-publish-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "line.kelproj").string();

    ModuleSimulator sim;
    NullLinkCalls none;
    double floorMs = 0;
    {
        CProjMana project(nullptr, none);
        project.Init(file, "", "");
        project.CreateProjectFiles();
        for (int n = 1; n <= stations; ++n) {
            const std::uint16_t model = n % 2 ? kModelAi12 : kModelDio32;
            sim.AddStation(n, model);
            CQorDataBase* station =
                AddStation(project, n, model, "s" + std::to_string(n), "s" + std::to_string(n));
            // The requests of one pass, as the engine splits its read blocks.
            const int per = station->GetMaxPerTransfer();
            for (std::uint16_t step = kStepMonitor1; step <= kStepMonitor4; ++step) {
                std::uint16_t start = 0;
                int count = 0;
                station->GetReadBlock(step, start, count);
                floorMs += (count / per + (count % per ? 1 : 0)) * double(kPauseAfterSendMs);
            }
        }
        if (!project.Save()) {
            std::fprintf(stderr, "cannot write %s\n", file.c_str());
            return 1;
        }
    }
    std::string error;
    if (!sim.Start(&error)) {
        std::fprintf(stderr, "simulator: %s\n", error.c_str());
        return 1;
    }
    const int port = FreePort();
    const std::string base = std::string(KEL_CLI_PATH) + " --device " + sim.DevicePath() +
                             " monitor " + file + " --interval 0 --passes " +
                             std::to_string(passes + 1);
    const std::string publish =
        " --publish mqtt://127.0.0.1:" + std::to_string(port) + "/bench --ha-discovery";
    const std::filesystem::path out = dir / "out.txt";

    const double without = MedianPassMs(base, out);
    const pid_t broker = StartBroker(dir, port);
    const double up = MedianPassMs(base + publish, out);
    auto doc = PieLang::ParseLanguageBytes(PieLang::BuiltinLanguageBytes());
    PieLang::PieLocalizer loc;
    loc.Attach(doc.get());
    const double costUp = PublishCostUs(port, loc);
    StopBroker(broker);
    const double down = MedianPassMs(base + publish, out);
    const double costDown = PublishCostUs(port, loc);
    std::filesystem::remove_all(dir);

    std::printf("stations %d passes %d\n", stations, passes);
    std::printf("round_floor_ms %.0f\n", floorMs);
    std::printf("pass_ms_without %.0f floor_ratio %.3f\n", without, without / floorMs);
    std::printf("pass_ms_broker_up %.0f ratio %.4f floor_ratio %.3f\n", up, up / without,
                up / floorMs);
    std::printf("pass_ms_broker_stopped %.0f ratio %.4f floor_ratio %.3f\n", down, down / without,
                down / floorMs);
    std::printf("publish_us_per_state_broker_up %.1f\n", costUp);
    std::printf("publish_us_per_state_broker_stopped %.1f\n", costDown);
    return 0;
}
