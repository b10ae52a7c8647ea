// The command engine against a recording link: which calls it makes, in which order and blocks,
// what it reports, and how it treats failures. The link itself is tested on a real line
// elsewhere; here each call's answer is chosen by the test.

#include "data/CKelADData.h"
#include "data/CKelIOData.h"
#include "engine/CCmdModBus.h"
#include "link/LinkResult.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace kel;
using namespace std::chrono_literals;

namespace {

struct Call {
    std::string op; // "open", "close", "rb", "wb", "rw", "ww"
    int port = 0;
    int station = 0;
    std::string element;
    int count = 0;
    std::vector<int> args; // open arguments, or the values written
};

class RecordingLink : public ILinkCalls {
public:
    // Decides each data call's result; default success. Runs on the worker thread.
    std::function<int(const Call&)> answer = [](const Call&) { return 0; };
    // Runs before each call is recorded (on the worker thread), outside the link's lock.
    std::function<void(const Call&)> onCall;
    std::chrono::milliseconds delay{0};
    // What the modules answer to the ident read (D4094 model, D4095 firmware): the model given
    // for the station, or that of a new analog object; `answer` still decides the result.
    std::map<int, std::uint16_t> models;
    std::uint16_t firmware = 0x0105;

    // The calls, without the ident reads (IdentReads has them) so that each test sees the calls
    // of the steps it is about.
    std::vector<Call> Calls() {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Call> out;
        for (const Call& c : m_calls)
            if (!IsIdent(c))
                out.push_back(c);
        return out;
    }
    // The stations whose ident words were read, in order.
    std::vector<int> IdentReads() {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<int> out;
        for (const Call& c : m_calls)
            if (IsIdent(c))
                out.push_back(c.station);
        return out;
    }
    static bool IsIdent(const Call& c) { return c.op == "rw" && c.element == "D4094"; }
    std::vector<std::string> DataCalls() {
        std::vector<std::string> out;
        for (const auto& c : Calls())
            if (c.op != "open" && c.op != "close")
                out.push_back(std::to_string(c.station) + ":" + c.op + ":" + c.element + ":" +
                              std::to_string(c.count));
        return out;
    }

    int Open(int port, int baud, int bytes, int stop, int parity, int mode, int attempts,
             int timeout) override {
        return Record(
            {"open", port, 0, "", 0, {baud, bytes, stop, parity, mode, attempts, timeout}});
    }
    int Close(int port) override { return Record({"close", port, 0, "", 0, {}}); }
    int ReadBits(int port, int station, const char* e, int n, std::uint8_t* bits) override {
        for (int i = 0; i < n; ++i)
            bits[i] = static_cast<std::uint8_t>(i % 2);
        return Record({"rb", port, station, e, n, {}});
    }
    int WriteBits(int port, int station, const char* e, int n, const std::uint8_t* b) override {
        return Record({"wb", port, station, e, n, std::vector<int>(b, b + n)});
    }
    int ReadWords(int port, int station, const char* e, int n, std::uint16_t* w) override {
        for (int i = 0; i < n; ++i)
            w[i] = static_cast<std::uint16_t>(100 + i);
        if (std::string(e) == "D4094" && n == 2) {
            const auto it = models.find(station);
            w[0] = it == models.end() ? std::uint16_t(kModelAi12) : it->second;
            w[1] = firmware;
        }
        return Record({"rw", port, station, e, n, {}});
    }
    int WriteWords(int port, int station, const char* e, int n, const std::uint16_t* w) override {
        return Record({"ww", port, station, e, n, std::vector<int>(w, w + n)});
    }

private:
    int Record(Call c) {
        if (delay.count())
            std::this_thread::sleep_for(delay);
        if (onCall)
            onCall(c);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(c);
        return c.op == "open" || c.op == "close" ? 0 : answer(c);
    }
    std::mutex m_mutex;
    std::vector<Call> m_calls;
};

class Recorder : public ICmdListener {
public:
    void OnReport(const CommandReport& report) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(report);
        m_cv.notify_all();
    }

    // Waits until n reports arrived (deadline 5 s) and returns them.
    std::vector<CommandReport> WaitFor(std::size_t n) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait_for(lock, 5s, [&] { return m_events.size() >= n; });
        return m_events;
    }
    std::vector<CommandReport> Events() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<CommandReport> m_events;
};

