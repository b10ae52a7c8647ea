#pragma once
// Base64 (RFC 4648 alphabet, "=" padding, no line breaks) between bytes and text.
//
// The coder owns two buffers, the byte side and the text side; every operation fills both and the
// caller reads the side it wants. Each side is followed by at least one zero byte, so GetData()
// and GetText() can be read as NUL-terminated strings. A buffer grows in 4096-byte blocks to
// (n / 4096 + 1) * 4096 bytes and is zero-filled before each use.
//
// One instance belongs to one thread.

#include <cstdint>
#include <vector>

namespace kel {

class CBase64Coder {
public:
    CBase64Coder() = default;
    virtual ~CBase64Coder() = default;
    CBase64Coder(const CBase64Coder&) = delete;
    CBase64Coder& operator=(const CBase64Coder&) = delete;

    // Encode the string without its terminator; a null pointer does nothing.
    virtual void EncodeString(const char* text);
    virtual void Encode(const std::uint8_t* data, unsigned count);
    // Decode the string without its terminator; a null pointer does nothing and returns false.
    virtual bool DecodeString(const char* text);
    // Text side = the input without white space (bytes 7-13 and 32); byte side = the decoded
    // bytes. A character with its top bit set reads like the same character without it.
    // Returns false, with an empty byte side, when the input holds a character outside the
    // alphabet or a "=" anywhere but in the last two places of the final group.
    virtual bool Decode(const char* text, unsigned count);

    virtual const std::uint8_t* GetData() const;
    virtual const char* GetText() const;
    virtual unsigned GetDataLength() const { return m_dataLength; }
    virtual unsigned GetTextLength() const { return m_textLength; }

    unsigned GetDataCapacity() const { return static_cast<unsigned>(m_data.size()); }
    unsigned GetTextCapacity() const { return static_cast<unsigned>(m_text.size()); }

private:
    static void Prepare(std::vector<std::uint8_t>& side, unsigned needed);
    static bool IsWhiteSpace(std::uint8_t c) { return (c >= 7 && c <= 13) || c == 32; }

    std::vector<std::uint8_t> m_data; // byte side
    std::vector<std::uint8_t> m_text; // text side (8-bit characters)
    unsigned m_dataLength = 0;
    unsigned m_textLength = 0;
};

} // namespace kel
