#pragma once
// Text conversion between UTF-16 (the form the dialogs and the project records speak) and
// multibyte text (UTF-8, the form of language files, project files and the core's strings).
//
// Utf8ToUtf16 and Utf16ToUtf8 return new strings and may be called from any thread. Bytes that are
// not well-formed UTF-8 (stray continuation bytes, overlong forms, encoded surrogates, values above
// U+10FFFF, cut-off sequences) and unpaired surrogates each become U+FFFD, so a damaged file
// converts to something visible instead of being dropped.
//
// TextConverter is the one process-wide converter with reusable buffers. Its results point into
// those buffers and stay valid only until the next conversion in the same direction: copy them at
// once. It belongs to the user-interface thread.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kel {

// Code pages, numbered as Windows numbers them. On this platform the ANSI code page is UTF-8.
enum : unsigned {
    kCodePageAnsi = 0,
    kCodePageUtf8 = 65001,
};

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// The byte-order mark that begins the CSV files the program writes: spreadsheet programs on a
// Chinese Windows read a file without it in the system's ANSI code page, which garbles every
// Chinese text. Standard output never gets it (a pipe's reader does not expect it).
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

class TextConverter {
public:
    // Buffers start with this many units and only ever grow.
    static constexpr std::size_t kMinCapacity = 1024;

    static TextConverter& Instance();

    // Null input gives null; empty input, or a code page this platform does not convert, gives an
    // empty string.
    const char16_t* ToWide(const char* text, unsigned codePage);
    const char* ToNarrow(const char16_t* text, unsigned codePage);

    std::size_t WideCapacity() const { return m_wide.size(); }
    std::size_t NarrowCapacity() const { return m_narrow.size(); }

    TextConverter(const TextConverter&) = delete;
    TextConverter& operator=(const TextConverter&) = delete;

private:
    TextConverter();

    std::vector<char> m_narrow;
    std::vector<char16_t> m_wide;
};

} // namespace kel
