#pragma once
// The placeholder rules of FormatText written out as a plain reference, to judge its answers:
// "%%" is one "%", "%d" and "%s" take the next value while values remain, everything else
// (another "%" sequence, a lone "%" at the end, a placeholder after the values ran out) stands
// as it is. A value is given here as the text it must print as.

#include <string>
#include <string_view>
#include <vector>

namespace kel::fuzz {

inline std::string ReferenceFormat(std::string_view format, const std::vector<std::string>& values,
                                   std::size_t* used = nullptr) {
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            const char spec = format[i + 1];
            if (spec == '%') {
                out += '%';
                ++i;
                continue;
            }
            if ((spec == 'd' || spec == 's') && next < values.size()) {
                out += values[next++];
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    if (used)
        *used = next;
    return out;
}

} // namespace kel::fuzz
