#include "SimStation.h"

#include "data/CKelIOData.h"
#include "data/CQorDataBase.h"
#include "data/StationTypes.h"

#include <cmath>

namespace kel {

namespace {

constexpr int kSpace = 65536;
constexpr double kPi = 3.14159265358979323846;
constexpr int kStatusAnalog = 1330;
constexpr int kStatusDigital = 1296;
constexpr int kFactoryResetRegister = 1299;
constexpr int kSaveRegister = 1300;
constexpr int kIdentModel = 4094;
constexpr int kIdentFirmware = 4095;
constexpr int kAnalogGroupBase[3] = {1000, 1100, 1200};

std::vector<std::uint8_t> Exception(const std::vector<std::uint8_t>& req, int code) {
    return {req[0], static_cast<std::uint8_t>(req[1] | 0x80), static_cast<std::uint8_t>(code)};
}

} // namespace

SimStation::SimStation(int address, std::uint16_t model)
    : m_address(address), m_model(model), m_words(kSpace, 0), m_wordAccess(kSpace, kNone),
      m_coils(kSpace, 0), m_coilAccess(kSpace, kNone) {
    if (IsDigital()) {
        for (int i = 0; i < CKelIOData::kPoints; ++i) {
            m_coilAccess[i] = kReadWrite;
            m_coilAccess[CKelIOData::kFirstInput + i] = kRead;
        }
        MapWords(kStatusDigital, kStatusDigital, kRead);
        MapWords(1297, 1298, kReadWrite);
    } else {
        for (int base : kAnalogGroupBase)
            MapWords(base, base + 59, kReadWrite);
        MapWords(1064, 1091, kRead);
        MapWords(1164, 1191, kRead);
        MapWords(1297, 1297, kReadWrite);
        MapWords(kStatusAnalog, kStatusAnalog, kRead);
    }
    MapWords(kFactoryResetRegister, kSaveRegister, kReadWrite);
    MapWords(1301, 1319, kReadWrite);
    MapWords(kIdentModel, kIdentFirmware, kRead);
    m_words[kIdentModel] = model;
    m_words[kIdentFirmware] = kFirmwareVersion;
    RestoreFactoryValues();
    m_factoryResets = 0;
}

bool SimStation::IsDigital() const {
    return m_model == kModelDio32;
}

void SimStation::MapWords(int first, int last, Access access) {
    for (int a = first; a <= last; ++a)
        m_wordAccess[a] = access;
}

void SimStation::RestoreFactoryValues() {
    // The factory values are those of a new station data object of the same model: what the
    // program would download to a module it has never configured.
    auto data = CreateStationData(m_model);
    if (!data)
        return;
    const std::uint16_t writeSteps[] = {kStepDownload1, kStepDownload2, kStepDownload3,
                                        kStepDownload4, kStepDownload5};
    for (std::uint16_t step : writeSteps) {
        std::uint16_t words[kStepBufferWords] = {};
        std::uint16_t start = 0;
        const int n = data->GetWriteWords(step, words, start);
        for (int i = 0; i < n; ++i)
            m_words[start + i] = words[i];
        std::uint8_t bits[kStepBufferWords] = {};
        const int nb = data->GetWriteBits(step, bits, start);
        for (int i = 0; i < nb; ++i)
            m_coils[start + i] = bits[i];
    }
    m_words[kFactoryResetRegister] = 0;
    m_words[kSaveRegister] = 0;
    ++m_factoryResets;
}

void SimStation::SetStatus(std::uint16_t status) {
    m_words[IsDigital() ? kStatusDigital : kStatusAnalog] = status;
}

std::uint16_t SimStation::Status() const {
    return m_words[IsDigital() ? kStatusDigital : kStatusAnalog];
}

void SimStation::UpdateSamples(long long ms) {
    const double t = static_cast<double>(ms) / 1000.0;
    if (IsDigital()) {
        // A walking pattern that moves one input every two seconds.
        const unsigned step = static_cast<unsigned>(ms / 2000) % 16;
        const unsigned pattern = 0x0F0Fu;
        const unsigned rotated = ((pattern << step) | (pattern >> (16 - step))) & 0xFFFF;
        for (int i = 0; i < CKelIOData::kPoints; ++i)
            m_coils[CKelIOData::kFirstInput + i] = (rotated >> i) & 1;
        return;
    }
    // Samples follow slow sine waves around half of each channel's full-scale value; the
    // current sample wobbles a little around the average. Channels switched off read 0.
    for (int board = 0; board < 2; ++board) {
        const int group = kAnalogGroupBase[board];
        const int samples = board == 0 ? 1064 : 1164;
        for (int c = 0; c < 12; ++c) {
            const auto mode = static_cast<std::int16_t>(m_words[group + c]);
            const auto max = static_cast<std::int16_t>(m_words[group + 48 + c]);
            std::int16_t avg = 0;
            std::int16_t cur = 0;
            if (mode != 0) {
                const double wave = std::sin(2 * kPi * t / 30.0 + 0.5 * c + 1.7 * board);
                avg = static_cast<std::int16_t>(max / 2 + max / 4 * wave);
                cur = static_cast<std::int16_t>(avg + (ms / 250 + c) % 5 - 2);
            }
            m_words[samples + c] = static_cast<std::uint16_t>(avg);
            m_words[samples + 16 + c] = static_cast<std::uint16_t>(cur);
        }
    }
}

bool SimStation::WordsAllowed(int addr, int q, Access need) const {
    for (int a = addr; a < addr + q; ++a)
        if (a >= kSpace || (m_wordAccess[a] & need) != need)
            return false;
    return true;
}

bool SimStation::CoilsAllowed(int addr, int q, Access need) const {
    for (int a = addr; a < addr + q; ++a)
        if (a >= kSpace || (m_coilAccess[a] & need) != need)
            return false;
    return true;
}

void SimStation::AfterWordWrite(int addr, int q) {
    if (addr <= kFactoryResetRegister && kFactoryResetRegister < addr + q) {
        if (m_words[kFactoryResetRegister] == 1)
            RestoreFactoryValues();
        m_words[kFactoryResetRegister] = 0;
    }
    if (addr <= kSaveRegister && kSaveRegister < addr + q) {
        if (m_words[kSaveRegister] == 1)
            ++m_saves;
        m_words[kSaveRegister] = 0;
    }
}

std::vector<std::uint8_t> SimStation::Handle(const std::vector<std::uint8_t>& req,
                                             long long msSinceStart) {
    if (req.size() < 2)
        return {};
    const std::uint8_t fn = req[1];
    if (fn != 1 && fn != 3 && fn != 15 && fn != 16)
        return Exception(req, 1);
    if (req.size() < 6)
        return Exception(req, 3);
    const int addr = req[2] << 8 | req[3];
    const int q = req[4] << 8 | req[5];
    UpdateSamples(msSinceStart);

    std::vector<std::uint8_t> reply(req.begin(), req.begin() + 2);
    switch (fn) {
    case 1: {
        if (q < 1 || q > 2000)
            return Exception(req, 3);
        if (!CoilsAllowed(addr, q, kRead))
            return Exception(req, 2);
        reply.push_back(static_cast<std::uint8_t>((q + 7) / 8));
        reply.resize(3 + (q + 7) / 8, 0);
        for (int i = 0; i < q; ++i)
            if (m_coils[addr + i])
                reply[3 + i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
        return reply;
    }
    case 3: {
        if (q < 1 || q > 125)
            return Exception(req, 3);
        if (!WordsAllowed(addr, q, kRead))
            return Exception(req, 2);
        reply.push_back(static_cast<std::uint8_t>(2 * q));
        for (int i = 0; i < q; ++i) {
            reply.push_back(static_cast<std::uint8_t>(m_words[addr + i] >> 8));
            reply.push_back(static_cast<std::uint8_t>(m_words[addr + i]));
        }
        return reply;
    }
    case 15: {
        const int n = (q + 7) / 8;
        if (q < 1 || q > 1968 || req.size() < 7 || req[6] != n ||
            req.size() < 7 + static_cast<std::size_t>(n))
            return Exception(req, 3);
        if (!CoilsAllowed(addr, q, kReadWrite))
            return Exception(req, 2);
        for (int i = 0; i < q; ++i)
            m_coils[addr + i] = (req[7 + i / 8] >> (i % 8)) & 1;
        break;
    }
    case 16: {
        if (q < 1 || q > 123 || req.size() < 7 || req[6] != 2 * q ||
            req.size() < 7 + 2 * static_cast<std::size_t>(q))
            return Exception(req, 3);
        if (!WordsAllowed(addr, q, kReadWrite))
            return Exception(req, 2);
        for (int i = 0; i < q; ++i)
            m_words[addr + i] = static_cast<std::uint16_t>(req[7 + 2 * i] << 8 | req[8 + 2 * i]);
        AfterWordWrite(addr, q);
        break;
    }
    }
    // Write replies echo address and quantity.
    reply.insert(reply.end(), req.begin() + 2, req.begin() + 6);
    return reply;
}

} // namespace kel
