#pragma once
// What CProjMana::Load made of a project file besides the project: why it refused the file, which
// stations it left out, and what it told about. A project file is outside input (a hand edit,
// another program's file, any document picked by mistake), so Load checks every value it takes
// against what the program can use and names the place of the first one it cannot use; the desktop
// program, the command line and the bridge all show the same texts, looked up here in the language
// files.

#include <cstdint>
#include <string>
#include <vector>

namespace kel {

namespace PieLang {
class PieLocalizer;
}

// The fields Load checks, each with what the program can use (the link's line limits and the
// four models, one definition with the link and the dialogs).
enum class ProjectField { kPort, kBaudRate, kParity, kStopBit, kMode, kByteSize, kNum, kType };

// Why a project file was refused. A refused file loads nothing: the project stays as it was.
struct ProjectLoadError {
    enum Kind {
        kNone,         // the file loaded
        kCannotRead,   // it cannot be opened or read
        kNotXml,       // it does not parse; `value` holds the parser's words, `line` its line
        kNoElement,    // it parses but holds no element
        kNotProject,   // its root element is not a project's; `value` holds the root's name
        kBadValue,     // `field` holds `value`, which is none of `allowed`
        kMissingValue, // a station has no `field` (Num or Type); `line` is the station's
    };
    Kind kind = kNone;
    std::string file; // the project file's name without its folder, as the texts name it
    int line = 0;     // line in the file, 1 for the first; 0 where there is none
    ProjectField field = ProjectField::kPort; // kBadValue, kMissingValue: which element
    std::string value;   // its text as found, made printable and cut to a readable length
    std::string allowed; // what the program can use there: "1–256", "1200, 2400, ...", "0, 1, 2"

    explicit operator bool() const { return kind != kNone; }
};

// A station of the project file that Load left out, and why. The project still loads.
struct SkippedSite {
    enum Reason {
        kNoImageName,       // ConfigData or MonData is missing
        kDuplicateNumber,   // an earlier station has the number
        kBadImageName,      // ConfigData is not a plain file name
        kImageUnreadable,   // the image file is missing, short or unreadable
        kImageOfOtherSite,  // the image belongs to another station number
        kImageOfOtherClass, // a digital image under an analog Type, or the reverse
        kImageUnknownModel  // the image names a model that is none of the four
    };
    int num = 0;
    std::string name;
    std::string configData;
    Reason reason = kImageUnreadable;
};

// Something Load put right and tells: the project in memory then differs from the file, and
// counts as changed until it is saved.
struct ProjectLoadNotice {
    enum Kind {
        // The station's Type names another model of the same class than its image holds: the
        // image's model is used (it is what the module was set up as).
        kTypeDiffersFromImage,
    };
    Kind kind = kTypeDiffersFromImage;
    int station = 0;
    int line = 0;                   // the Type element's line
    std::uint16_t projectModel = 0; // what the file's Type says
    std::uint16_t imageModel = 0;   // what the image holds, and what is used
};

struct ProjectLoadReport {
    ProjectLoadError error; // kind kNone when the file loaded
    std::vector<SkippedSite> skipped;
    std::vector<ProjectLoadNotice> notices;
};

// The element's name: "Port", ..., "Num", "Type".
const char* ProjectFieldName(ProjectField field);
// The value of an element's text when it is one the program can use there: a decimal number,
// with nothing beside its digits but whitespace around them.
bool ParseProjectField(ProjectField field, const std::string& text, int& value);
// What the program can use there, for people: "1–256", "1200, 2400, ...", "100 (KX-DIO32), ...".
std::string AllowedProjectValues(ProjectField field);
// A text from the file made fit for a message: without the whitespace around it, control
// characters shown as '?', and cut (at a character boundary) after a few dozen bytes.
std::string PrintableFileText(const std::string& text);

// For people, in the language of `loc`:
// "line.kelproj, line 9: Port 'COM5' is not a COM number (1–256)",
// "page.kelproj is not a Kelbridge project (its root element is <html>)".
std::string ProjectLoadErrorText(const ProjectLoadError& error, const PieLang::PieLocalizer& loc);
// "station 3: the project says KX-AI24, its image holds KX-AI12; the image is used".
std::string ProjectLoadNoticeText(const ProjectLoadNotice& notice,
                                  const PieLang::PieLocalizer& loc);

// For people: "ConfigData is not a plain file name" (the command line's words, in English).
const char* SkippedSiteText(SkippedSite::Reason reason);
// The language files' key (ExtStrings) of the same reason.
const char* SkippedSiteKey(SkippedSite::Reason reason);

} // namespace kel
