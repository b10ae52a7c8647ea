#pragma once
// A byte archive for the persistent station images: 16-bit words little-endian, back to back, no
// header. One object either stores (appends to its buffer) or loads (reads from a byte range).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kel {

class ImageArchive {
public:
    // A storing archive with an empty buffer.
    ImageArchive();
    // A loading archive over size bytes at data; the bytes must outlive the archive.
    ImageArchive(const std::uint8_t* data, std::size_t size);

    bool IsStoring() const { return m_storing; }
    bool IsLoading() const { return !m_storing; }

    // Store or load one word, depending on the direction. Loading fails (returns false, value
    // untouched) when fewer than two bytes remain.
    bool Word(std::uint16_t& value);
    bool Word(std::int16_t& value);

    // Store or load a raw block of count words. A short block on load fills what it can, leaves
    // the remaining words as they were and returns false.
    bool Words(std::uint16_t* values, std::size_t count);
    bool Words(std::int16_t* values, std::size_t count);

    const std::vector<std::uint8_t>& Bytes() const { return m_out; }
    std::size_t Remaining() const { return m_size - m_pos; }

private:
    bool m_storing;
    std::vector<std::uint8_t> m_out;
    const std::uint8_t* m_in = nullptr;
    std::size_t m_size = 0;
    std::size_t m_pos = 0;
};

} // namespace kel
