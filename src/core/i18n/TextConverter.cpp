/*
 * Converts between UTF-8 and UTF-16 by decoding one code point at a time and encoding it in the
 * other form. The free functions build new strings. The TextConverter singleton wraps them for
 * zero-terminated C strings: it copies each result into one reusable buffer per direction, which
 * grows to fit and never shrinks, and returns a pointer into that buffer.
 */
#include "i18n/TextConverter.h"

#include <cstring>

namespace kel {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Decodes one code point at text[i], advancing i. Malformed input yields U+FFFD and consumes one
// byte, so decoding always makes progress.
char32_t DecodeUtf8(std::string_view text, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    // ASCII bytes stand for themselves, one byte each.
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    std::size_t length;
    char32_t cp;
    char32_t minimum;
    // The lead byte's high bits give the sequence length and its payload bits: 0xE4 is 1110 0100,
    // so the sequence has 3 bytes and the code point starts at 4.
    if ((b0 & 0xE0) == 0xC0) {
        length = 2, cp = b0 & 0x1F, minimum = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3, cp = b0 & 0x0F, minimum = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4, cp = b0 & 0x07, minimum = 0x10000;
    } else {
        ++i;
        return kReplacement;
    }
    // The sequence would run past the end of the text, so it is cut off.
    if (i + length > text.size()) {
        ++i;
        return kReplacement;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        // Only the lead byte is consumed, so the byte that broke the sequence is decoded afresh as
        // the next lead.
        if (!IsContinuation(b)) {
            ++i;
            return kReplacement;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Rejects overlong forms, values past U+10FFFF and encoded surrogates: C0 80 decodes to 0,
    // below the 2-byte minimum 0x80, so it becomes U+FFFD.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return kReplacement;
    }
    i += length;
    return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool Converts(unsigned codePage) {
    return codePage == kCodePageUtf8 || codePage == kCodePageAnsi;
}

} // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    // Each UTF-8 byte gives at most one UTF-16 unit (4 bytes give 2 units), so the input size
    // always suffices.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char32_t cp = DecodeUtf8(text, i);
        // Split into a surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving 0xD800+0x3D =
        // 0xD83D, then 0xDC00+0x200 = 0xDE00.
        if (cp >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    // A BMP unit needs at most 3 bytes and a pair needs 4 for 2 units, so 3 per unit always
    // suffices.
    out.reserve(text.size() * 3);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        // A high surrogate followed directly by a low one combines into one code point above
        // U+FFFF, and both units are consumed.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

TextConverter::TextConverter() : m_narrow(kMinCapacity, '\0'), m_wide(kMinCapacity, u'\0') {}

TextConverter& TextConverter::Instance() {
    // Lives until the process ends, so a conversion late in the shutdown never meets freed
    // buffers.
    static TextConverter converter;
    return converter;
}

const char16_t* TextConverter::ToWide(const char* text, unsigned codePage) {
    if (!text)
        return nullptr;
    const std::u16string wide =
        Converts(codePage) ? Utf8ToUtf16(std::string_view(text)) : std::u16string();
    // One extra unit holds the terminator. Empty input still yields a valid pointer to an empty
    // string.
    if (m_wide.size() < wide.size() + 1)
        m_wide.resize(wide.size() + 1);
    // The result is built in a temporary string first, then copied into the buffer that the
    // returned pointer addresses.
    std::memcpy(m_wide.data(), wide.data(), wide.size() * sizeof(char16_t));
    m_wide[wide.size()] = u'\0';
    return m_wide.data();
}

const char* TextConverter::ToNarrow(const char16_t* text, unsigned codePage) {
    if (!text)
        return nullptr;
    const std::string narrow =
        Converts(codePage) ? Utf16ToUtf8(std::u16string_view(text)) : std::string();
    if (m_narrow.size() < narrow.size() + 1)
        m_narrow.resize(narrow.size() + 1);
    std::memcpy(m_narrow.data(), narrow.data(), narrow.size());
    m_narrow[narrow.size()] = '\0';
    return m_narrow.data();
}

} // namespace kel
