// A language file, as the program finds and uses one: the only file of the Languages folder
// beside the program (named as its own FileName says, when that is a plain name), scanned into
// the catalogue, chosen, loaded (else the built-in file), and then every text query the program
// makes, with each text used as a FormatText format.
//   - loading never ends half done: a document is always there afterwards (the file's or the
//     built-in one), the catalogue's name and file lists stay parallel, and the chosen file is one
//     the catalogue lists;
//   - the localizer answers every query on whatever document it got without crashing, combo-box
//     entries never hold the separator, and every text of a newer feature (ExtStrings) has words,
//     from the file or from the built-in file;
//   - a text used as a format never takes more values than it is given.

#include "FormatReference.h"
#include "FuzzSupport.h"

#include "i18n/FormatText.h"
#include "i18n/LanguageFile.h"
#include "i18n/PieLocalizer.h"
#include "platform/IniUserStore.h"
#include "settings/CAppContext.h"

#include <tinyxml2.h>

#include <algorithm>
#include <string_view>

using kel::fuzz::Require;
using tinyxml2::XMLElement;
namespace fs = std::filesystem;

namespace {

class Dialog : public kel::PieLang::IDialogTarget {
public:
    void SetTitle(const std::string& text) override { CheckText(text); }
    bool HasControl(int) const override { return true; }
    void SetControlText(int, const std::string& text) override { CheckText(text); }
    void SetControlList(int, const std::vector<std::string>& entries) override {
        for (const auto& e : entries) {
            Require(e.find(';') == std::string::npos, "a combo-box entry holds the separator");
            CheckText(e);
        }
    }
    static void CheckText(const std::string& text);
};

class Menu : public kel::PieLang::IMenuTarget {
public:
    void SetEntryText(int position, const std::string& text) override {
        Require(position >= 0, "a menu entry at a negative position");
        Dialog::CheckText(text);
    }
    void SetCommandText(int, const std::string& text) override { Dialog::CheckText(text); }
};

// Every text the program shows may be a format (station numbers, names, messages).
void Dialog::CheckText(const std::string& text) {
    const std::string got = kel::FormatText(text, {17, "Tank 2"});
    std::size_t used = 0;
    Require(got == kel::fuzz::ReferenceFormat(text, {"17", "Tank 2"}, &used),
            "a language text formats other than its placeholders say");
    Require(used <= 2, "a format took more values than it was given");
}

const std::vector<std::string>& BuiltinExtKeys() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> k;
        const auto doc = kel::PieLang::ParseLanguageBytes(kel::PieLang::BuiltinLanguageBytes());
        Require(doc != nullptr, "the built-in language file does not parse");
        const XMLElement* ext = doc->FirstChildElement("XmlLocalization")
                                    ->FirstChildElement("LocalLang")
                                    ->FirstChildElement("ExtStrings");
        for (const XMLElement* e = ext->FirstChildElement(); e; e = e->NextSiblingElement())
            k.push_back(e->Name());
        return k;
    }();
    return keys;
}

void CollectNames(const XMLElement* parent, std::vector<std::string>& names, int depth = 0) {
    if (!parent || depth > 8 || names.size() > 200)
        return;
    for (const XMLElement* e = parent->FirstChildElement(); e; e = e->NextSiblingElement()) {
        names.push_back(e->Name());
        CollectNames(e, names, depth + 1);
    }
}

void CollectIds(const XMLElement* items, std::vector<int>& ids) {
    for (const XMLElement* e = items ? items->FirstChildElement("Item") : nullptr;
         e && ids.size() < 200; e = e->NextSiblingElement("Item"))
        ids.push_back(kel::PieLang::ReadNumber(e->Attribute("ID")));
}

const XMLElement* Path(const tinyxml2::XMLDocument* doc, std::initializer_list<const char*> path) {
    const XMLElement* e = doc->FirstChildElement("XmlLocalization");
    for (const char* name : path)
        e = e ? e->FirstChildElement(name) : nullptr;
    return e;
}

