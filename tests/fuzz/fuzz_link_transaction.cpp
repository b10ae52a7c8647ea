// One data call of the real link, over a real pseudo-terminal, answered by the module simulator
// with the input's bytes in place of its own reply. Each call costs the link's 50 ms pause, so
// this target runs some ten inputs a second: it is for the transaction path as a whole (receive,
// early end of an exception reply, unframing, the length check, unpacking into the caller's
// buffer); the framing functions alone are fuzzed much faster by fuzz_reply_frame.
//
// Input: byte 0 bit 0 the framing (1 RTU, 0 ASCII), bits 1-2 the call (read bits, read words,
// write bits, write words); byte 1 the quantity (1 + byte % 64); the rest is the reply the
// station sends (nothing when empty).
//   - the link's record of the attempt shows the bytes the station sent, in order: what it took
//     for the echo, the dropped foreign frames and the skipped noise first, then the reply;
//   - a call that succeeds had a reply that is exactly the frame of a message long enough for the
//     quantity, and a read fills the caller's buffer with that message's values and nothing past
//     the quantity;
//   - a call that fails answers a framing result or the exception code of a well-framed exception
//     reply, and leaves the caller's buffer untouched.

#include "FrameReference.h"
#include "FuzzSupport.h"

#include "ModuleSimulator.h"
#include "data/StationTypes.h"
#include "link/LinkResult.h"
#include "link/ModbusFrame.h"
#include "link/ModbusLink.h"

#include <memory>
#include <mutex>

using kel::Bytes;
using kel::fuzz::Require;

namespace {

constexpr int kPortRtu = 1;
constexpr int kPortAscii = 2;
constexpr int kWordStation = 1; // KX-AI12: D elements
constexpr int kBitStation = 2;  // KX-DIO32: Y elements
constexpr std::uint8_t kCanary = 0xA5;
constexpr std::size_t kRoom = 64 + 8; // the largest quantity, and canaries after it

// Keeps the records of the last call.
class Recorder : public kel::ILinkObserver {
public:
    void OnTransaction(const kel::LinkTransaction& t) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_records.push_back(t);
    }
    std::vector<kel::LinkTransaction> Take() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::move(m_records);
    }

private:
    std::mutex m_mutex;
    std::vector<kel::LinkTransaction> m_records;
};

// What the filter sends for the current input.
std::mutex g_replyMutex;
Bytes g_reply;

struct Line {
    std::unique_ptr<kel::ModuleSimulator> rtu, ascii;
    std::unique_ptr<kel::ModbusLink> link;
    Recorder recorder;

    Line() {
        rtu = Start(kel::kLinkModeRtu);
        ascii = Start(kel::kLinkModeAscii);
        kel::ModbusLinkConfig config;
        const std::string rtuPath = rtu->DevicePath();
        const std::string asciiPath = ascii->DevicePath();
        config.resolvePort = [rtuPath, asciiPath](int port, std::string& path, std::string&) {
            path = port == kPortRtu ? rtuPath : asciiPath;
            return true;
        };
        config.logPath = kel::fuzz::ScratchDir() / "modbusdll.log";
        link = std::make_unique<kel::ModbusLink>(config);
        // One attempt, so that one record tells what the call did; a short bound on the reply
        // wait, so that a reply shorter than asked for costs 20 ms, not the port's 500 ms.
        for (int port : {kPortRtu, kPortAscii}) {
            const int mode = port == kPortRtu ? kel::kLinkModeRtu : kel::kLinkModeAscii;
            Require(link->ModbusOpen(port, 19200, 8, kel::kStopBitsOne, kel::kParityNone, mode, 1,
                                     100) == kel::MB_OK,
                    "cannot open the simulator's line");
            link->ModbusSetReplyWait(port, 20);
        }
        link->AddObserver(&recorder);
    }
    ~Line() {
        link->RemoveObserver(&recorder);
        link.reset();
        rtu->Stop();
        ascii->Stop();
    }

    static std::unique_ptr<kel::ModuleSimulator> Start(int mode) {
        auto sim = std::make_unique<kel::ModuleSimulator>(mode);
        sim->AddStation(kWordStation, kel::kModelAi12);
        sim->AddStation(kBitStation, kel::kModelDio32);
        sim->SetReplyFilter([](const Bytes&, const Bytes&) {
            std::lock_guard<std::mutex> lock(g_replyMutex);
            return g_reply;
        });
        std::string error;
        Require(sim->Start(&error), "cannot start the simulator");
        return sim;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > 1024)
        return 0;
    static Line line;
    const bool rtu = (data[0] & 1) != 0;
    const int call = (data[0] >> 1) & 3;
    const int q = 1 + data[1] % 64;
    {
        std::lock_guard<std::mutex> lock(g_replyMutex);
        g_reply.assign(data + 2, data + size);
    }
    const int port = rtu ? kPortRtu : kPortAscii;

