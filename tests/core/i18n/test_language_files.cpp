// The two shipped language files (the built-in default and English) and hostile language files.
#include "core/i18n/FakeTargets.h"
#include "core/i18n/TempFolder.h"
#include "i18n/FormatText.h"
#include "i18n/LanguageFile.h"
#include "i18n/PieLocalizer.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <regex>

using namespace kel;
using namespace kel::PieLang;
using kel::test::FakeDialog;
using kel::test::ReadBytes;
using kel::test::TempFolder;
using tinyxml2::XMLElement;

namespace {

// The shipped DefLang.xml and English.xml are read from this folder.
const std::filesystem::path kLangDir = KEL_LANGUAGE_SOURCE_DIR;

// Each character is handled on its own, so an ampersand already in the text is never escaped
// twice. For example, a"b<c becomes a&quot;b&lt;c. Apostrophes stay as they are, because values
// are written in double quotes.
std::string EscapeAttribute(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The file's layout written out again: one element per line, two blanks per level, CR LF, empty
// elements as <Name a="v" />. A shipped file must equal this byte for byte.
void PrintCanonical(const XMLElement* e, int depth, std::string& out) {
    // Attributes are written in document order, after 2 * depth blanks.
    out += std::string(2 * depth, ' ') + '<' + e->Name();
    for (const tinyxml2::XMLAttribute* a = e->FirstAttribute(); a; a = a->Next())
        out += std::string(" ") + a->Name() + "=\"" + EscapeAttribute(a->Value()) + '"';
    // Text inside an element is never printed, so a shipped file with element text, or with
    // comments, cannot match the reprint.
    if (!e->FirstChildElement()) {
        out += " />\r\n";
        return;
    }
    out += ">\r\n";
    for (const XMLElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement())
        PrintCanonical(c, depth + 1, out);
    out += std::string(2 * depth, ' ') + "</" + e->Name() + ">\r\n";
}

// Collects %d, %s and the two-character sequence backslash-n in order, each followed by a blank.
// For example, From %d to %s\n gives "%d %s \n ".
std::string Placeholders(const std::string& text) {
    std::string found;
    static const std::regex marks(R"(%[ds]|\\n)");
    for (std::sregex_iterator it(text.begin(), text.end(), marks), end; it != end; ++it)
        found += it->str() + ' ';
    return found;
}

// Everything of a language file except its wording: element paths in order, IDs, Types, which
// attributes are present, the number of list entries, and the placeholders of every text.
void Shape(const XMLElement* e, const std::string& path, std::vector<std::string>& out) {
    std::string line = path + '/' + e->Name();
    for (const tinyxml2::XMLAttribute* a = e->FirstAttribute(); a; a = a->Next()) {
        const std::string name = a->Name();
        const std::string value = a->Value();
        // Texts are compared only by their placeholders, so a translation may change its wording
        // but not its placeholders.
        if (name == "Name" || name == "Value" || name == "Title") {
            line += ' ' + name + "[" + Placeholders(value) + "]";
            // Items of Type 1 hold entry lists, so their entry count must also match.
            if (ReadNumber(e->Attribute("Type")) == 1)
                line += "#" + std::to_string(SplitEntryList(value).size());
        } else if (name != "FileName" && path != "/XmlLocalization") {
            line += ' ' + name + '=' + value;
        }
    }
    out.push_back(line);
    for (const XMLElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement())
        Shape(c, line.substr(0, line.find(' ')), out);
}

std::vector<std::string> ShapeOf(const tinyxml2::XMLDocument& doc) {
    std::vector<std::string> shape;
    Shape(doc.RootElement(), "", shape);
    return shape;
}

std::vector<std::string> ChildNames(const XMLElement* e) {
    std::vector<std::string> names;
    // A null element gives no names, so a missing section counts 0 and fails its count check
    // instead of crashing.
    for (const XMLElement* c = e ? e->FirstChildElement() : nullptr; c; c = c->NextSiblingElement())
        names.push_back(c->Name());
    return names;
}

int CountChildren(const XMLElement* e) {
    return static_cast<int>(ChildNames(e).size());
}

} // namespace

TEST(ShippedLanguageFiles, BuiltInCopyIsTheFileByteForByte) {
    const std::string file = ReadBytes(kLangDir / "DefLang.xml");
    ASSERT_FALSE(file.empty());
    // The embedded copy must equal the file, so a change to one without the other fails here.
    EXPECT_EQ(std::string(BuiltinLanguageBytes()), file);
}

TEST(ShippedLanguageFiles, AreUtf8WithCrLfAndTwoBlanksPerLevel) {
    for (const char* name : {"DefLang.xml", "English.xml"}) {
        SCOPED_TRACE(name);
        const std::string bytes = ReadBytes(kLangDir / name);
        const std::string declaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";
        // The declaration must be the first bytes of the file.
        ASSERT_EQ(bytes.compare(0, declaration.size(), declaration), 0); // and so no BOM
        // Every LF needs a CR before it, and every CR needs an LF after it.
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] == '\n') {
                ASSERT_TRUE(i > 0 && bytes[i - 1] == '\r') << "bare LF at byte " << i;
            }
            if (bytes[i] == '\r') {
                ASSERT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == '\n') << "bare CR at " << i;
            }
        }
        auto doc = ParseLanguageBytes(bytes);
        ASSERT_NE(doc, nullptr);
        // Comparing against a reprint of the parsed document catches any deviation in indentation,
        // attribute quoting, self-closing form or the order of lines.
        std::string canonical = declaration;
        PrintCanonical(doc->RootElement(), 0, canonical);
        EXPECT_EQ(bytes, canonical);
    }
}

