/*
 * Asks Windows for the user's default UI language and gives its locale name as narrow text.
 */
#include "platform/SystemLanguage.h"

#include <windows.h>

namespace kel {

std::string SystemUiLanguage() {
    const LANGID language = ::GetUserDefaultUILanguage();
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    // When no locale name can be made, a Chinese language still gives "zh", so IsChineseLocale can
    // match it.
    if (::LCIDToLocaleName(MAKELCID(language, SORT_DEFAULT), name, LOCALE_NAME_MAX_LENGTH, 0) <= 0)
        return PRIMARYLANGID(language) == LANG_CHINESE ? "zh" : std::string();
    std::string text;
    for (const wchar_t* c = name; *c; ++c)
        text += static_cast<char>(*c & 0x7f); // locale names are ASCII ("zh-CN")
    return text;
}

} // namespace kel
