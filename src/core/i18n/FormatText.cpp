/*
 * Fills %d and %s placeholders from an argument list in one left-to-right pass, with FormatArg
 * printing each value by its kind.
 */
#include "i18n/FormatText.h"

namespace kel {

void FormatArg::AppendTo(std::string& out) const {
    switch (m_kind) {
    case Kind::Signed:
        out += std::to_string(m_signed);
        break;
    case Kind::Unsigned:
        out += std::to_string(m_unsigned);
        break;
    case Kind::Text:
        out.append(m_text.data(), m_text.size());
        break;
    }
}

std::string FormatText(std::string_view format, std::initializer_list<FormatArg> args) {
    std::string out;
    // Room for the format plus a few digits, so the string rarely has to grow.
    out.reserve(format.size() + 16);
    auto next = args.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        // A "%" as the last character has no spec after it and is copied as it is.
        if (c != '%' || i + 1 == format.size()) {
            out += c;
            continue;
        }
        const char spec = format[i + 1];
        if (spec == '%') {
            out += '%';
            ++i;
        } else if ((spec == 'd' || spec == 's') && next != args.end()) {
            (next++)->AppendTo(out);
            // Skips the spec letter; e.g. "%d%%" with {3} gives "3%".
            ++i;
        } else {
            // Not ours to interpret: the "%" stands as it is and the rest follows as plain text.
            out += c;
        }
    }
    return out;
}

} // namespace kel