TEST(ShippedLanguageFiles, DefaultFileHoldsEverySectionInOrder) {
    auto doc = ParseLanguageBytes(BuiltinLanguageBytes());
    ASSERT_NE(doc, nullptr);
    const XMLElement* lang = doc->RootElement()->FirstChildElement("LocalLang");
    ASSERT_NE(lang, nullptr);
    EXPECT_STREQ(doc->RootElement()->Name(), "XmlLocalization");
    EXPECT_STREQ(lang->Attribute("Name"), "DefaultLanguage");
    EXPECT_STREQ(lang->Attribute("FileName"), "DefLang.xml");
    EXPECT_STREQ(lang->Attribute("Version"), "1.0");

    using Names = std::vector<std::string>;
    EXPECT_EQ(ChildNames(lang),
              (Names{"Menu", "Dialog", "AppTitle", "SpeStrings", "TipStrings", "ExtStrings"}));
    const XMLElement* menu = lang->FirstChildElement("Menu");
    EXPECT_EQ(ChildNames(menu), (Names{"Main", "OneSite"}));
    EXPECT_EQ(ChildNames(menu->FirstChildElement("Main")),
              (Names{"Entries", "Commands", "ToolbarTips"}));
    EXPECT_EQ(ChildNames(menu->FirstChildElement("OneSite")), (Names{"Commands"}));
    const XMLElement* dialog = lang->FirstChildElement("Dialog");
    EXPECT_EQ(ChildNames(dialog),
              (Names{"MainDlg", "AboutDlg", "PrefsDlg", "ProjDlg", "SerialDlg", "LockDlg",
                     "UserDlg", "SiteDlg", "BaseConfig", "EthConfig", "ProgDlg"}));
    // tinyxml2 returns null for an absent attribute, so this checks that ProgDlg has no Title.
    EXPECT_EQ(dialog->FirstChildElement("ProgDlg")->Attribute("Title"), nullptr);

    const XMLElement* main = menu->FirstChildElement("Main");
    struct Count {
        const XMLElement* element;
        int items;
    };
    // Only child elements are counted, whatever their names.
    const Count counts[] = {
        {main->FirstChildElement("Entries"), 5},
        {main->FirstChildElement("Commands"), 25},
        {main->FirstChildElement("ToolbarTips"), 5},
        {menu->FirstChildElement("OneSite")->FirstChildElement("Commands"), 6},
        {dialog->FirstChildElement("SerialDlg"), 14},
        {dialog->FirstChildElement("EthConfig"), 15},
        {lang->FirstChildElement("SpeStrings"), 29},
        {lang->FirstChildElement("TipStrings"), 58},
    };
    for (const auto& c : counts)
        EXPECT_EQ(CountChildren(c.element), c.items);

    PieLocalizer loc;
    loc.Attach(doc.get());
    FakeDialog about({1000, 1001});
    loc.ApplyDialog(&about, "AboutDlg");
    EXPECT_EQ(about.texts[1000], "Halvex Kelbridge，版本:");
    EXPECT_NE(about.texts[1001].find("Halvex"), std::string::npos);
}

TEST(ShippedLanguageFiles, EnglishHasTheSameSectionsIdsKeysAndPlaceholders) {
    auto def = ParseLanguageBytes(BuiltinLanguageBytes());
    auto english = LoadLanguageFile(kLangDir / "English.xml");
    ASSERT_NE(def, nullptr);
    ASSERT_NE(english, nullptr);
    const XMLElement* lang = english->RootElement()->FirstChildElement("LocalLang");
    EXPECT_STREQ(lang->Attribute("Name"), "English");
    EXPECT_STREQ(lang->Attribute("FileName"), "English.xml");

    // The sizes are compared first, so the loop below never indexes past the end, and any mismatch
    // is reported at its index.
    const auto expected = ShapeOf(*def);
    const auto actual = ShapeOf(*english);
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(actual[i], expected[i]);

    PieLocalizer loc;
    loc.Attach(english.get());
    EXPECT_EQ(FormatText(loc.GetTipString("tip-input-range"), {0, 100, 10}),
              "Input range: 0 to 100, default: 10.");
}

