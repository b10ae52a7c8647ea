#pragma once
// Filling the placeholders of a language text. Language files come from outside the program, so a
// text is never used as a printf format: "%d" and "%s" take the given values in order, each
// printed by its own type (a number in decimal, a text as it is); "%%" prints one "%"; every
// other "%" sequence ("%n", "%5d", "%x", a lone "%" at the end) and any placeholder left over
// when the values run out are printed literally. Surplus values are ignored.
//
//   FormatText("下载站点%d配置完成", {station})  ->  "下载站点3配置完成"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

namespace kel {

class FormatArg {
public:
    // Any integer except char and bool, which would print as numbers by surprise.
    template <typename T,
              typename std::enable_if<std::is_integral<T>::value && !std::is_same<T, bool>::value &&
                                          !std::is_same<T, char>::value,
                                      int>::type = 0>
    FormatArg(T value) {
        if (std::is_signed<T>::value) {
            m_kind = Kind::Signed;
            m_signed = static_cast<long long>(value);
        } else {
            m_kind = Kind::Unsigned;
            m_unsigned = static_cast<unsigned long long>(value);
        }
    }
    FormatArg(const char* text) : m_text(text ? text : "") {}
    FormatArg(const std::string& text) : m_text(text) {}
    FormatArg(std::string_view text) : m_text(text) {}

    void AppendTo(std::string& out) const;

private:
    enum class Kind { Text, Signed, Unsigned };
    Kind m_kind = Kind::Text;
    long long m_signed = 0;
    unsigned long long m_unsigned = 0;
    std::string_view m_text; // the caller's text; lives as long as the FormatText call
};

std::string FormatText(std::string_view format, std::initializer_list<FormatArg> args);

} // namespace kel
