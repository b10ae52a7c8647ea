/*
 * Writes 16-bit words low byte first into a buffer, or reads them back from a byte range, the
 * direction fixed at construction; signed and block forms all pass through the unsigned Word.
 */
#include "data/ImageArchive.h"

namespace kel {

ImageArchive::ImageArchive() : m_storing(true) {}

ImageArchive::ImageArchive(const std::uint8_t* data, std::size_t size)
    : m_storing(false), m_in(data), m_size(data ? size : 0) {}

bool ImageArchive::Word(std::uint16_t& value) {
    if (m_storing) {
        m_out.push_back(static_cast<std::uint8_t>(value & 0xFF));
        m_out.push_back(static_cast<std::uint8_t>(value >> 8));
        return true;
    }
    if (Remaining() < 2)
        return false;
    // Bytes 0x34, 0x12 load as 0x1234.
    value = static_cast<std::uint16_t>(m_in[m_pos] | (m_in[m_pos + 1] << 8));
    m_pos += 2;
    return true;
}

bool ImageArchive::Word(std::int16_t& value) {
    auto raw = static_cast<std::uint16_t>(value);
    // On failure raw is not copied back, so value stays as it was.
    if (!Word(raw))
        return false;
    value = static_cast<std::int16_t>(raw);
    return true;
}

bool ImageArchive::Words(std::uint16_t* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (!Word(values[i])) {
            // A raw block read short consumes the odd byte too, as a byte-wise copy would.
            m_pos = m_size;
            return false;
        }
    }
    return true;
}

bool ImageArchive::Words(std::int16_t* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (!Word(values[i])) {
            m_pos = m_size;
            return false;
        }
    }
    return true;
}

} // namespace kel