CCmdModBus::Timing Fast() {
    CCmdModBus::Timing t;
    t.idlePollMs = 2;
    t.blockPauseMs = 1;
    t.lastCommandMs = 5;
    return t;
}

// Step codes, a failure as -1000 - its monitoring flag.
std::vector<int> Codes(const std::vector<CommandReport>& events) {
    std::vector<int> out;
    for (const auto& e : events)
        out.push_back(e.failed ? -e.monitoring - 1000 : e.step);
    return out;
}

// What the front end does with the reports of a station's read steps.
void Apply(CQorDataBase& station, const std::vector<CommandReport>& reports) {
    for (const auto& r : reports)
        if (r.station == KeyOf(&station))
            ApplyReadValues(station, r);
}

// Holds the link's calls that `hold` picks until released, so a test can act while the worker is
// inside a transaction.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    int waiting = 0;
    void Pass() {
        std::unique_lock<std::mutex> lock(mutex);
        ++waiting;
        cv.notify_all();
        cv.wait(lock, [&] { return open; });
        --waiting;
    }
    bool AwaitHeld() {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, 5s, [&] { return waiting > 0; });
    }
    void Release() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        cv.notify_all();
    }
    int Held() {
        std::lock_guard<std::mutex> lock(mutex);
        return waiting;
    }
};

class EngineTest : public ::testing::Test {
protected:
    EngineTest() : engine(link, Fast()) {
        settings.Port = 4;
        engine.Attach(&recorder, &settings);
    }
    RecordingLink link;
    Recorder recorder;
    SerialSettings settings;
    CCmdModBus engine;
};

} // namespace

TEST_F(EngineTest, AnalogDownloadInBlocksOfFiftyOpensThePortOnce) {
    CKelADData ad;
    ad.m_nStation = 7;
    engine.Post(&ad, kCmdDownload);
    const auto events = recorder.WaitFor(5);
    EXPECT_EQ(Codes(events), (std::vector<int>{1, 2, 3, 4, 5}));
    for (const auto& e : events)
        EXPECT_EQ(e.station, KeyOf(&ad));

    const auto calls = link.Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].op, "open");
    EXPECT_EQ(calls[0].port, 4);
    // Port, bit rate, data bits, stop bits, parity, mode, attempts, time-out.
    EXPECT_EQ(calls[0].args, (std::vector<int>{19200, 8, 0, 1, 1, 3, 500}));
    EXPECT_EQ(link.DataCalls(),
              (std::vector<std::string>{"7:ww:D1000:50", "7:ww:D1050:10", "7:ww:D1100:50",
                                        "7:ww:D1150:10", "7:ww:D1200:50", "7:ww:D1250:10",
                                        "7:ww:D1301:19", "7:ww:D1297:1"}));
    // The second block continues at buffer position 50: word 50 is digitalMax of channel 3.
    EXPECT_EQ(calls[2].args.at(0), 5000);
    EXPECT_TRUE(engine.IsLinkOpen());
}

TEST_F(EngineTest, DigitalStepsUseOctalBitNamesAndSkipEmptyBlocks) {
    CKelIOData io;
    io.m_nStation = 3;
    io.m_yConfig[2] = 1;
    link.models[3] = kModelDio32;
    engine.Post(&io, kCmdDownload);
    engine.Post(&io, kCmdUpload);
    engine.Post(&io, kCmdMonitor);
    const auto events = recorder.WaitFor(14);
    EXPECT_EQ(Codes(events), (std::vector<int>{1, 2, 3, 4, 5, 33, 34, 35, 36, 37, 39, 40, 41, 42}));
    EXPECT_EQ(link.DataCalls(),
              (std::vector<std::string>{"3:wb:Y0:16", "3:ww:D1301:19", "3:ww:D1297:2", "3:rb:Y0:16",
                                        "3:rw:D1301:19", "3:rw:D1297:2", "3:rb:X2260:16",
                                        "3:rb:Y0:16", "3:rw:D1296:1"}));
    EXPECT_EQ(link.Calls()[1].args[2], 1);
    // The read values come with the reports, also through the bit path, and fit the object.
    Apply(io, events);
    EXPECT_EQ(io.m_xState[1], 1);
    EXPECT_EQ(io.m_filter, 101);
    EXPECT_EQ(io.m_status, 100);
}