    std::uint8_t bits[kRoom];
    std::uint16_t words[kRoom];
    std::fill(std::begin(bits), std::end(bits), kCanary);
    std::fill(std::begin(words), std::end(words), kCanary * 0x101);
    std::uint8_t function = 0;
    int result = 0;
    switch (call) {
    case 0:
        function = kel::kFnReadBits;
        result = line.link->ModbusReadBits(port, kBitStation, "Y0", q, bits);
        break;
    case 1:
        function = kel::kFnReadWords;
        result = line.link->ModbusReadWords(port, kWordStation, "D1000", q, words);
        break;
    case 2:
        function = kel::kFnWriteBits;
        for (int i = 0; i < q; ++i)
            bits[i] = static_cast<std::uint8_t>(i & 1);
        result = line.link->ModbusWriteBits(port, kBitStation, "Y0", q, bits);
        break;
    default:
        function = kel::kFnWriteWords;
        for (int i = 0; i < q; ++i)
            words[i] = static_cast<std::uint16_t>(i);
        result = line.link->ModbusWriteWords(port, kWordStation, "D1000", q, words);
        break;
    }

    const auto records = line.recorder.Take();
    Require(records.size() == 1, "one attempt did not leave one record");
    const kel::LinkTransaction& t = records.front();
    Require(t.result == result, "the record's result is not the call's");
    const Bytes& sent = g_reply;
    // Whatever the link took before the reply came first on the line, so the reply starts after
    // all of it (the order of noise and foreign frames among themselves the record does not keep).
    std::size_t before = t.echo.size() + t.noise.size();
    for (const Bytes& frame : t.foreign)
        before += frame.size();
    if (!t.echoFault)
        Require(before + t.received.size() <= sent.size() &&
                    std::equal(t.received.begin(), t.received.end(), sent.begin() + before),
                "the link took bytes the station did not send");
    Require(t.noise.size() <= 8 * (t.foreign.size() + 1), "more noise skipped than allowed");

    const bool read = function == kel::kFnReadBits || function == kel::kFnReadWords;
    if (result == kel::MB_OK) {
        Bytes message;
        Require(kel::fuzz::MessageOfFrame(rtu, t.received.data(), t.received.size(), message),
                "a call succeeded on a reply that is not the frame of a message");
        Require(message.size() >= 2 && message[1] <= 0x80,
                "a call succeeded on an exception reply");
        const bool bitCall = function == kel::kFnReadBits || function == kel::kFnWriteBits;
        Require(message[0] == (bitCall ? kBitStation : kWordStation) &&
                    (message[1] == function || message[1] == 0x80),
                "a call succeeded on a reply of another station or function");
        Require(message.size() >= static_cast<std::size_t>(kel::ExpectedReplyLength(function, q)),
                "a call succeeded on a reply too short for the quantity");
        for (int i = 0; read && i < q; ++i) {
            if (function == kel::kFnReadBits)
                Require(bits[i] == ((message[3 + i / 8] >> (i % 8)) & 1),
                        "a bit read differs from the reply");
            else
                Require(words[i] == (message[3 + 2 * i] << 8 | message[4 + 2 * i]),
                        "a word read differs from the reply");
        }
    } else if (result != kel::MB_ERR_NO_REPLY && result != kel::MB_ERR_CHECKSUM &&
               result != kel::MB_ERR_FRAME) {
        Bytes message;
        Require(kel::fuzz::MessageOfFrame(rtu, t.received.data(), t.received.size(), message) &&
                    message.size() >= 3 && message[1] > 0x80 && result == message[2],
                "a call failed with a result that is neither a link error nor the exception "
                "code of a well-framed exception reply");
    }
    if (read && result != kel::MB_OK) {
        for (int i = 0; i < q; ++i)
            Require(function == kel::kFnReadBits ? bits[i] == kCanary : words[i] == kCanary * 0x101,
                    "a failed read changed the caller's buffer");
    }
    for (std::size_t i = static_cast<std::size_t>(q); i < kRoom; ++i)
        Require(bits[i] == kCanary && words[i] == kCanary * 0x101,
                "the link wrote past the quantity");
    return 0;
}