void AskEverything(const tinyxml2::XMLDocument* doc) {
    kel::PieLang::PieLocalizer localizer;
    localizer.Attach(doc);
    Dialog dialog;
    Menu menu;

    std::vector<std::string> sections;
    CollectNames(Path(doc, {"LocalLang", "Dialog"}), sections);
    sections.push_back("NoSuchDialog");
    for (const auto& s : sections) {
        const int found = localizer.ApplyDialog(&dialog, s);
        Require(found == localizer.ApplyDialog(nullptr, s), "a dialog is found only with a target");
        Require(found == 0 || localizer.IsAttached(), "a detached localizer found a dialog");
    }
    Require(localizer.ApplyMainMenu(&menu) == 0 || localizer.IsAttached(),
            "a detached localizer found a menu");
    localizer.ApplySiteMenu(&menu);

    std::vector<int> ids = {0, -1, 32771};
    CollectIds(Path(doc, {"LocalLang", "Menu", "Main", "Commands"}), ids);
    CollectIds(Path(doc, {"LocalLang", "Menu", "Main", "ToolbarTips"}), ids);
    for (int id : ids) {
        Dialog::CheckText(localizer.GetCommandText(id));
        Dialog::CheckText(localizer.GetToolbarTip(id));
    }
    Dialog::CheckText(localizer.GetAppTitle());
    localizer.GetLocaleName();

    for (const char* group : {"TipStrings", "SpeStrings", "ExtStrings"}) {
        std::vector<std::string> keys = {"", "NoSuchKey"};
        CollectNames(Path(doc, {"LocalLang", group}), keys);
        for (const auto& k : keys) {
            Dialog::CheckText(localizer.GetTipString(k));
            Dialog::CheckText(localizer.GetSpeString(k));
            Dialog::CheckText(localizer.GetExtString(k));
        }
    }
    for (const auto& k : BuiltinExtKeys())
        Require(!localizer.GetExtString(k).empty(), "a text of a newer feature is blank");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 16)
        return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const fs::path root = kel::fuzz::FreshFolder("language");
    const fs::path languages = root / "program" / "Languages";
    fs::create_directories(languages);

    // The file goes where its own FileName says, as a translator would put it.
    fs::path file = languages / "Lang.xml";
    kel::fuzz::WriteBytes(file, bytes);
    kel::PieLang::LanguageHeader header;
    const bool hasHeader = kel::PieLang::ReadLanguageHeaderFile(file, header);
    const bool parses = kel::PieLang::ParseLanguageBytes(bytes) != nullptr;
    Require(!hasHeader || parses, "a header was read from a file that does not parse");
    Require((kel::PieLang::LoadLanguageFile(file) != nullptr) == parses,
            "the file and its bytes in memory parse differently");
    if (hasHeader && kel::fuzz::IsScratchFileName(header.fileName) &&
        header.fileName != "Lang.xml") {
        fs::rename(file, languages / header.fileName);
        file = languages / header.fileName;
    }

    kel::CAppContext context(std::make_unique<kel::IniUserStore>(root / "Kelbridge.conf"));
    context.Init({root / "program", root / "installed", "zh_CN"});
    const auto& names = context.GetLanguageNames();
    const auto& files = context.GetLanguageFileNames();
    Require(names.size() == files.size() && !names.empty(),
            "the catalogue's name and file lists are not parallel");
    Require(std::find(files.begin(), files.end(), context.GetCurrentLanguageFile()) != files.end(),
            "the chosen language file is not in the catalogue");
    Require(context.LoadLanguageDocument() == 1 && context.GetLanguageDocument() != nullptr,
            "loading the language left no document");

    AskEverything(context.GetLanguageDocument());
    // The file's own document too, even when the program would not choose it.
    const auto own = kel::PieLang::LoadLanguageFile(file);
    if (own)
        AskEverything(own.get());
    context.Release();
    return 0;
}