TEST_F(EngineTest, PriorityMonitorRunsRightAfterTheCurrentCommand) {
    CKelADData a, b;
    a.m_nStation = 1;
    b.m_nStation = 2;
    link.delay = 20ms; // keep the download busy while the monitor pass is queued
    engine.Post(&a, kCmdDownload);
    std::this_thread::sleep_for(10ms);
    engine.Post(&b, kCmdMonitor, true);
    const auto events = recorder.WaitFor(9);
    ASSERT_EQ(events.size(), 9u);
    EXPECT_EQ(events[0].station, KeyOf(&a));
    EXPECT_EQ(events[0].step, 1);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(events[1 + i].station, KeyOf(&b));
        EXPECT_EQ(events[1 + i].step, 42 - i);
    }
    EXPECT_EQ(events[5].step, 2);
    EXPECT_EQ(events[8].step, 5);
}

TEST_F(EngineTest, PriorityMonitorOnAnEmptyQueue) {
    CKelADData a;
    engine.Post(&a, kCmdMonitor, true);
    EXPECT_EQ(Codes(recorder.WaitFor(4)), (std::vector<int>{42, 41, 40, 39}));
    ASSERT_TRUE(engine.WaitIdle(5000));
    EXPECT_EQ(recorder.Events().size(), 4u) << "the empty front element reports nothing";
}

TEST_F(EngineTest, FailurePurgesThatStationOnly) {
    CKelADData s2, s5;
    s2.m_nStation = 2;
    s5.m_nStation = 5;
    s2.m_bMonitoring = 1;
    link.answer = [](const Call& c) { return c.station == 2 && c.element == "D1200" ? 94 : 0; };
    engine.Post(&s2, kCmdDownload);
    engine.Post(&s5, kCmdUpload);
    engine.Post(&s2, kCmdUpload);
    const auto events = recorder.WaitFor(8);
    ASSERT_EQ(events.size(), 8u);
    EXPECT_EQ(Codes(events), (std::vector<int>{1, 2, -1001, 33, 34, 35, 36, 37}));
    EXPECT_EQ(events[2].station, KeyOf(&s2));
    EXPECT_EQ(events[2].linkResult, MB_ERR_NO_REPLY);
    EXPECT_EQ(events[3].station, KeyOf(&s5));
    ASSERT_TRUE(engine.WaitIdle(5000));
    EXPECT_EQ(recorder.Events().size(), 8u) << "station 2's upload was purged with its download";
    for (const auto& c : link.DataCalls())
        EXPECT_EQ(c.find("2:ww:D1301"), std::string::npos) << c;
}

TEST_F(EngineTest, ExceptionFourPassesForWritesOnly) {
    CKelADData a;
    link.answer = [](const Call& c) { return RecordingLink::IsIdent(c) ? 0 : 4; };
    engine.Post(&a, kCmdDownload);
    EXPECT_EQ(Codes(recorder.WaitFor(5)), (std::vector<int>{1, 2, 3, 4, 5}));
    engine.Post(&a, kCmdUpload);
    const auto events = recorder.WaitFor(6);
    ASSERT_EQ(events.size(), 6u);
    EXPECT_TRUE(events[5].failed);
    EXPECT_EQ(events[5].monitoring, 0);
    EXPECT_EQ(events[5].linkResult, 4);
}

