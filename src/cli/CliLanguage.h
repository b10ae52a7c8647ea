#pragma once
// The language of a kelbridge-cli run: the file --lang names, else the one the system's
// user-interface language starts in, as the desktop program's first start chooses
// (StartLanguage.h), from the Languages folder beside the program or installed with it.

#include <memory>
#include <ostream>
#include <string>

namespace tinyxml2 {
class XMLDocument;
}

namespace kel {

// The run's language document. False, with the reason on err, when --lang (langFile) names no
// readable language file. When the system's language wants English.xml and it cannot be used,
// err gets one line and the built-in texts are used.
bool OpenCliLanguage(const std::string& langFile, std::unique_ptr<tinyxml2::XMLDocument>& document,
                     std::ostream& err);

} // namespace kel
