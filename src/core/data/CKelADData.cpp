/*
 * Maps the analog station object onto the module's holding registers. Each download, upload or
 * monitor step selects one contiguous block: GetReadBlock says where to read, PutReadWords stores
 * the reply, and GetWriteWords fills the outgoing buffer. Configuration groups travel as 60-word
 * blocks packed by GroupToBlock and unpacked by BlockToGroup. Steps not handled here fall through
 * to the base class, which reports an empty block.
 */
#include "data/CKelADData.h"

#include <algorithm>

namespace kel {

namespace {

// A 60-word group block: mode at words 0-11, avgCount 16-27, zeroValue 32-43, digitalMax 48-59.
// Words 12-15, 28-31 and 44-47 belong to the block but to no field.
constexpr int kGroupBlockWords = 60;
// Each per-channel array starts 16 words after the previous one, so its 12 values leave a 4-word
// gap; e.g. zeroValue of group 1 begins at 1100 + 32 = 1132.
constexpr int kArrayStride = 16;
// Indexed by kMainInputs, kExtInputs and kExtOutputs; the download and upload steps pick an entry
// by their offset from the group's first step.
constexpr std::uint16_t kGroupStart[CKelADData::kGroups] = {1000, 1100, 1200};

constexpr std::uint16_t kNetStart = 1301;
constexpr std::uint16_t kReplyDelayReg = 1297;
constexpr std::uint16_t kFactoryResetReg = 1299;
constexpr std::uint16_t kSaveReg = 1300;
constexpr std::uint16_t kMainSamplesStart = 1064;
constexpr std::uint16_t kExtSamplesStart = 1164;
constexpr std::uint16_t kExtOutStart = 1216;
constexpr std::uint16_t kStatusReg = 1330;
constexpr int kSampleBlockWords = 28; // average at words 0-11, current sample at 16-27

template <typename T> void ToWords(const T* src, std::uint16_t* dst, int n) {
    for (int i = 0; i < n; ++i)
        dst[i] = static_cast<std::uint16_t>(src[i]);
}

// The int16_t cast wraps words above 32767 into negatives (65535 becomes -1), and ToWords turns
// them back into the same words.
template <typename T> void FromWords(const std::uint16_t* src, T* dst, int n) {
    for (int i = 0; i < n; ++i)
        dst[i] = static_cast<T>(src[i]);
}

void GroupToBlock(const ChannelGroup& g, std::uint16_t* words) {
    // The gap words are sent as 0 rather than whatever an earlier read left in the buffer.
    std::fill(words, words + kGroupBlockWords, std::uint16_t{0});
    ToWords(g.mode, words, 12);
    ToWords(g.avgCount, words + kArrayStride, 12);
    ToWords(g.zeroValue, words + 2 * kArrayStride, 12);
    ToWords(g.digitalMax, words + 3 * kArrayStride, 12);
}

// Only the four 12-word runs are taken; whatever the module holds in the gap words is dropped.
void BlockToGroup(const std::uint16_t* words, ChannelGroup& g) {
    FromWords(words, g.mode, 12);
    FromWords(words + kArrayStride, g.avgCount, 12);
    FromWords(words + 2 * kArrayStride, g.zeroValue, 12);
    FromWords(words + 3 * kArrayStride, g.digitalMax, 12);
}

} // namespace

void ChannelGroup::Fill(std::int16_t modeValue, std::int16_t avg, std::int16_t zero,
                        std::int16_t max) {
    std::fill(std::begin(mode), std::end(mode), modeValue);
    std::fill(std::begin(avgCount), std::end(avgCount), avg);
    std::fill(std::begin(zeroValue), std::end(zeroValue), zero);
    std::fill(std::begin(digitalMax), std::end(digitalMax), max);
}

CKelADData::CKelADData() : CQorDataBase(kModelAi12) {
    // Factory values: both input groups in mode 1, averaging 8 samples over 0..5000; the output
    // group in mode 1 with values 0 over 0..2000.
    m_group[kMainInputs].Fill(1, 8, 0, 5000);
    m_group[kExtInputs].Fill(1, 8, 0, 5000);
    m_group[kExtOutputs].Fill(1, 0, 0, 2000);
}

int CKelADData::GetWriteWords(std::uint16_t step, std::uint16_t* words, std::uint16_t& start) {
    switch (step) {
    case kStepDownload1:
    case kStepDownload2:
    case kStepDownload3: {
        // Relies on the three download steps being consecutive numbers: the second step gives g =
        // 1, so 60 words go to registers 1100..1159.
        const int g = step - kStepDownload1;
        GroupToBlock(m_group[g], words);
        start = kGroupStart[g];
        return kGroupBlockWords;
    }
    case kStepDownload4:
        std::copy(std::begin(m_net.words), std::end(m_net.words), words);
        start = kNetStart;
        return NetSettings::kWords;
    // Only the reply delay; the factory reset and save registers just after it have steps of their
    // own, so a plain download never triggers them.
    case kStepDownload5:
        words[0] = m_replyDelay;
        start = kReplyDelayReg;
        return 1;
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

void CKelADData::GetReadBlock(std::uint16_t step, std::uint16_t& start, int& count) {
    switch (step) {
    case kStepUpload1:
    case kStepUpload2:
    case kStepUpload3:
        start = kGroupStart[step - kStepUpload1];
        count = kGroupBlockWords;
        return;
    case kStepUpload4:
        start = kNetStart;
        count = NetSettings::kWords;
        return;
    case kStepUpload5:
        start = kReplyDelayReg;
        count = 1;
        return;
    // One 28-word read covers both sample kinds: averages land at 1064..1075 and current samples
    // at 1080..1091, past the 4 gap words.
    case kStepMonitor1:
        start = kMainSamplesStart;
        count = kSampleBlockWords;
        return;
    case kStepMonitor2:
        start = kExtSamplesStart;
        count = kSampleBlockWords;
        return;
    case kStepMonitor3:
        start = kExtOutStart;
        count = 12;
        return;
    case kStepMonitor4:
        start = kStatusReg;
        count = 1;
        return;
    default:
        CQorDataBase::GetReadBlock(step, start, count);
    }
}

// Monitor steps fill only the read-only monitor fields, while upload steps overwrite the
// configuration the program edits.
void CKelADData::PutReadWords(std::uint16_t step, const std::uint16_t* words) {
    switch (step) {
    case kStepUpload1:
    case kStepUpload2:
    case kStepUpload3:
        BlockToGroup(words, m_group[step - kStepUpload1]);
        break;
    case kStepUpload4:
        std::copy(words, words + NetSettings::kWords, m_net.words);
        break;
    case kStepUpload5:
        m_replyDelay = words[0];
        break;
    case kStepMonitor1:
        FromWords(words, m_mainAvg, 12);
        FromWords(words + kArrayStride, m_mainCur, 12);
        break;
    case kStepMonitor2:
        FromWords(words, m_extAvg, 12);
        FromWords(words + kArrayStride, m_extCur, 12);
        break;
    case kStepMonitor3:
        FromWords(words, m_extOut, 12);
        break;
    case kStepMonitor4:
        m_status = words[0];
        break;
    default:
        break;
    }
}

// A model code other than the three analog ones gives an empty name here and 0 channels in
// GetChannelCount.
std::string CKelADData::GetModelName() const {
    switch (m_nModel) {
    case kModelAi12:
    case kModelAi24:
    case kModelAio24:
        return ModelNameOf(m_nModel);
    default:
        return {};
    }
}

int CKelADData::GetChannelCount() const {
    switch (m_nModel) {
    case kModelAi12:
    case kModelAi24:
    case kModelAio24:
        return ChannelGroup::kChannels;
    default:
        return 0;
    }
}

// The call order is the image layout in both directions, so reordering or inserting a field makes
// earlier images load into the wrong fields. Monitor values and m_nFactoryReset are not part of
// it.
bool CKelADData::Serialize(ImageArchive& ar) {
    if (!ar.Word(m_nModel) || !ar.Word(m_nStation))
        return false;
    for (auto& g : m_group) {
        if (!ar.Words(g.mode, 12) || !ar.Words(g.avgCount, 12) || !ar.Words(g.zeroValue, 12) ||
            !ar.Words(g.digitalMax, 12))
            return false;
    }
    return ar.Words(m_net.words, NetSettings::kWords) && ar.Words(m_netSpare, 6) &&
           ar.Word(m_replyDelay);
}

} // namespace kel