// The report says why the port did not open as the link told it for that open, so nobody asks
// the link afterwards (while the worker may be inside its next transaction).
TEST_F(EngineTest, OpenFailureFailsTheCommandWithItsReasonAndIsRetriedNextTime) {
    CKelADData a;
    struct FailingOpen : RecordingLink {
        int opens = 0;
        int Open(int port, int b, int d, int s, int p, int m, int a, int t) override {
            RecordingLink::Open(port, b, d, s, p, m, a, t);
            return ++opens == 1 ? 97 : 0;
        }
        LinkOpenFailure LastOpenFailure() override {
            LinkOpenFailure f;
            f.port = 4;
            f.result = 97;
            f.problem = LinkOpenProblem::kBusy;
            f.reason = "COM4 (/dev/ttyUSB0): device is in use by another program";
            return f;
        }
    } failing;
    Recorder rec;
    {
        CCmdModBus e(failing, Fast());
        e.Attach(&rec, &settings);
        e.Post(&a, kCmdMonitor);
        const CommandReport first = rec.WaitFor(1).at(0);
        EXPECT_TRUE(first.failed);
        EXPECT_EQ(first.linkResult, 97);
        EXPECT_TRUE(first.openFailed);
        EXPECT_EQ(first.openFailure.problem, LinkOpenProblem::kBusy);
        EXPECT_EQ(first.openFailure.reason,
                  "COM4 (/dev/ttyUSB0): device is in use by another program");
        e.Post(&a, kCmdMonitor);
        const auto all = rec.WaitFor(5);
        ASSERT_EQ(all.size(), 5u);
        EXPECT_FALSE(all[1].openFailed);
    }
    EXPECT_EQ(failing.opens, 2);
}

// Whatever a link layer throws ends the command, not the program: the report names it, and the
// engine goes on with the next command.
TEST_F(EngineTest, AnythingThrownFailsTheCommandWithItsText) {
    CKelADData a, b;
    a.m_nStation = 1;
    b.m_nStation = 2;
    link.onCall = [](const Call& c) {
        if (c.station == 1 && c.op == "rw")
            throw std::runtime_error("resource deadlock would occur");
    };
    engine.Post(&a, kCmdMonitor);
    engine.Post(&b, kCmdMonitor);
    const auto events = recorder.WaitFor(5);
    ASSERT_EQ(events.size(), 5u);
    EXPECT_TRUE(events[0].failed);
    EXPECT_EQ(events[0].linkResult, MB_ENGINE_FAULT);
    EXPECT_EQ(events[0].fault, "resource deadlock would occur");
    EXPECT_EQ(Codes({events.begin() + 1, events.end()}), (std::vector<int>{39, 40, 41, 42}));
}

// A report carries the time its command ended, so a front end busy elsewhere still stamps the
// values with the time they were read.
TEST_F(EngineTest, ReportsCarryTheTimeTheirCommandEnded) {
    using namespace std::chrono;
    CKelADData a;
    const auto wallBefore = duration_cast<milliseconds>(system_clock::now().time_since_epoch());
    const auto steadyBefore = duration_cast<milliseconds>(steady_clock::now().time_since_epoch());
    engine.Post(&a, kCmdMonitor);
    const auto events = recorder.WaitFor(4);
    ASSERT_EQ(events.size(), 4u);
    std::this_thread::sleep_for(20ms);
    const auto wallAfter = duration_cast<milliseconds>(system_clock::now().time_since_epoch());
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_GE(events[i].wallMs, wallBefore.count());
        EXPECT_LE(events[i].wallMs, wallAfter.count());
        EXPECT_GE(events[i].steadyMs, steadyBefore.count());
        if (i > 0) {
            EXPECT_GE(events[i].steadyMs, events[i - 1].steadyMs);
        }
    }
}

TEST_F(EngineTest, ClosedPortReopensWithNewSettings) {
    CKelADData a;
    engine.Post(&a, kCmdSave);
    ASSERT_TRUE(engine.WaitIdle(5000));
    EXPECT_EQ(Codes(recorder.Events()), (std::vector<int>{18}));
    engine.ClosePort();
    ASSERT_TRUE(engine.WaitIdle(5000));
    EXPECT_FALSE(engine.IsLinkOpen());
    SerialSettings next = settings;
    next.Port = 9;
    next.SetMode(SerialSettings::kModeAscii);
    next.BaudRate = 9600;
    engine.ChangeLine(next);
    EXPECT_EQ(settings.Port, 9) << "the record the engine was given holds the new settings";
    engine.Post(&a, kCmdReset);
    ASSERT_TRUE(engine.WaitIdle(5000));
    const auto calls = link.Calls();
    std::vector<Call> opens;
    for (const auto& c : calls)
        if (c.op == "open")
            opens.push_back(c);
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[1].port, 9);
    EXPECT_EQ(opens[1].args, (std::vector<int>{9600, 7, 0, 1, 0, 3, 500}));
    EXPECT_EQ(link.DataCalls().back(), "1:ww:D1299:1");
}

