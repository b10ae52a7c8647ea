/*
 * Checks the values Load reads from a project file and turns what Load reports into texts for
 * people. One rule table ties each checked field to its element name, its usability test and the
 * language key of its refusal, and every field lookup goes through it. A number is parsed as plain
 * decimal digits first, and only then put to the field's test. A second table gives each skip
 * reason its command-line words and its key. Text taken from the file is trimmed, control
 * characters replaced and length-cut before any message shows it.
 */
#include "project/ProjectLoad.h"

#include "data/CQorDataBase.h"
#include "i18n/FormatText.h"
#include "i18n/PieLocalizer.h"
#include "link/LineLimits.h"

#include <algorithm>

namespace kel {

namespace {

// Each checked field: its element, whether the program can use a value there, and the language
// files' key (ExtStrings) of the text that refuses one.
struct FieldRule {
    ProjectField field;
    const char* name;
    // Receives the already parsed number, which is never negative.
    bool (*usable)(int);
    const char* key;
};

bool IsModelCode(int code) {
    const auto& known = AllModelCodes();
    return std::find(known.begin(), known.end(), code) != known.end();
}

constexpr FieldRule kFieldRules[] = {
    {ProjectField::kPort, "Port", IsLinkPort, "load-bad-port"},
    {ProjectField::kBaudRate, "BaudRate", IsLinkBaudRate, "load-bad-baud"},
    {ProjectField::kParity, "Parity", IsLinkParity, "load-bad-parity"},
    {ProjectField::kStopBit, "StopBit", IsLinkStopBits, "load-bad-stopbit"},
    {ProjectField::kMode, "Mode", IsLinkMode, "load-bad-mode"},
    {ProjectField::kByteSize, "ByteSize", IsLinkDataBits, "load-bad-bytesize"},
    {ProjectField::kNum, "Num", IsStationAddress, "load-bad-num"},
    {ProjectField::kType, "Type", IsModelCode, "load-bad-type"},
};

// Linear search over the table; a field without a row gets Port's rule, so a new ProjectField
// needs its own row or it would be named and refused as Port.
const FieldRule& RuleOf(ProjectField field) {
    for (const FieldRule& rule : kFieldRules)
        if (rule.field == field)
            return rule;
    return kFieldRules[0];
}

// Only these four count; a vertical tab or form feed beside the digits makes the number refused.
bool IsXmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Where the text begins and ends without the XML white space around it.
void TrimXmlSpace(const std::string& text, std::size_t& from, std::size_t& to) {
    from = 0;
    to = text.size();
    while (from < to && IsXmlSpace(text[from]))
        ++from;
    while (to > from && IsXmlSpace(text[to - 1]))
        --to;
}

// A decimal number of at most nine digits, nothing else. No field takes a negative value.
bool ParseWholeNumber(const std::string& text, int& value) {
    std::size_t from = 0;
    std::size_t to = 0;
    TrimXmlSpace(text, from, to);
    if (from == to || to - from > 9)
        return false;
    int n = 0;
    for (std::size_t i = from; i < to; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        n = n * 10 + (text[i] - '0');
    }
    value = n;
    return true;
}

// Range(1, 256) gives "1–256".
std::string Range(int first, int last) {
    return std::to_string(first) + "\xE2\x80\x93" + std::to_string(last); // en dash
}

// Lists every integer from first to last: Codes(0, 2) gives "0, 1, 2".
std::string Codes(int first, int last) {
    std::string text;
    for (int code = first; code <= last; ++code)
        text += (text.empty() ? "" : ", ") + std::to_string(code);
    return text;
}

constexpr std::size_t kMaxShownBytes = 40;

} // namespace

const char* ProjectFieldName(ProjectField field) {
    return RuleOf(field).name;
}

// `value` is written only when both the parse and the field's test pass, so a refusal leaves the
// caller's variable as it was.
bool ParseProjectField(ProjectField field, const std::string& text, int& value) {
    int n = 0;
    if (!ParseWholeNumber(text, n) || !RuleOf(field).usable(n))
        return false;
    value = n;
    return true;
}

// Returns empty for a value outside the enum.
std::string AllowedProjectValues(ProjectField field) {
    switch (field) {
    case ProjectField::kPort:
        return Range(kMinComPort, kMaxComPort);
    case ProjectField::kBaudRate: {
        std::string text;
        for (int rate : kLinkBaudRates)
            text += (text.empty() ? "" : ", ") + std::to_string(rate);
        return text;
    }
    case ProjectField::kParity:
        return Codes(kParityNone, kParityEven);
    case ProjectField::kStopBit:
        return Codes(kStopBitsOne, kStopBitsTwo);
    case ProjectField::kMode:
        return Codes(kLinkModeAscii, kLinkModeRtu);
    case ProjectField::kByteSize:
        return Range(kMinDataBits, kMaxDataBits);
    case ProjectField::kNum:
        return Range(kMinStation, kMaxStation);
    case ProjectField::kType: {
        std::string text;
        for (std::uint16_t code : AllModelCodes())
            text +=
                (text.empty() ? "" : ", ") + std::to_string(code) + " (" + ModelNameOf(code) + ")";
        return text;
    }
    }
    return {};
}

// Trimming comes first, so surrounding whitespace never counts toward the limit.
std::string PrintableFileText(const std::string& text) {
    std::size_t from = 0;
    std::size_t to = 0;
    TrimXmlSpace(text, from, to);
    std::string out;
    for (std::size_t i = from; i < to; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Cut before a character that begins past the limit, never inside one (UTF-8 bytes
        // 10xxxxxx continue a character).
        if (out.size() >= kMaxShownBytes && (c & 0xC0) != 0x80) {
            out += "\xE2\x80\xA6"; // ellipsis
            break;
        }
        // Bytes from 0x80 up pass unchanged; a tab, CR or LF inside the text becomes '?'.
        out += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
    }
    return out;
}

// Each kind passes its own argument list, so the placeholders in its language text must follow
// that order: kBadValue gives file, line, field name, value, allowed.
std::string ProjectLoadErrorText(const ProjectLoadError& e, const PieLang::PieLocalizer& loc) {
    switch (e.kind) {
    case ProjectLoadError::kNone:
        return {};
    case ProjectLoadError::kCannotRead:
        return FormatText(loc.GetExtString("load-cannot-read"), {e.file});
    case ProjectLoadError::kNotXml:
        return FormatText(loc.GetExtString("load-not-xml"), {e.file, e.line, e.value});
    case ProjectLoadError::kNoElement:
        return FormatText(loc.GetExtString("load-no-element"), {e.file});
    case ProjectLoadError::kNotProject:
        return FormatText(loc.GetExtString("load-not-project"), {e.file, e.value});
    case ProjectLoadError::kMissingValue:
        return FormatText(loc.GetExtString("load-missing"),
                          {e.file, e.line, ProjectFieldName(e.field), e.allowed});
    // Bad values take the field's own key from the rule table; missing values all share
    // "load-missing".
    case ProjectLoadError::kBadValue:
        return FormatText(loc.GetExtString(RuleOf(e.field).key),
                          {e.file, e.line, ProjectFieldName(e.field), e.value, e.allowed});
    }
    return {};
}

std::string ProjectLoadNoticeText(const ProjectLoadNotice& n, const PieLang::PieLocalizer& loc) {
    // The notice's kind is not examined; every notice gets this one text.
    return FormatText(loc.GetExtString("load-type-differs"),
                      {n.station, ModelNameOf(n.projectModel), ModelNameOf(n.imageModel)});
}

namespace {

// Each reason's words for the command line and its key in the language files' ExtStrings.
struct SkipWords {
    SkippedSite::Reason reason;
    const char* text;
    const char* key;
};

constexpr SkipWords kSkipWords[] = {
    {SkippedSite::kNoImageName, "ConfigData or MonData is missing", "skip-no-image-name"},
    {SkippedSite::kDuplicateNumber, "an earlier station has the same number", "skip-duplicate"},
    {SkippedSite::kBadImageName, "ConfigData is not a plain file name", "skip-bad-image-name"},
    {SkippedSite::kImageUnreadable, "its image file is missing or unreadable",
     "skip-image-unreadable"},
    {SkippedSite::kImageOfOtherSite, "its image file belongs to another station number",
     "skip-image-other-site"},
    {SkippedSite::kImageOfOtherClass, "its image file is of the other module class",
     "skip-image-other-class"},
    {SkippedSite::kImageUnknownModel, "its image file names a model that is not known",
     "skip-image-unknown-model"},
};

// Returns nullptr for a reason without a row; the two lookups below then fall back to "unusable"
// and "skip-unusable".
const SkipWords* WordsOf(SkippedSite::Reason reason) {
    for (const SkipWords& w : kSkipWords)
        if (w.reason == reason)
            return &w;
    return nullptr;
}

} // namespace

const char* SkippedSiteText(SkippedSite::Reason reason) {
    const SkipWords* w = WordsOf(reason);
    return w ? w->text : "unusable";
}

const char* SkippedSiteKey(SkippedSite::Reason reason) {
    const SkipWords* w = WordsOf(reason);
    return w ? w->key : "skip-unusable";
}

} // namespace kel
