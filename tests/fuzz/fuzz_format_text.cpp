// FormatText with any format text and up to four values. The input is the format, then the
// values, separated by NUL bytes: "station %d: %s\0" "12\0" "Tank". Values at odd places are
// passed as numbers (the value's text read as a decimal integer), the others as texts.
//   - the result is what the placeholder rules give: every "%d"/"%s" takes the next value while
//     values remain, "%%" is one "%", everything else stands as it is;
//   - no format takes more values than it is given (with the values at the end of an exactly
//     sized array, ASan sees any read beyond them).

#include "FormatReference.h"
#include "FuzzSupport.h"

#include "i18n/FormatText.h"

#include <string_view>

using kel::fuzz::Require;

namespace {

long long NumberOf(std::string_view text) {
    long long value = 0;
    bool negative = false;
    std::size_t i = 0;
    if (i < text.size() && text[i] == '-') {
        negative = true;
        ++i;
    }
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && value < 100000000000000LL; ++i)
        value = value * 10 + (text[i] - '0');
    return negative ? -value : value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 16)
        return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t nul = input.find('\0'); nul != std::string_view::npos && parts.size() < 4;
         nul = input.find('\0', start)) {
        parts.push_back(input.substr(start, nul - start));
        start = nul + 1;
    }
    parts.push_back(input.substr(start));
    const std::string_view format = parts.front();
    const std::vector<std::string_view> raw(parts.begin() + 1, parts.end());

    std::vector<std::string> printed;
    for (std::size_t i = 0; i < raw.size(); ++i)
        printed.push_back(i % 2 == 1 ? std::to_string(NumberOf(raw[i])) : std::string(raw[i]));
    const auto n = [&](std::size_t i) { return NumberOf(raw[i]); };

    std::string got;
    switch (raw.size()) {
    case 0:
        got = kel::FormatText(format, {});
        break;
    case 1:
        got = kel::FormatText(format, {raw[0]});
        break;
    case 2:
        got = kel::FormatText(format, {raw[0], n(1)});
        break;
    case 3:
        got = kel::FormatText(format, {raw[0], n(1), raw[2]});
        break;
    default:
        got = kel::FormatText(format, {raw[0], n(1), raw[2], n(3)});
        break;
    }
    std::size_t used = 0;
    const std::string expected = kel::fuzz::ReferenceFormat(format, printed, &used);
    Require(got == expected, "FormatText differs from the placeholder rules");
    Require(used <= raw.size(), "a format took more values than it was given");
    return 0;
}