TEST_F(EngineTest, ClearQueueDropsWaitingCommands) {
    CKelADData a;
    link.delay = 20ms;
    engine.Post(&a, kCmdUpload);
    std::this_thread::sleep_for(5ms);
    engine.ClearQueue();
    EXPECT_EQ(engine.QueueSize(), 0u);
    ASSERT_TRUE(engine.WaitIdle(5000));
    EXPECT_LE(recorder.Events().size(), 1u) << "only the command in progress may finish";
}

TEST(EngineLifetime, DestructorWaitsForTheRunningCommand) {
    RecordingLink link;
    link.delay = 30ms;
    Recorder recorder;
    SerialSettings settings;
    auto station = std::make_unique<CKelADData>();
    std::size_t callsAtDestruction = 0;
    {
        CCmdModBus engine(link, Fast());
        engine.Attach(&recorder, &settings);
        engine.Post(station.get(), kCmdDownload);
        std::this_thread::sleep_for(40ms);
    }
    callsAtDestruction = link.Calls().size();
    station.reset(); // safe only because no command can still be running
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(link.Calls().size(), callsAtDestruction);
    EXPECT_EQ(link.Calls().back().op, "close") << "the port is closed last";
}

TEST(EngineKinds, UnknownKindQueuesNothingAndCanSendIsOne) {
    RecordingLink link;
    CCmdModBus engine(link, Fast());
    CKelADData a;
    for (int kind : {0, 4, 6, 7, 10, -1})
        engine.Post(&a, kind);
    EXPECT_EQ(engine.QueueSize(), 0u);
    EXPECT_EQ(engine.CanSend(&a), 1);
}

// Removing a station's commands never waits for the line: the command under way keeps running on
// what it took when queued, so the station object may go at once, and its report names a key no
// live station has.
TEST_F(EngineTest, RemoveStationReturnsWhileItsCommandRunsAndTheObjectMayGo) {
    auto doomed = std::make_unique<CKelADData>();
    doomed->m_nStation = 9;
    const StationKey doomedKey = KeyOf(doomed.get());
    CKelADData other;
    other.m_nStation = 4;
    Gate gate;
    link.onCall = [&gate](const Call& c) {
        if (c.station == 9)
            gate.Pass();
    };
    engine.Post(doomed.get(), kCmdDownload);
    engine.Post(&other, kCmdMonitor);
    ASSERT_TRUE(gate.AwaitHeld()); // the first download block is under way
    engine.RemoveStation(doomed.get());
    EXPECT_EQ(gate.Held(), 1) << "RemoveStation returned while the transaction still ran";
    doomed.reset();
    gate.Release();
    const auto events = recorder.WaitFor(5);
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].station, doomedKey);
    for (std::size_t i = 1; i < events.size(); ++i)
        EXPECT_EQ(events[i].station, KeyOf(&other));
    // Of the removed station only the step under way ran (its two blocks, D1000 and D1050).
    for (const auto& call : link.DataCalls())
        EXPECT_TRUE(call.rfind("4:", 0) == 0 || call.rfind("9:ww:D10", 0) == 0) << call;
}

// The user changes the line while monitoring runs: the passes queued on the old settings are
// dropped, the port closes and opens again with the new settings, and nothing runs on the old
// ones after the call (the transaction under way ends first).
TEST_F(EngineTest, ChangeLineWhileMonitoringTakesTheNewSettingsAtOnce) {
    CKelADData a;
    a.m_nStation = 2;
    a.m_bMonitoring = 1;
    Gate gate;
    std::atomic<bool> holdNext{true};
    link.onCall = [&](const Call& c) {
        if (c.op == "rw" && holdNext.exchange(false))
            gate.Pass();
    };
    engine.Post(&a, kCmdMonitor);
    engine.Post(&a, kCmdMonitor);
    ASSERT_TRUE(gate.AwaitHeld());
    SerialSettings changed = settings;
    changed.Port = 7;
    changed.BaudRate = 9600;
    engine.ChangeLine(changed);
    EXPECT_EQ(engine.QueueSize(), 0u);
    EXPECT_EQ(engine.Line().Port, 7);
    gate.Release();
    ASSERT_TRUE(engine.WaitIdle(5000));
    EXPECT_FALSE(engine.IsLinkOpen());
    // The step under way ended and was reported; the rest of both passes was dropped.
    EXPECT_EQ(recorder.Events().size(), 1u);

    engine.Post(&a, kCmdMonitor);
    ASSERT_TRUE(engine.WaitIdle(5000));
    std::vector<std::string> ops;
    for (const auto& c : link.Calls())
        ops.push_back(c.op + (c.op == "open" || c.op == "close" ? std::to_string(c.port) : ""));
    EXPECT_EQ(ops,
              (std::vector<std::string>{"open4", "rw", "close4", "open7", "rw", "rw", "rw", "rw"}));
    EXPECT_EQ(link.Calls()[3].args.at(0), 9600);
}

