/*
 * Recognises a Chinese locale name: a case-insensitive "zh" that either ends the name or is
 * followed by a separator.
 */
#include "platform/SystemLanguage.h"

namespace kel {

bool IsChineseLocale(const std::string& name) {
    if (name.size() < 2 || (name[0] != 'z' && name[0] != 'Z') || (name[1] != 'h' && name[1] != 'H'))
        return false;
    return name.size() == 2 || name[2] == '_' || name[2] == '-' || name[2] == '.' || name[2] == '@';
}

} // namespace kel
