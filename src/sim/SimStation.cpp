/*
 * Builds one simulated module's word and coil spaces from its model's register map and answers
 * Modbus requests on them. The constructor stores each mapped address's access flags and factory
 * value, then looks up once where the reset, save, status, input and analog blocks sit, keeping -1
 * for any a model lacks; every method that acts on them checks for -1 first. Handle refreshes the
 * moving inputs and samples from the elapsed time, then checks the quantity, byte count and
 * per-address access, and reads or writes. After a word write, AfterWordWrite turns the two
 * command words into a factory reset or a counted save.
 */
#include "SimStation.h"

#include <cmath>

namespace kel {

namespace {

// One entry per 16-bit Modbus address, so any request address 0..65535 indexes the vectors
// directly; only addr + q can run past the end, which the access checks catch.
constexpr int kSpace = 65536;
constexpr double kPi = 3.14159265358979323846;

// Exception reply: station, then the function with its top bit set, then the code. For example,
// station 5 asking function 3 and refused with code 2 gives 05 83 02. Needs at least two request
// bytes, which Handle checks first.
std::vector<std::uint8_t> Exception(const std::vector<std::uint8_t>& req, int code) {
    return {req[0], static_cast<std::uint8_t>(req[1] | 0x80), static_cast<std::uint8_t>(code)};
}

// Gives -1 when the model's map has no such block, the marker Places uses for absent.
int FirstOf(const std::vector<SimBlock>& map, const char* name) {
    const SimBlock* b = FindSimBlock(map, name);
    return b ? b->first : -1;
}

} // namespace

SimStation::SimStation(int address, std::uint16_t model)
    : m_address(address), m_model(model), m_map(SimRegisterMap(model)), m_words(kSpace, 0),
      m_wordAccess(kSpace, kSimNone), m_coils(kSpace, 0), m_coilAccess(kSpace, kSimNone) {
    // Unmapped addresses keep kSimNone and 0, so both access checks refuse them; a coil reads 1
    // for any nonzero factory value.
    for (const SimBlock& b : m_map) {
        auto& access = b.space == SimSpace::kWord ? m_wordAccess : m_coilAccess;
        for (int i = 0; i < b.count; ++i) {
            access[b.first + i] = b.access;
            if (b.space == SimSpace::kWord)
                m_words[b.first + i] = b.FactoryValue(i);
            else
                m_coils[b.first + i] = b.FactoryValue(i) != 0 ? 1 : 0;
        }
    }
    m_at.factoryReset = FirstOf(m_map, "m_nFactoryReset");
    m_at.save = FirstOf(m_map, "save command");
    m_at.status = FirstOf(m_map, "m_status");
    // Without an input block, inputCount stays 0 and UpdateSamples sets no inputs.
    if (const SimBlock* inputs = FindSimBlock(m_map, "m_xState")) {
        m_at.inputs = inputs->first;
        m_at.inputCount = inputs->count;
    }
    // Row 0 is the main board and row 1 the extension; UpdateSamples reads 12 channels from each
    // named block.
    const char* const boards[2][4] = {
        {"m_group[0].mode", "m_group[0].digitalMax", "m_mainAvg", "m_mainCur"},
        {"m_group[1].mode", "m_group[1].digitalMax", "m_extAvg", "m_extCur"},
    };
    for (int board = 0; board < 2; ++board) {
        m_at.mode[board] = FirstOf(m_map, boards[board][0]);
        m_at.digitalMax[board] = FirstOf(m_map, boards[board][1]);
        m_at.average[board] = FirstOf(m_map, boards[board][2]);
        m_at.current[board] = FirstOf(m_map, boards[board][3]);
    }
}

// An unknown model code counts as not digital.
bool SimStation::IsDigital() const {
    const SimModel* m = FindSimModel(m_model);
    return m && m->digital;
}

void SimStation::RestoreFactoryValues() {
    // What the module keeps moving itself (samples, inputs, status, identity) is not a setting
    // and stays as it is.
    for (const SimBlock& b : m_map) {
        // Read-only and unmapped addresses are left alone.
        if (b.access != kSimReadWrite)
            continue;
        for (int i = 0; i < b.count; ++i) {
            if (b.space == SimSpace::kWord)
                m_words[b.first + i] = b.FactoryValue(i);
            else
                m_coils[b.first + i] = b.FactoryValue(i) != 0 ? 1 : 0;
        }
    }
    // Counted on direct calls too, not only through the reset word.
    ++m_factoryResets;
}

void SimStation::SetStatus(std::uint16_t status) {
    // Without a status block the value is dropped, and Status reads 0.
    if (m_at.status >= 0)
        m_words[m_at.status] = status;
}

std::uint16_t SimStation::Status() const {
    return m_at.status >= 0 ? m_words[m_at.status] : 0;
}

void SimStation::UpdateSamples(long long ms) {
    const double t = static_cast<double>(ms) / 1000.0;
    if (m_at.inputs >= 0) {
        // A walking pattern that moves one input every two seconds.
        const unsigned step = static_cast<unsigned>(ms / 2000) % 16;
        const unsigned pattern = 0x0F0Fu;
        const unsigned rotated = ((pattern << step) | (pattern >> (16 - step))) & 0xFFFF;
        for (int i = 0; i < m_at.inputCount; ++i)
            m_coils[m_at.inputs + i] = (rotated >> (i % 16)) & 1;
    }
    // Samples follow slow sine waves around half of each channel's full-scale value; the
    // current sample wobbles a little around the average. Channels switched off read 0.
    for (int board = 0; board < 2; ++board) {
        // A board is skipped unless all four of its blocks exist.
        if (m_at.mode[board] < 0 || m_at.digitalMax[board] < 0 || m_at.average[board] < 0 ||
            m_at.current[board] < 0)
            continue;
        for (int c = 0; c < 12; ++c) {
            const auto mode = static_cast<std::int16_t>(m_words[m_at.mode[board] + c]);
            const auto max = static_cast<std::int16_t>(m_words[m_at.digitalMax[board] + c]);
            std::int16_t avg = 0;
            std::int16_t cur = 0;
            if (mode != 0) {
                // One period lasts 30 s, shifted 0.5 rad per channel and 1.7 rad for the extension
                // board. With max 32000, avg runs from 8000 (wave -1) to 24000 (wave 1).
                const double wave = std::sin(2 * kPi * t / 30.0 + 0.5 * c + 1.7 * board);
                avg = static_cast<std::int16_t>(max / 2 + max / 4 * wave);
                // The term (ms / 250 + c) % 5 - 2 steps through -2..+2 each quarter second; at
                // 1000 ms, channel 3 gets (4 + 3) % 5 - 2 = 0.
                cur = static_cast<std::int16_t>(avg + (ms / 250 + c) % 5 - 2);
            }
            // Written for switched-off channels too, so both of their words read 0.
            m_words[m_at.average[board] + c] = static_cast<std::uint16_t>(avg);
            m_words[m_at.current[board] + c] = static_cast<std::uint16_t>(cur);
        }
    }
}

// Requires every address in [addr, addr + q) to be inside the space and to hold all bits of need,
// so kSimReadWrite needs both. The bound check comes before indexing: addr 65535 with q 2 fails at
// 65536.
bool SimStation::WordsAllowed(int addr, int q, SimAccess need) const {
    for (int a = addr; a < addr + q; ++a)
        if (a >= kSpace || (m_wordAccess[a] & need) != need)
            return false;
    return true;
}

bool SimStation::CoilsAllowed(int addr, int q, SimAccess need) const {
    for (int a = addr; a < addr + q; ++a)
        if (a >= kSpace || (m_coilAccess[a] & need) != need)
            return false;
    return true;
}

// Only command words inside the written range act. Any value is stored, but only 1 triggers the
// action, and both words then read back 0. The reset is handled before the save.
void SimStation::AfterWordWrite(int addr, int q) {
    const int reset = m_at.factoryReset;
    if (reset >= 0 && addr <= reset && reset < addr + q) {
        if (m_words[reset] == 1)
            RestoreFactoryValues();
        m_words[reset] = 0;
    }
    const int save = m_at.save;
    if (save >= 0 && addr <= save && save < addr + q) {
        if (m_words[save] == 1)
            ++m_saves;
        m_words[save] = 0;
    }
}

std::vector<std::uint8_t> SimStation::Handle(const std::vector<std::uint8_t>& req,
                                             long long msSinceStart) {
    // Too short to hold a function code: no reply at all, an empty vector.
    if (req.size() < 2)
        return {};
    const std::uint8_t fn = req[1];
    // The function is checked before the length, so an unsupported function gets code 1 even in a
    // short request.
    if (fn != 1 && fn != 3 && fn != 15 && fn != 16)
        return Exception(req, 1);
    if (req.size() < 6)
        return Exception(req, 3);
    const int addr = req[2] << 8 | req[3];
    const int q = req[4] << 8 | req[5];
    // Refreshed before any access, so a read sees this moment's values.
    UpdateSamples(msSinceStart);

    std::vector<std::uint8_t> reply(req.begin(), req.begin() + 2);
    switch (fn) {
    case 1: {
        if (q < 1 || q > 2000)
            return Exception(req, 3);
        if (!CoilsAllowed(addr, q, kSimRead))
            return Exception(req, 2);
        // Byte count (q + 7) / 8, e.g. 10 coils give 2 bytes. Coil i sets bit i % 8 of data byte i
        // / 8, and the unused high bits of the last byte stay 0.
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
        if (!WordsAllowed(addr, q, kSimRead))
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
        // The byte count at req[6] must equal n exactly and the data must all be present; for
        // example, 10 coils need req[6] == 2 and at least 9 bytes.
        if (q < 1 || q > 1968 || req.size() < 7 || req[6] != n ||
            req.size() < 7 + static_cast<std::size_t>(n))
            return Exception(req, 3);
        if (!CoilsAllowed(addr, q, kSimReadWrite))
            return Exception(req, 2);
        for (int i = 0; i < q; ++i)
            m_coils[addr + i] = (req[7 + i / 8] >> (i % 8)) & 1;
        break;
    }
    case 16: {
        // req[6] must be 2 * q, e.g. 2 words need 4 and a request of at least 11 bytes.
        if (q < 1 || q > 123 || req.size() < 7 || req[6] != 2 * q ||
            req.size() < 7 + 2 * static_cast<std::size_t>(q))
            return Exception(req, 3);
        // Checked before anything is stored, so a refused write changes no value.
        if (!WordsAllowed(addr, q, kSimReadWrite))
            return Exception(req, 2);
        for (int i = 0; i < q; ++i)
            m_words[addr + i] = static_cast<std::uint16_t>(req[7 + 2 * i] << 8 | req[8 + 2 * i]);
        AfterWordWrite(addr, q);
        break;
    }
    }
    // Write replies echo address and quantity.
    reply.insert(reply.end(), req.begin() + 2, req.begin() + 6);
    // Only functions 15 and 16 reach this point.
    return reply;
}

} // namespace kel
