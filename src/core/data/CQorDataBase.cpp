/*
 * Gives station objects their shared behaviour: step hooks that report an empty block, copy rules
 * that hand each copy a fresh generation, image helpers that run Serialize in either direction, a
 * factory keyed by model code, and lookups between model codes and names.
 */
#include "data/CQorDataBase.h"

#include <cstdio>

#include "data/CKelADData.h"
#include "data/CKelIOData.h"

#include <atomic>

namespace kel {

CQorDataBase::~CQorDataBase() = default;

CQorDataBase::CQorDataBase(const CQorDataBase& other)
    : m_bMonitoring(other.m_bMonitoring), m_nModel(other.m_nModel), m_nStation(other.m_nStation),
      m_nFactoryReset(other.m_nFactoryReset), m_noAnswerSinceMs(other.m_noAnswerSinceMs),
      m_lastAnswerMs(other.m_lastAnswerMs), m_lineProblem(other.m_lineProblem),
      m_identified(other.m_identified), m_moduleModel(other.m_moduleModel),
      m_moduleFirmware(other.m_moduleFirmware), m_identRefused(other.m_identRefused),
      m_wrongModel(other.m_wrongModel), m_generation(NextGeneration()) {}

CQorDataBase& CQorDataBase::operator=(const CQorDataBase& other) {
    m_bMonitoring = other.m_bMonitoring;
    m_nModel = other.m_nModel;
    m_nStation = other.m_nStation;
    m_nFactoryReset = other.m_nFactoryReset;
    m_noAnswerSinceMs = other.m_noAnswerSinceMs;
    m_lastAnswerMs = other.m_lastAnswerMs;
    m_lineProblem = other.m_lineProblem;
    m_identified = other.m_identified;
    m_moduleModel = other.m_moduleModel;
    m_moduleFirmware = other.m_moduleFirmware;
    m_identRefused = other.m_identRefused;
    m_wrongModel = other.m_wrongModel;
    return *this;
}

std::uint64_t CQorDataBase::NextGeneration() {
    // A process-wide counter starting at 1, so 0 is never a generation; the atomic add keeps
    // numbers unique across threads, and relaxed order suffices because only uniqueness matters.
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

int CQorDataBase::GetWriteWords(std::uint16_t, std::uint16_t*, std::uint16_t& start) {
    start = 0;
    return 0;
}

int CQorDataBase::GetWriteBits(std::uint16_t, std::uint8_t*, std::uint16_t& start) {
    start = 0;
    return 0;
}

void CQorDataBase::GetReadBlock(std::uint16_t, std::uint16_t& start, int& count) {
    start = 0;
    count = 0;
}

void CQorDataBase::PutReadWords(std::uint16_t, const std::uint16_t*) {}

void CQorDataBase::PutReadBits(std::uint16_t, const std::uint8_t*) {}

std::string CQorDataBase::GetModelName() const {
    return {};
}

std::uint16_t CQorDataBase::GetModelCode() const {
    return m_nModel;
}

std::vector<std::uint8_t> CQorDataBase::SaveImage() {
    ImageArchive ar;
    Serialize(ar);
    return ar.Bytes();
}

bool CQorDataBase::LoadImage(const std::uint8_t* data, std::size_t size) {
    ImageArchive ar(data, size);
    return Serialize(ar);
}

// All three analog codes get a CKelADData, whose constructor sets kModelAi12; m_nModel must be set
// afterwards for KX-AI24 and KX-AIO24 to report their own names.
std::unique_ptr<CQorDataBase> CreateStationData(std::uint16_t model) {
    switch (model) {
    case kModelDio32:
        return std::make_unique<CKelIOData>();
    case kModelAi12:
    case kModelAi24:
    case kModelAio24:
        return std::make_unique<CKelADData>();
    default:
        return nullptr;
    }
}

namespace {
struct ModelName {
    std::uint16_t code;
    const char* name;
};
// One table serves both name lookups, so a model added here gets a name and a code in both
// directions; AllModelCodes keeps its own list.
constexpr ModelName kModelNames[] = {
    {kModelDio32, "KX-DIO32"},
    {kModelAi12, "KX-AI12"},
    {kModelAi24, "KX-AI24"},
    {kModelAio24, "KX-AIO24"},
};
} // namespace

std::string ModelNameOf(std::uint16_t model) {
    for (const auto& m : kModelNames)
        if (m.code == model)
            return m.name;
    return {};
}

// Exact, case-sensitive match against the table names; e.g. "kx-ai12" gives 0.
std::uint16_t ModelCodeOf(const std::string& name) {
    for (const auto& m : kModelNames)
        if (name == m.name)
            return m.code;
    return 0;
}

const std::vector<std::uint16_t>& AllModelCodes() {
    static const std::vector<std::uint16_t> codes = {kModelDio32, kModelAi12, kModelAi24,
                                                     kModelAio24};
    return codes;
}

std::string FirmwareText(std::uint16_t firmware) {
    char buf[16];
    // E.g. 0x020A gives "2.10": the minor byte prints as at least two decimal digits. The longest
    // result, "255.255", fits the 16-byte buffer.
    std::snprintf(buf, sizeof(buf), "%u.%02u", unsigned(firmware >> 8), unsigned(firmware & 0xFF));
    return buf;
}

} // namespace kel
