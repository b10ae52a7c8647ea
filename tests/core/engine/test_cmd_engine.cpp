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
#include <mutex>
#include <string>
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
    std::chrono::milliseconds delay{0};

    std::vector<Call> Calls() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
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
        return Record({"open", port, 0, "", 0, {baud, bytes, stop, parity, mode, attempts, timeout}});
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
        return Record({"rw", port, station, e, n, {}});
    }
    int WriteWords(int port, int station, const char* e, int n, const std::uint16_t* w) override {
        return Record({"ww", port, station, e, n, std::vector<int>(w, w + n)});
    }

private:
    int Record(Call c) {
        if (delay.count())
            std::this_thread::sleep_for(delay);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(c);
        return c.op == "open" || c.op == "close" ? 0 : answer(c);
    }
    std::mutex m_mutex;
    std::vector<Call> m_calls;
};

struct Event {
    bool failed;
    CQorDataBase* station;
    int value; // step code, or the monitoring flag for a failure
};

class Recorder : public ICmdListener {
public:
    void OnCommandDone(CQorDataBase* s, int code) override { Push({false, s, code}); }
    void OnCommandFailed(CQorDataBase* s, int mon) override { Push({true, s, mon}); }

    // Waits until n events arrived (deadline 5 s) and returns them.
    std::vector<Event> WaitFor(std::size_t n) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait_for(lock, 5s, [&] { return m_events.size() >= n; });
        return m_events;
    }
    std::vector<Event> Events() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

private:
    void Push(Event e) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(e);
        m_cv.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Event> m_events;
};

CCmdModBus::Timing Fast() {
    CCmdModBus::Timing t;
    t.idlePollMs = 2;
    t.blockPauseMs = 1;
    t.lastCommandMs = 5;
    t.waitPollMs = 2;
    return t;
}

std::vector<int> Codes(const std::vector<Event>& events) {
    std::vector<int> out;
    for (const auto& e : events)
        out.push_back(e.failed ? -e.value - 1000 : e.value);
    return out;
}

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
        EXPECT_EQ(e.station, &ad);

    const auto calls = link.Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].op, "open");
    EXPECT_EQ(calls[0].port, 4);
    // Port, bit rate, data bits, stop bits, parity, mode, attempts, time-out.
    EXPECT_EQ(calls[0].args, (std::vector<int>{19200, 8, 0, 1, 1, 3, 500}));
    EXPECT_EQ(link.DataCalls(), (std::vector<std::string>{
                                    "7:ww:D1000:50", "7:ww:D1050:10", "7:ww:D1100:50",
                                    "7:ww:D1150:10", "7:ww:D1200:50", "7:ww:D1250:10",
                                    "7:ww:D1301:19", "7:ww:D1297:1"}));
    // The second block continues at buffer position 50: word 50 is digitalMax of channel 3.
    EXPECT_EQ(calls[2].args.at(0), 5000);
    EXPECT_TRUE(engine.LastOk());
    EXPECT_TRUE(engine.IsLinkOpen());
}

TEST_F(EngineTest, DigitalStepsUseOctalBitNamesAndSkipEmptyBlocks) {
    CKelIOData io;
    io.m_nStation = 3;
    io.m_yConfig[2] = 1;
    engine.Post(&io, kCmdDownload);
    engine.Post(&io, kCmdUpload);
    engine.Post(&io, kCmdMonitor);
    const auto events = recorder.WaitFor(14);
    EXPECT_EQ(Codes(events),
              (std::vector<int>{1, 2, 3, 4, 5, 33, 34, 35, 36, 37, 39, 40, 41, 42}));
    EXPECT_EQ(link.DataCalls(),
              (std::vector<std::string>{"3:wb:Y0:16", "3:ww:D1301:19", "3:ww:D1297:2",
                                        "3:rb:Y0:16", "3:rw:D1301:19", "3:rw:D1297:2",
                                        "3:rb:X2260:16", "3:rb:Y0:16", "3:rw:D1296:1"}));
    EXPECT_EQ(link.Calls()[1].args[2], 1);
    // Read values reached the object, also through the bit path.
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
    EXPECT_EQ(events[0].station, &a);
    EXPECT_EQ(events[0].value, 1);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(events[1 + i].station, &b);
        EXPECT_EQ(events[1 + i].value, 42 - i);
    }
    EXPECT_EQ(events[5].value, 2);
    EXPECT_EQ(events[8].value, 5);
}

