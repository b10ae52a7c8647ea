#pragma once
// Model codes, step codes and the network settings block shared by both station classes.

#include <cstdint>

namespace kel {

// Model codes as the project file's Type and the pages use them.
enum ModelCode : std::uint16_t {
    kModelDio32 = 100, // KX-DIO32
    kModelAi12 = 200,  // KX-AI12
    kModelAi24 = 201,  // KX-AI24
    kModelAio24 = 202, // KX-AIO24
};

// Step codes: the unit of work on a station. Below 32 a step writes, above 32 it reads.
enum StepCode : std::uint16_t {
    kStepDownload1 = 1,
    kStepDownload2 = 2,
    kStepDownload3 = 3,
    kStepDownload4 = 4,
    kStepDownload5 = 5,
    kStepFactoryReset = 17,
    kStepSave = 18,
    kStepUpload1 = 33,
    kStepUpload2 = 34,
    kStepUpload3 = 35,
    kStepUpload4 = 36,
    kStepUpload5 = 37,
    kStepMonitor1 = 39,
    kStepMonitor2 = 40,
    kStepMonitor3 = 41,
    kStepMonitor4 = 42,
};

inline bool IsWriteStep(std::uint16_t step) { return step < 32; }

// Room the callers of the step operations provide: the largest block is 60 words.
constexpr int kStepBufferWords = 60;

// The network settings block, 19 words sent to D1301..D1319 in this order.
struct NetSettings {
    static constexpr int kWords = 19;
    // Word 0: low byte communication mode (1 TCP server, 2 TCP client, 3 UDP server, 0 none),
    // high byte protocol (0 Modbus, 1 Modbus TCP).
    // Words 1-4 gateway, 5-8 subnet mask, 9-12 own IP (one octet per word, most significant
    // first), 13 own port, 14-17 remote IP, 18 remote port.
    std::uint16_t words[kWords] = {0x0101, 192, 168, 1, 1,   255, 255, 255, 0,   192,
                                   168,    1,   100, 8080, 192, 168, 1,   200, 8080};

    static constexpr int kMode = 0;
    static constexpr int kGateway = 1;
    static constexpr int kSubnet = 5;
    static constexpr int kOwnIp = 9;
    static constexpr int kOwnPort = 13;
    static constexpr int kRemoteIp = 14;
    static constexpr int kRemotePort = 18;
};

} // namespace kel