TEST(HostileLanguageFiles, MalformedFilesAreNotLanguageFiles) {
    TempFolder dir;
    // The cases are empty input, a byte-order mark alone, an unclosed root, a wrong end tag, a
    // duplicate attribute, an embedded NUL, non-UTF-8 bytes, 100000 opening brackets and very deep
    // nesting.
    const std::string cases[] = {
        "",
        "\xEF\xBB\xBF",
        "<XmlLocalization><LocalLang Name=\"X\" FileName=\"x.xml\">", // never closed
        "<XmlLocalization><LocalLang Name=\"X\" FileName=\"x.xml\"/></Wrong>",
        "<XmlLocalization><LocalLang Name=\"X\" FileName=\"x.xml\" Name=\"Y\"/></XmlLocalization>",
        std::string("<XmlLocalization>\0<LocalLang Name=\"X\"/></XmlLocalization>", 57),
        "\xFF\xFE<\0X\0m\0l\0",
        std::string(100000, '<'),
        [] { // nesting far deeper than any language file
            std::string deep;
            for (int i = 0; i < 5000; ++i)
                deep += "<a>";
            return "<XmlLocalization><LocalLang Name=\"X\" FileName=\"x.xml\">" + deep;
        }(),
    };
    // n is raised inside the Write call, so the failure messages number the cases from 1.
    int n = 0;
    for (const auto& bytes : cases) {
        const auto file = dir.Write("bad" + std::to_string(n++) + ".xml", bytes);
        LanguageHeader header;
        EXPECT_FALSE(ReadLanguageHeaderFile(file, header)) << n;
        EXPECT_EQ(LoadLanguageFile(file), nullptr) << n;
    }
    EXPECT_EQ(LoadLanguageFile(dir.Path()), nullptr); // a folder
    EXPECT_EQ(LoadLanguageFile(dir.Path() / "missing.xml"), nullptr);
    // /dev/zero is not a regular file, and reading it to its end would never finish.
    EXPECT_EQ(LoadLanguageFile("/dev/zero"), nullptr); // not a regular file
}

TEST(HostileLanguageFiles, AFiftyMegabyteFileIsReadSafely) {
    TempFolder dir;
    // 50 MiB is 52428800 bytes.
    const std::size_t kTarget = 50u * 1024 * 1024;
    // A placeholder storm for the formatter, a list of a million entries, a huge title and
    // thousands of items: every part large, the whole about 50 MB.
    std::string storm;
    while (storm.size() < 20u * 1024 * 1024)
        storm += "%s%n%d%999999d%x% ";
    std::string list;
    while (list.size() < 10u * 1024 * 1024)
        list += "ab;;";
    std::string items;
    for (int id = 1; items.size() < 8u * 1024 * 1024; ++id)
        items += "<Item ID=\"" + std::to_string(id) + "\" Name=\"n" + std::to_string(id) + "\"/>";
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                      "<XmlLocalization><LocalLang Name=\"" +
                      std::string(1024 * 1024, 'N') +
                      "\" FileName=\"big.xml\"><Dialog><Big Title=\"" +
                      std::string(4u * 1024 * 1024, 'T') + "\"><Item ID=\"1\" Type=\"1\" Name=\"" +
                      list + "\"/>" + items + "</Big></Dialog><TipStrings><storm Value=\"" + storm +
                      "\"/></TipStrings></LocalLang></XmlLocalization>";
    // The rest is trailing white space, which a parser must still read through.
    xml += std::string(kTarget > xml.size() ? kTarget - xml.size() : 0, ' ');
    // The padding goes after the root's end tag, so the file reaches at least kTarget bytes
    // without changing its content.
    ASSERT_GE(xml.size(), kTarget);
    const auto file = dir.Write("big.xml", xml);
    // The string is freed before loading, so at most the loaded document, not a second copy of the
    // text, is held at once.
    xml.clear();
    xml.shrink_to_fit();

    LanguageHeader header;
    ASSERT_TRUE(ReadLanguageHeaderFile(file, header));
    EXPECT_EQ(header.name.size(), 1024u * 1024);
    EXPECT_EQ(header.fileName, "big.xml");

    auto doc = LoadLanguageFile(file);
    ASSERT_NE(doc, nullptr);
    PieLocalizer loc;
    loc.Attach(doc.get());
    FakeDialog dlg({1, 2, 3});
    ASSERT_EQ(loc.ApplyDialog(&dlg, "Big"), 1);
    EXPECT_EQ(dlg.title.size(), 4u * 1024 * 1024);
    // 10 MiB / 4 repetitions * 2 entries = 5242880 entries.
    EXPECT_EQ(dlg.lists[1].size(), 10u * 1024 * 1024 / 4 * 2);
    EXPECT_EQ(dlg.texts[2], "n2");

    const std::string value = loc.GetTipString("storm");
    EXPECT_GE(value.size(), 20u * 1024 * 1024);
    const std::string out = FormatText(value, {"S", 42});
    // Only the first %s and the first %d take the two arguments; the later placeholders have no
    // arguments left and stay as written. So the first 18 bytes become "S%n42%999999d%x% ", 17
    // bytes.
    EXPECT_EQ(out.size(), value.size() - 1); // "%s" -> "S", "%d" -> "42", the rest as is
    EXPECT_EQ(out.compare(0, 16, "S%n42%999999d%x%"), 0);
}
