#pragma once
// The station data object of the digital model KX-DIO32: 16 inputs (X), 16 transistor outputs
// (Y0..Y17, octal numbering).

#include "data/CQorDataBase.h"

namespace kel {

class CKelIOData : public CQorDataBase {
public:
    static constexpr int kPoints = 16;
    // First input bit: element number 1200 (X2260 in octal notation).
    static constexpr std::uint16_t kFirstInput = 1200;

    CKelIOData();

    int GetWriteWords(std::uint16_t step, std::uint16_t* words, std::uint16_t& start) override;
    int GetWriteBits(std::uint16_t step, std::uint8_t* bits, std::uint16_t& start) override;
    void GetReadBlock(std::uint16_t step, std::uint16_t& start, int& count) override;
    void PutReadWords(std::uint16_t step, const std::uint16_t* words) override;
    void PutReadBits(std::uint16_t step, const std::uint8_t* bits) override;
    std::string GetModelName() const override;
    int GetChannelCount() const override { return kPoints; }
    int GetMaxPerTransfer() const override { return 50; }
    bool Serialize(ImageArchive& ar) override;

    static constexpr std::size_t kImageSize = 90;

    NetSettings m_net;
    std::uint16_t m_netSpare[6] = {};
    std::uint16_t m_yConfig[kPoints] = {}; // configured output states, 0 off, 1 on
    std::uint16_t m_replyDelay = 2;        // RS-485 reply delay, ms (D1297)
    std::uint16_t m_filter = 8;            // input filter constant (D1298)

    // Monitor values.
    std::uint16_t m_xState[kPoints] = {};
    std::uint16_t m_yState[kPoints] = {};
    std::uint16_t m_status = 0; // any non-zero value is a register access error
};

} // namespace kel