// The port goes while monitoring: the front end learns it only from the report, and until it
// has taken it, a pass it feeds (it still believes the station monitored) must not open the port
// again behind its back. A new operation, or the acknowledgement, lets commands through again.
TEST(EnginePortLoss, MonitoringPassesWaitUntilTheLossIsTaken) {
    struct VanishingLink : RecordingLink {
        std::atomic<bool> gone{false};
        bool PortLost(int) override { return gone; }
    } link;
    link.answer = [&link](const Call&) { return link.gone ? 94 : 0; };
    Recorder recorder;
    SerialSettings settings;
    CCmdModBus engine(link, Fast());
    engine.Attach(&recorder, &settings);
    const auto opens = [&link] {
        int n = 0;
        for (const auto& c : link.Calls())
            n += c.op == "open";
        return n;
    };

    CKelADData a;
    a.m_bMonitoring = 1;
    link.gone = true;
    engine.Post(&a, kCmdMonitor);
    ASSERT_TRUE(recorder.WaitFor(1).at(0).failed);
    EXPECT_EQ(recorder.Events().at(0).linkResult, MB_PORT_LOST);
    EXPECT_FALSE(engine.IsLinkOpen());

    link.gone = false; // a gateway that accepts again at once
    engine.Post(&a, kCmdMonitor);
    engine.Post(&a, kCmdMonitor, true);
    EXPECT_EQ(engine.QueueSize(), 0u);
    ASSERT_TRUE(engine.WaitIdle(5000));
    EXPECT_EQ(opens(), 1);
    EXPECT_FALSE(engine.IsLinkOpen());
    EXPECT_TRUE(engine.PortLossUnacknowledged());

    engine.AcknowledgePortLoss();
    EXPECT_FALSE(engine.PortLossUnacknowledged());
    engine.Post(&a, kCmdMonitor);
    EXPECT_EQ(recorder.WaitFor(5).size(), 5u);
    EXPECT_EQ(opens(), 2);

    // A new operation needs no acknowledgement: the user asked for it after the report.
    link.gone = true;
    engine.Post(&a, kCmdMonitor);
    ASSERT_EQ(recorder.WaitFor(6).size(), 6u);
    link.gone = false;
    engine.Post(&a, kCmdUpload);
    EXPECT_EQ(recorder.WaitFor(11).size(), 11u);
}

