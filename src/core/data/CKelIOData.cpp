/*
 * Maps the digital station object onto the module. The output configuration travels as 16 bits
 * from Y0, while the network block, reply delay and filter travel as holding registers; inputs,
 * outputs and status are read for monitoring. Each step selects a block in GetReadBlock or in a
 * GetWrite method, and the matching Put method stores the reply. Unhandled steps fall through to
 * the base class's empty block.
 */
#include "data/CKelIOData.h"

#include <algorithm>

namespace kel {

namespace {
constexpr std::uint16_t kFirstOutput = 0; // Y0
constexpr std::uint16_t kStatusReg = 1296;
constexpr std::uint16_t kReplyDelayReg = 1297; // followed by the filter constant at 1298
constexpr std::uint16_t kFactoryResetReg = 1299;
constexpr std::uint16_t kSaveReg = 1300;
constexpr std::uint16_t kNetStart = 1301;

// Digital download and upload steps: 1 outputs (bits), 2 network block, 3 delay and filter.
constexpr std::uint16_t kStepOutputs = kStepDownload1;
constexpr std::uint16_t kStepNet = kStepDownload2;
constexpr std::uint16_t kStepDelayFilter = kStepDownload3;
constexpr std::uint16_t kStepReadOutputs = kStepUpload1;
constexpr std::uint16_t kStepReadNet = kStepUpload2;
constexpr std::uint16_t kStepReadDelayFilter = kStepUpload3;
constexpr std::uint16_t kStepMonInputs = kStepMonitor1;
constexpr std::uint16_t kStepMonOutputs = kStepMonitor2;
// Monitor step 3 has no mapping here, so it falls to the base class and reads nothing.
constexpr std::uint16_t kStepMonStatus = kStepMonitor4;
} // namespace

CKelIOData::CKelIOData() : CQorDataBase(kModelDio32) {}

int CKelIOData::GetWriteWords(std::uint16_t step, std::uint16_t* words, std::uint16_t& start) {
    switch (step) {
    case kStepNet:
        std::copy(std::begin(m_net.words), std::end(m_net.words), words);
        start = kNetStart;
        return NetSettings::kWords;
    // Delay and filter sit in neighbouring registers 1297 and 1298, so one 2-word write sends
    // both.
    case kStepDelayFilter:
        words[0] = m_replyDelay;
        words[1] = m_filter;
        start = kReplyDelayReg;
        return 2;
    case kStepFactoryReset:
        words[0] = m_nFactoryReset;
        start = kFactoryResetReg;
        return 1;
    case kStepSave:
        words[0] = 1;
        start = kSaveReg;
        return 1;
    default:
        return CQorDataBase::GetWriteWords(step, words, start);
    }
}

int CKelIOData::GetWriteBits(std::uint16_t step, std::uint8_t* bits, std::uint16_t& start) {
    if (step != kStepOutputs)
        return CQorDataBase::GetWriteBits(step, bits, start);
    for (int i = 0; i < kPoints; ++i)
        bits[i] = m_yConfig[i] != 0 ? 1 : 0;
    start = kFirstOutput;
    return kPoints;
}

void CKelIOData::GetReadBlock(std::uint16_t step, std::uint16_t& start, int& count) {
    switch (step) {
    // Upload and monitoring read the same 16 output bits; PutReadBits stores the first as
    // configuration and the second as live state.
    case kStepReadOutputs:
    case kStepMonOutputs:
        start = kFirstOutput;
        count = kPoints;
        return;
    case kStepReadNet:
        start = kNetStart;
        count = NetSettings::kWords;
        return;
    case kStepReadDelayFilter:
        start = kReplyDelayReg;
        count = 2;
        return;
    case kStepMonInputs:
        start = kFirstInput;
        count = kPoints;
        return;
    case kStepMonStatus:
        start = kStatusReg;
        count = 1;
        return;
    default:
        CQorDataBase::GetReadBlock(step, start, count);
    }
}

// Output and input bits arrive through PutReadBits, so only the word steps are stored here.
void CKelIOData::PutReadWords(std::uint16_t step, const std::uint16_t* words) {
    switch (step) {
    case kStepReadNet:
        std::copy(words, words + NetSettings::kWords, m_net.words);
        break;
    case kStepReadDelayFilter:
        m_replyDelay = words[0];
        m_filter = words[1];
        break;
    case kStepMonStatus:
        m_status = words[0];
        break;
    default:
        break;
    }
}

void CKelIOData::PutReadBits(std::uint16_t step, const std::uint8_t* bits) {
    std::uint16_t* target = nullptr;
    switch (step) {
    case kStepReadOutputs:
        target = m_yConfig;
        break;
    case kStepMonInputs:
        target = m_xState;
        break;
    case kStepMonOutputs:
        target = m_yState;
        break;
    default:
        return;
    }
    // Each byte is stored as read, one per point.
    for (int i = 0; i < kPoints; ++i)
        target[i] = bits[i];
}

// Always the KX-DIO32 name, whatever m_nModel holds.
std::string CKelIOData::GetModelName() const { return ModelNameOf(kModelDio32); }

// The call order is the image layout for saving and loading; the chain stops at the first field a
// load cannot fill.
bool CKelIOData::Serialize(ImageArchive& ar) {
    return ar.Word(m_nModel) && ar.Word(m_nStation) && ar.Words(m_net.words, NetSettings::kWords) &&
           ar.Words(m_netSpare, 6) && ar.Words(m_yConfig, kPoints) && ar.Word(m_replyDelay) &&
           ar.Word(m_filter);
}

} // namespace kel
