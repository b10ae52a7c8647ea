/*
 * Converts the stored UTF-8 value to and from UTF-16 through the shared conversion functions.
 */
#include "i18n/xCString.h"

#include "i18n/TextConverter.h"

namespace kel {
namespace PieXmls {

void xCString::SetWide(std::u16string_view wide) {
    m_strValue = Utf16ToUtf8(wide);
}

std::u16string xCString::GetWide() const {
    return Utf8ToUtf16(m_strValue);
}

} // namespace PieXmls
} // namespace kel
