#include "i18n/LanguageFile.h"

#include <cstddef>

namespace kel {

// Defined in the source generated from resources/lang/DefLang.xml.
extern const unsigned char kDefLangXml[];
extern const std::size_t kDefLangXmlSize;

namespace PieLang {

std::string_view BuiltinLanguageBytes() {
    return std::string_view(reinterpret_cast<const char*>(kDefLangXml), kDefLangXmlSize);
}

} // namespace PieLang
} // namespace kel
