/*
 * Applies a parsed language document to dialogs and menus and looks up its texts. Attach keeps a
 * pointer to the document's XmlLocalization/LocalLang element, so the document must outlive the
 * localizer; lookups walk down from that element with Child and give an empty string when anything
 * is missing. The Apply methods return 1 when their section is found and 0 otherwise, whether or
 * not a target is given. GetExtString falls back to the built-in language for keys the attached
 * file lacks.
 */
#include "i18n/PieLocalizer.h"

#include "i18n/LanguageFile.h"

#include <tinyxml2.h>

#include <memory>
#include <mutex>

namespace kel {
namespace PieLang {

using tinyxml2::XMLElement;

namespace {

// LocalLang Name of the built-in language file.
constexpr const char* kBuiltinLanguageName = "DefaultLanguage";

std::string AttributeText(const XMLElement* element, const char* name) {
    const char* text = element ? element->Attribute(name) : nullptr;
    return text ? std::string(text) : std::string();
}

// Direct children first, then each child's subtree in document order.
const XMLElement* FindSection(const XMLElement* parent, const char* name) {
    // E.g. with Dialog > A > Setup and Dialog > Setup, the direct Setup wins; with only nested
    // ones, the one under the earliest child wins, however deep.
    if (const XMLElement* direct = parent->FirstChildElement(name))
        return direct;
    for (const XMLElement* child = parent->FirstChildElement(); child;
         child = child->NextSiblingElement()) {
        if (const XMLElement* found = FindSection(child, name))
            return found;
    }
    return nullptr;
}

// Renames the commands of one Commands element.
void ApplyCommands(const XMLElement* commands, IMenuTarget* menu) {
    if (!commands || !menu)
        return;
    for (const XMLElement* item = commands->FirstChildElement("Item"); item;
         item = item->NextSiblingElement("Item")) {
        const std::string name = AttributeText(item, "Name");
        // An item without ID reads as command 0 and is still passed to the menu.
        if (!name.empty())
            menu->SetCommandText(ReadNumber(item->Attribute("ID")), name);
    }
}

std::string ItemText(const XMLElement* items, int id) {
    if (!items)
        return {};
    for (const XMLElement* item = items->FirstChildElement("Item"); item;
         item = item->NextSiblingElement("Item")) {
        // The first Item with a matching ID wins; a missing ID reads as 0, so id 0 can match it.
        if (ReadNumber(item->Attribute("ID")) == id)
            return AttributeText(item, "Name");
    }
    return {};
}

} // namespace

void PieLocalizer::Attach(const tinyxml2::XMLDocument* document) {
    // Cleared first, so a null or wrong document leaves nothing attached rather than the previous
    // one.
    m_pLocalLang = nullptr;
    if (!document)
        return;
    const XMLElement* root = document->FirstChildElement("XmlLocalization");
    m_pLocalLang = root ? root->FirstChildElement("LocalLang") : nullptr;
}

const XMLElement* PieLocalizer::Child(const char* path0, const char* path1,
                                      const char* path2) const {
    // Each step takes the first child of that name; a null path1 or path2 ends the walk early.
    const XMLElement* e = m_pLocalLang ? m_pLocalLang->FirstChildElement(path0) : nullptr;
    if (e && path1)
        e = e->FirstChildElement(path1);
    if (e && path2)
        e = e->FirstChildElement(path2);
    return e;
}

int PieLocalizer::ApplyDialog(IDialogTarget* target, const std::string& section) const {
    const XMLElement* dialogs = Child("Dialog");
    if (!dialogs || section.empty())
        return 0;
    const XMLElement* sect = FindSection(dialogs, section.c_str());
    if (!sect)
        return 0;
    // Without a target the call only reports that the section exists.
    if (!target)
        return 1;

    const std::string title = AttributeText(sect, "Title");
    if (!title.empty())
        target->SetTitle(title);

    for (const XMLElement* item = sect->FirstChildElement("Item"); item;
         item = item->NextSiblingElement("Item")) {
        const int id = ReadNumber(item->Attribute("ID"));
        const int type = ReadNumber(item->Attribute("Type"));
        const std::string name = AttributeText(item, "Name");
        // Only types 0 (caption) and 1 (list) are applied, e.g. Type 1 with Name "A;B;" fills a
        // combo with A and B; ID 0, an empty name and controls the dialog lacks are skipped.
        if (type >= 2 || type < 0 || id == 0 || name.empty() || !target->HasControl(id))
            continue;
        if (type == 0)
            target->SetControlText(id, name);
        else
            target->SetControlList(id, SplitEntryList(name));
    }
    return 1;
}

int PieLocalizer::ApplyMainMenu(IMenuTarget* menu) const {
    const XMLElement* entries = Child("Menu", "Main", "Entries");
    if (!entries)
        return 0;
    if (menu) {
        for (const XMLElement* item = entries->FirstChildElement("Item"); item;
             item = item->NextSiblingElement("Item")) {
            const int position = ReadNumber(item->Attribute("ID"));
            const std::string name = AttributeText(item, "Name");
            // Negative positions are skipped; positions beyond the menu are left to SetEntryText
            // to ignore.
            if (!name.empty() && position >= 0)
                menu->SetEntryText(position, name);
        }
    }
    // Reached only when Entries exists, so a file with Commands but no Entries renames no
    // commands.
    ApplyCommands(Child("Menu", "Main", "Commands"), menu);
    return 1;
}

int PieLocalizer::ApplySiteMenu(IMenuTarget* menu) const {
    const XMLElement* site = Child("Menu", "OneSite");
    if (!site)
        return 0;
    ApplyCommands(site->FirstChildElement("Commands"), menu);
    return 1;
}

std::string PieLocalizer::GetAppTitle() const {
    return AttributeText(Child("AppTitle"), "Name");
}

std::string PieLocalizer::GetLocaleName() const {
    if (!m_pLocalLang)
        return std::string();
    if (const char* locale = m_pLocalLang->Attribute("Locale"))
        return locale;
    const char* name = m_pLocalLang->Attribute("Name");
    // Without a Locale attribute only the built-in language, known by its Name, maps to zh_CN; any
    // other file gives an empty locale.
    return name && std::string(name) == kBuiltinLanguageName ? "zh_CN" : std::string();
}

std::string PieLocalizer::GetCommandText(int commandId) const {
    return ItemText(Child("Menu", "Main", "Commands"), commandId);
}

std::string PieLocalizer::GetToolbarTip(int commandId) const {
    return ItemText(Child("Menu", "Main", "ToolbarTips"), commandId);
}

std::string PieLocalizer::ValueOf(const char* group, const std::string& key) const {
    // An empty name would match nothing anyway; tinyxml2 reads a null name as "any element".
    if (key.empty())
        return {};
    const XMLElement* strings = Child(group);
    // Keys are element names under the group; the first such element's Value attribute is the
    // text.
    return AttributeText(strings ? strings->FirstChildElement(key.c_str()) : nullptr, "Value");
}

std::string PieLocalizer::GetTipString(const std::string& key) const {
    return ValueOf("TipStrings", key);
}

std::string PieLocalizer::GetSpeString(const std::string& key) const {
    return ValueOf("SpeStrings", key);
}

std::string PieLocalizer::GetExtString(const std::string& key) const {
    const std::string own = ValueOf("ExtStrings", key);
    // A found text, or an empty key, returns without touching the built-in fallback.
    if (!own.empty() || key.empty())
        return own;
    // Parsed once; the built-in bytes never change while the program runs.
    static const std::unique_ptr<tinyxml2::XMLDocument> builtin =
        ParseLanguageBytes(BuiltinLanguageBytes());
    // Function-local statics build the fallback once, and call_once attaches it once even when
    // several threads ask first.
    static PieLocalizer fallback;
    static std::once_flag attached;
    std::call_once(attached, [] { fallback.Attach(builtin.get()); });
    if (this == &fallback)
        return own;
    // ValueOf, not GetExtString, so the fallback lookup never falls back again.
    return fallback.ValueOf("ExtStrings", key);
}

} // namespace PieLang
} // namespace kel