// The module's identity: read once per station before its first command since the port opened,
// and a module of another model gets nothing written.
TEST_F(EngineTest, IdentityIsReadOncePerStationUntilThePortClosesOrTheStationFails) {
    CKelADData a, b;
    a.m_nStation = 1;
    b.m_nStation = 2;
    engine.Post(&a, kCmdMonitor);
    engine.Post(&b, kCmdMonitor);
    engine.Post(&a, kCmdDownload);
    engine.Post(&a, kCmdMonitor);
    const auto events = recorder.WaitFor(17);
    ASSERT_EQ(events.size(), 17u);
    EXPECT_EQ(link.IdentReads(), (std::vector<int>{1, 2})) << "one read per station";
    // The first command's report brings what was read; the others read nothing of it.
    EXPECT_TRUE(events[0].identity.read);
    EXPECT_EQ(events[0].identity.model, kModelAi12);
    EXPECT_EQ(events[0].identity.firmware, 0x0105);
    EXPECT_TRUE(events[0].identity.Fits());
    EXPECT_FALSE(events[1].identity.read);
    EXPECT_TRUE(events[4].identity.read) << "station 2's first command";

    // A failure of the station: the module that answers next may be another one.
    link.answer = [](const Call& c) { return c.station == 1 && c.element == "D1064" ? 94 : 0; };
    engine.Post(&a, kCmdMonitor);
    ASSERT_TRUE(engine.WaitIdle(5000));
    link.answer = [](const Call&) { return 0; };
    engine.Post(&a, kCmdMonitor);
    engine.Post(&b, kCmdMonitor);
    ASSERT_TRUE(engine.WaitIdle(5000));
    EXPECT_EQ(link.IdentReads(), (std::vector<int>{1, 2, 1}));

    // A closed port (the line's settings changed, or the user closed it): everyone afresh.
    engine.ChangeLine(settings);
    engine.Post(&b, kCmdMonitor);
    engine.Post(&b, kCmdIdentify);
    ASSERT_TRUE(engine.WaitIdle(5000));
    EXPECT_EQ(link.IdentReads(), (std::vector<int>{1, 2, 1, 2, 2}))
        << "after the close, and once more when asked for";
}

TEST_F(EngineTest, AModuleOfAnotherModelGetsNothingWrittenOrRead) {
    // A table of what station 1's ident read may bring: another model, a code no model has, an
    // exception; each stops the download before its first write.
    struct Case {
        const char* what;
        std::uint16_t model;
        int result;
        std::uint16_t reportedModel;
        int refused;
    };
    const Case cases[] = {
        {"another model", kModelAio24, 0, kModelAio24, 0},
        {"a code of no model", 305, 0, 305, 0},
        {"the read refused", kModelAi12, 2, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingLink line;
        Recorder heard;
        CCmdModBus cmd(line, Fast());
        cmd.Attach(&heard, &settings);
        line.models[1] = c.model;
        line.answer = [&](const Call& call) {
            return RecordingLink::IsIdent(call) && call.station == 1 ? c.result : 0;
        };
        CKelADData a, other;
        a.m_nStation = 1;
        other.m_nStation = 3;
        cmd.Post(&a, kCmdDownload);
        cmd.Post(&other, kCmdSave);
        ASSERT_TRUE(cmd.WaitIdle(5000));
        const auto events = heard.Events();
        ASSERT_EQ(events.size(), 2u) << "one failure for the station, then the other station";
        EXPECT_TRUE(events[0].failed);
        EXPECT_EQ(events[0].linkResult, MB_WRONG_MODEL);
        EXPECT_EQ(events[0].step, 1);
        EXPECT_TRUE(events[0].identity.read);
        EXPECT_EQ(events[0].identity.model, c.reportedModel);
        EXPECT_EQ(events[0].identity.refused, c.refused);
        EXPECT_EQ(events[0].identity.expected, kModelAi12);
        EXPECT_FALSE(events[1].failed);
        EXPECT_EQ(line.DataCalls(), (std::vector<std::string>{"3:ww:D1300:1"}))
            << "nothing but the other station's save went out";
        // Asked again, the module is read again: it may have been changed meanwhile.
        cmd.Post(&a, kCmdMonitor);
        ASSERT_TRUE(cmd.WaitIdle(5000));
        EXPECT_EQ(line.IdentReads(), (std::vector<int>{1, 3, 1}));
    }
}

TEST_F(EngineTest, ASilentStationIsAnOrdinaryFailureAndTheBroadcastAddressIsNotIdentified) {
    CKelADData a, all;
    a.m_nStation = 4;
    all.m_nStation = 0;
    link.answer = [](const Call& c) { return c.station == 4 ? 94 : 0; };
    engine.Post(&a, kCmdMonitor);
    engine.Post(&all, kCmdSave);
    ASSERT_TRUE(engine.WaitIdle(5000));
    const auto events = recorder.Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].linkResult, MB_ERR_NO_REPLY);
    EXPECT_FALSE(events[0].identity.read) << "nothing was read of a module that did not answer";
    EXPECT_EQ(link.IdentReads(), (std::vector<int>{4}));
    EXPECT_EQ(link.DataCalls(), (std::vector<std::string>{"0:ww:D1300:1"}));
}