TEST_F(EngineTest, PriorityMonitorOnAnEmptyQueue) {
    CKelADData a;
    engine.Post(&a, kCmdMonitor, true);
    EXPECT_EQ(Codes(recorder.WaitFor(4)), (std::vector<int>{42, 41, 40, 39}));
    std::this_thread::sleep_for(30ms);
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
    EXPECT_EQ(events[2].station, &s2);
    EXPECT_EQ(events[3].station, &s5);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(recorder.Events().size(), 8u) << "station 2's upload was purged with its download";
    for (const auto& c : link.DataCalls())
        EXPECT_EQ(c.find("2:ww:D1301"), std::string::npos) << c;
}

TEST_F(EngineTest, ExceptionFourPassesForWritesOnly) {
    CKelADData a;
    link.answer = [](const Call&) { return 4; };
    engine.Post(&a, kCmdDownload);
    EXPECT_EQ(Codes(recorder.WaitFor(5)), (std::vector<int>{1, 2, 3, 4, 5}));
    engine.Post(&a, kCmdUpload);
    const auto events = recorder.WaitFor(6);
    ASSERT_EQ(events.size(), 6u);
    EXPECT_TRUE(events[5].failed);
    EXPECT_EQ(events[5].value, 0);
}

TEST_F(EngineTest, OpenFailureFailsTheCommandAndIsRetriedNextTime) {
    CKelADData a;
    settings.Port = 0; // the recording link accepts it; make it fail instead
    struct FailingOpen : RecordingLink {
        int opens = 0;
        int Open(int port, int b, int d, int s, int p, int m, int a, int t) override {
            RecordingLink::Open(port, b, d, s, p, m, a, t);
            return ++opens == 1 ? 97 : 0;
        }
    } failing;
    Recorder rec;
    {
        CCmdModBus e(failing, Fast());
        e.Attach(&rec, &settings);
        e.Post(&a, kCmdMonitor);
        EXPECT_TRUE(rec.WaitFor(1).at(0).failed);
        e.Post(&a, kCmdMonitor);
        EXPECT_EQ(rec.WaitFor(5).size(), 5u);
    }
    EXPECT_EQ(failing.opens, 2);
}

TEST_F(EngineTest, ClosedPortReopensWithNewSettings) {
    CKelADData a;
    engine.Post(&a, kCmdSave);
    EXPECT_EQ(engine.QueueSize(), 0u) << "a save waits until the queue is empty";
    engine.ClosePort();
    EXPECT_FALSE(engine.IsLinkOpen());
    settings.Port = 9;
    settings.SetMode(SerialSettings::kModeAscii);
    settings.BaudRate = 9600;
    engine.Post(&a, kCmdReset);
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
    std::this_thread::sleep_for(150ms);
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
    for (int kind : {0, 4, 6, 7, 9, -1})
        engine.Post(&a, kind);
    EXPECT_EQ(engine.QueueSize(), 0u);
    EXPECT_EQ(engine.CanSend(&a), 1);
}

TEST_F(EngineTest, RemoveStationWaitsForItsRunningCommand) {
    auto doomed = std::make_unique<CKelADData>();
    doomed->m_nStation = 9;
    CKelADData other;
    other.m_nStation = 4;
    link.delay = 30ms;
    engine.Post(doomed.get(), kCmdDownload);
    engine.Post(&other, kCmdMonitor);
    std::this_thread::sleep_for(10ms); // the first download block is under way
    engine.RemoveStation(doomed.get());
    const std::size_t callsAfter = link.DataCalls().size();
    doomed.reset();
    const auto events = recorder.WaitFor(5);
    ASSERT_EQ(events.size(), 5u);
    for (std::size_t i = 1; i < events.size(); ++i)
        EXPECT_EQ(events[i].station, &other);
    for (std::size_t i = callsAfter; i < link.DataCalls().size(); ++i)
        EXPECT_EQ(link.DataCalls()[i].rfind("4:", 0), 0u) << "nothing more for the removed station";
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
    struct ResultRecorder : Recorder {
        std::atomic<int> lastResult{0};
        void OnCommandFailedWith(CQorDataBase* s, int monitoring, int result) override {
            lastResult = result;
            Recorder::OnCommandFailedWith(s, monitoring, result);
        }
    } recorder;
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
    EXPECT_EQ(recorder.lastResult, MB_PORT_LOST);
    EXPECT_FALSE(engine.IsLinkOpen());

    link.gone = false; // a gateway that accepts again at once
    engine.Post(&a, kCmdMonitor);
    engine.Post(&a, kCmdMonitor, true);
    EXPECT_EQ(engine.QueueSize(), 0u);
    std::this_thread::sleep_for(30ms);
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
