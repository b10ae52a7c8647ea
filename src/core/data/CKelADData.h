#pragma once
// The station data object of the three analog models (KX-AI12, KX-AI24, KX-AIO24). All three use
// one register map; the model code only changes what the pages show.

#include "data/CQorDataBase.h"

namespace kel {

// One group of twelve channels; each array holds one value per channel.
struct ChannelGroup {
    static constexpr int kChannels = 12;
    // Inputs: 0 off, 1 voltage, 2 current, 3 5k NTC, 4 10k NTC, 5 raw ADC. Outputs: 0 off,
    // 1 voltage, 2 current.
    std::int16_t mode[kChannels];
    // Inputs: samples averaged (1..64). Output group: the output channel value.
    std::int16_t avgCount[kChannels];
    std::int16_t zeroValue[kChannels];  // digital value at zero
    std::int16_t digitalMax[kChannels]; // digital value at full scale

    void Fill(std::int16_t modeValue, std::int16_t avg, std::int16_t zero, std::int16_t max);
};

class CKelADData : public CQorDataBase {
public:
    static constexpr int kGroups = 3;
    static constexpr int kMainInputs = 0; // channels 1-12
    static constexpr int kExtInputs = 1;  // channels 13-24 (KX-AI24)
    static constexpr int kExtOutputs = 2; // output channels 1-12 (KX-AIO24)

    // Bits of the status word read from D1330.
    enum StatusBit {
        kAdConvFailed = 0,
        kInputOver = 1,
        kNtcNoAccess = 2,
        kSampleAvgOver = 3,
        kNoExtInput = 4,
        kNoExtOutput = 5,
        kBfmAccessError = 6,
    };

    CKelADData();

    int GetWriteWords(std::uint16_t step, std::uint16_t* words, std::uint16_t& start) override;
    void GetReadBlock(std::uint16_t step, std::uint16_t& start, int& count) override;
    void PutReadWords(std::uint16_t step, const std::uint16_t* words) override;
    std::string GetModelName() const override;
    int GetChannelCount() const override;
    int GetMaxPerTransfer() const override { return 50; }
    bool Serialize(ImageArchive& ar) override;

    // Image size in bytes.
    static constexpr std::size_t kImageSize = 344;

    ChannelGroup m_group[kGroups];
    NetSettings m_net;
    std::uint16_t m_netSpare[6] = {};  // persisted with the network block, never sent
    std::uint16_t m_replyDelay = 2;    // RS-485 reply delay, ms

    // Monitor values, filled only by reads.
    std::int16_t m_mainAvg[12] = {};
    std::int16_t m_mainCur[12] = {};
    std::int16_t m_extAvg[12] = {};
    std::int16_t m_extCur[12] = {};
    std::int16_t m_extOut[12] = {};
    std::uint16_t m_status = 0;
};

} // namespace kel
