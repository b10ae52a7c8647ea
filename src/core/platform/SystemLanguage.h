#pragma once
// The language the system gives the user's interface, for a fresh install's first choice.

#include <string>

namespace kel {

// A locale name ("zh_CN.UTF-8", "en-US"); empty when the system names none (the C locale).
// POSIX: the first of LANGUAGE, LC_ALL, LC_MESSAGES and LANG that is set, as gettext looks;
// Windows: the user's default user-interface language.
std::string SystemUiLanguage();

// Whether a locale name is a Chinese one ("zh", "zh_CN.UTF-8", "zh-Hant-TW", "zh_TW@x").
bool IsChineseLocale(const std::string& name);

} // namespace kel
