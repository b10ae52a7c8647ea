/*
 * Lists the settings in which a project station's data object and an uploaded module object
 * differ, naming each row and showing its values with texts from the localizer's BaseConfig and
 * EthConfig sections. CompareStations creates a Comparison, which reads both sections once through
 * SectionTexts. On a model or type mismatch it calls Model alone; otherwise it calls Analog or
 * Digital by the object's dynamic type. Those call the Group, Network and Delay helpers, and each
 * helper appends a row through Note only where the two values differ, so rows come out in call
 * order.
 */
#include "workflow/StationCompare.h"

#include "engine/CommandReport.h"
#include "workflow/StationTexts.h"

#include "data/CKelADData.h"
#include "data/CKelIOData.h"
#include "i18n/FormatText.h"
#include "i18n/LocalizerTargets.h"
#include "i18n/PieLocalizer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <typeinfo>

namespace kel {

namespace {

// Control IDs of the pages' language sections whose texts name the settings and show list values.
enum : int {
    kInputModeList = 1056,  // BaseConfig
    kOutputModeList = 1057, // BaseConfig
    kOnOffList = 1082,      // BaseConfig
    kProtocolLabel = 1061,  // EthConfig from here on
    kProtocolList = 1062,
    kModeLabel = 1063,
    kModeList = 1064,
    kOwnIpLabel = 1065,
    kMaskLabel = 1067,
    kGatewayLabel = 1069,
    kOwnPortLabel = 1071,
    kRemoteIpLabel = 1073,
    kRemotePortLabel = 1075,
    kDelayLabel = 1077,
    kFilterLabel = 1080,
};

// A language section's control texts and lists by control ID, as the page receives them when it
// applies the section (a later item with the same ID wins there too).
class SectionTexts : public PieLang::IDialogTarget {
public:
    // Applying the section into this target fills both maps during construction, so Text and List
    // can be read at once afterwards.
    SectionTexts(const PieLang::PieLocalizer& loc, const char* section) {
        loc.ApplyDialog(this, section);
    }
    void SetTitle(const std::string&) override {}
    // Answering yes for every ID makes the localizer pass every control text and list of the
    // section, not only those of one real page.
    bool HasControl(int) const override { return true; }
    void SetControlText(int id, const std::string& text) override { m_texts[id] = text; }
    void SetControlList(int id, const std::vector<std::string>& entries) override {
        m_lists[id] = entries;
    }

    std::string Text(int id) const {
        auto it = m_texts.find(id);
        return it == m_texts.end() ? std::string() : it->second;
    }
    std::vector<std::string> List(int id) const {
        auto it = m_lists.find(id);
        return it == m_lists.end() ? std::vector<std::string>() : it->second;
    }

private:
    std::map<int, std::string> m_texts;
    std::map<int, std::vector<std::string>> m_lists;
};

// A label as a setting's name: the trailing colon (ASCII or full-width) and blanks dropped.
std::string NameOf(std::string label) {
    static const std::string kWideColon = "\xEF\xBC\x9A"; // U+FF1A
    auto trimBlanks = [&label] {
        while (!label.empty() && (label.back() == ' ' || label.back() == '\t'))
            label.pop_back();
    };
    // Example: "Mode : " loses its trailing blank, then the colon, then the blank before it,
    // giving "Mode"; only one colon is dropped.
    trimBlanks();
    if (!label.empty() && label.back() == ':')
        label.pop_back();
    else if (label.size() >= kWideColon.size() &&
             label.compare(label.size() - kWideColon.size(), kWideColon.size(), kWideColon) == 0)
        label.erase(label.size() - kWideColon.size());
    trimBlanks();
    return label;
}

// Item `index` of a list, or the value itself in decimal when the list has no such item or it is
// empty: the pages show an out-of-range value as some other item, which would make two different
// values read alike here.
std::string ListText(const std::vector<std::string>& list, long index, long value) {
    // Example with the list {"Off", "On"}: index 1 gives "On", while index 5 or -1 gives the value
    // in decimal, as does an item that is an empty string.
    if (index >= 0 && index < static_cast<long>(list.size()) &&
        !list[static_cast<std::size_t>(index)].empty())
        return list[static_cast<std::size_t>(index)];
    return std::to_string(value);
}

std::string ListText(const std::vector<std::string>& list, long value) {
    return ListText(list, value, value);
}

using Address = std::array<std::uint16_t, 4>;

// Reads four consecutive words starting at `first`; the caller passes the index of an address's
// first word.
Address AddressAt(const NetSettings& net, int first) {
    return {net.words[first], net.words[first + 1], net.words[first + 2], net.words[first + 3]};
}

std::string Dotted(const Address& a) {
    return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." +
           std::to_string(a[3]);
}

// Collects the differences of one station pair; both SectionTexts are filled once in the
// constructor, and the localizer must outlive the object because only a reference is kept.
class Comparison {
public:
    Comparison(int station, const PieLang::PieLocalizer& loc)
        : m_station(station), m_loc(loc), m_base(loc, "BaseConfig"), m_eth(loc, "EthConfig") {}

    std::vector<SettingDifference> Take() { return std::move(m_out); }

    // The only row for a model mismatch: channel 0, and each side shows its model name, or its
    // model code in decimal when the name is empty.
    void Model(const CQorDataBase& project, const CQorDataBase& module) {
        auto show = [](const CQorDataBase& d) {
            const std::string name = d.GetModelName();
            return name.empty() ? std::to_string(d.GetModelCode()) : name;
        };
        m_out.push_back(
            {m_station, m_loc.GetExtString("compare-model"), 0, {}, show(project), show(module)});
    }

    void Analog(const CKelADData& p, const CKelADData& m) {
        // The project's channel count, capped at the size of a ChannelGroup's arrays, bounds the
        // loop of every group.
        const int channels = std::min(p.GetChannelCount(), ChannelGroup::kChannels);
        Group(p, m, CKelADData::kMainInputs, "main-input-config", channels);
        // Main inputs are always compared; a kModelAi24 adds its extension inputs and a
        // kModelAio24 its extension outputs, other models neither.
        if (p.m_nModel == kModelAi24)
            Group(p, m, CKelADData::kExtInputs, "ext-input-config", channels);
        else if (p.m_nModel == kModelAio24)
            Group(p, m, CKelADData::kExtOutputs, "ext-output-config", channels);
        Network(p.m_net, m.m_net);
        Delay(p.m_replyDelay, m.m_replyDelay);
    }

    void Digital(const CKelIOData& p, const CKelIOData& m) {
        // The download sends a bit per output: on for any value other than 0.
        const std::string name = NameOf(m_loc.GetSpeString("y-output"));
        const std::vector<std::string> onOff = m_base.List(kOnOffList);
        for (int i = 0; i < CKelIOData::kPoints; ++i) {
            char label[8];
            // Outputs are labelled in octal: i = 8 gives "Y10", with channel 9.
            std::snprintf(label, sizeof label, "Y%o", static_cast<unsigned>(i));
            // They differ when the module would change, but the project's side is its value as
            // the page shows it (a value outside the list as its number, as the page has it).
            const int sent = p.m_yConfig[i] != 0 ? 1 : 0;
            const int held = m.m_yConfig[i] != 0 ? 1 : 0;
            if (sent != held)
                m_out.push_back({m_station, name, i + 1, label, ListText(onOff, p.m_yConfig[i]),
                                 ListText(onOff, held)});
        }
        Network(p.m_net, m.m_net);
        Delay(p.m_replyDelay, m.m_replyDelay);
        // The input filter is named by the network page's label and compared as a plain number.
        Note(NameOf(m_eth.Text(kFilterLabel)), 0, {}, p.m_filter, m.m_filter, Number);
    }

private:
    static std::string Number(long v) { return std::to_string(v); }

    // Both sides must compare with == and convert through `show`; equal values add nothing.
    template <typename T, typename Show>
    void Note(const std::string& setting, int channel, const std::string& label, const T& project,
              const T& module, Show show) {
        if (project == module)
            return;
        m_out.push_back({m_station, setting, channel, label, show(project), show(module)});
    }

    void Group(const CKelADData& p, const CKelADData& m, int group, const char* groupKey,
               int channels) {
        const bool outputs = group == CKelADData::kExtOutputs;
        // Extension inputs are numbered from 13, so ch 0 there becomes channel 13 and label
        // "CH13"; main inputs and outputs start at 1.
        const int first = group == CKelADData::kExtInputs ? 13 : 1;
        const std::string groupName = m_loc.GetSpeString(groupKey);
        const std::string format = m_loc.GetExtString("compare-group-setting");
        auto rowName = [&](const char* key) {
            return FormatText(format, {groupName, NameOf(m_loc.GetSpeString(key))});
        };
        const std::vector<std::string> modes =
            m_base.List(outputs ? kOutputModeList : kInputModeList);
        const ChannelGroup& pg = p.m_group[group];
        const ChannelGroup& mg = m.m_group[group];
        struct Row {
            std::string name;
            const std::int16_t* project;
            const std::int16_t* module;
        };
        const Row rows[] = {
            {rowName("channel-mode"), pg.mode, mg.mode},
            {rowName(outputs ? "output-channel-val" : "sample-avg-count"), pg.avgCount,
             mg.avgCount},
            {rowName("zero-digit-count"), pg.zeroValue, mg.zeroValue},
            {rowName("digital-max"), pg.digitalMax, mg.digitalMax},
        };
        for (const Row& row : rows) {
            // The mode row is found by pointer identity with pg.mode, since only that row is shown
            // as list text.
            const bool modeRow = row.project == pg.mode;
            for (int ch = 0; ch < channels; ++ch) {
                const int channel = first + ch;
                // Widening to long gives Note one value type for both the list lambda and Number.
                const long pv = row.project[ch];
                const long mv = row.module[ch];
                if (modeRow)
                    Note(row.name, channel, "CH" + std::to_string(channel), pv, mv,
                         [&modes](long v) { return ListText(modes, v); });
                else
                    Note(row.name, channel, "CH" + std::to_string(channel), pv, mv, Number);
            }
        }
    }

    void Network(const NetSettings& p, const NetSettings& m) {
        // Word 0: the protocol in the high byte (list items 0 and 1), the communication mode in
        // the low byte (1, 2, 3 for list items 0, 1, 2).
        const std::vector<std::string> protocols = m_eth.List(kProtocolList);
        const std::vector<std::string> modes = m_eth.List(kModeList);
        // Example: 0x0102 splits into protocol 1, shown as protocol list item 1, and mode 2, shown
        // as mode list item 1; a mode of 0 has index -1 and shows "0".
        const long pw = p.words[NetSettings::kMode];
        const long mw = m.words[NetSettings::kMode];
        Note(NameOf(m_eth.Text(kProtocolLabel)), 0, {}, pw >> 8, mw >> 8,
             [&protocols](long v) { return ListText(protocols, v); });
        Note(NameOf(m_eth.Text(kModeLabel)), 0, {}, pw & 0xFF, mw & 0xFF,
             [&modes](long v) { return ListText(modes, v - 1, v); });

        const std::pair<int, int> addresses[] = {
            {kOwnIpLabel, NetSettings::kOwnIp},
            {kMaskLabel, NetSettings::kSubnet},
            {kGatewayLabel, NetSettings::kGateway},
        };
        // Own IP, mask and gateway each compare all four words at once, so one row shows a whole
        // address.
        for (const auto& [labelId, word] : addresses)
            Note(NameOf(m_eth.Text(labelId)), 0, {}, AddressAt(p, word), AddressAt(m, word),
                 Dotted);
        Note(NameOf(m_eth.Text(kOwnPortLabel)), 0, {}, long{p.words[NetSettings::kOwnPort]},
             long{m.words[NetSettings::kOwnPort]}, Number);
        Note(NameOf(m_eth.Text(kRemoteIpLabel)), 0, {}, AddressAt(p, NetSettings::kRemoteIp),
             AddressAt(m, NetSettings::kRemoteIp), Dotted);
        Note(NameOf(m_eth.Text(kRemotePortLabel)), 0, {}, long{p.words[NetSettings::kRemotePort]},
             long{m.words[NetSettings::kRemotePort]}, Number);
    }

    void Delay(std::uint16_t p, std::uint16_t m) {
        Note(NameOf(m_eth.Text(kDelayLabel)), 0, {}, long{p}, long{m}, Number);
    }

    int m_station;
    const PieLang::PieLocalizer& m_loc;
    SectionTexts m_base;
    SectionTexts m_eth;
    std::vector<SettingDifference> m_out;
};

} // namespace

std::vector<SettingDifference> CompareStations(const CQorDataBase& project,
                                               const CQorDataBase& module,
                                               const PieLang::PieLocalizer& loc) {
    Comparison cmp(project.m_nStation, loc);
    // Different model codes or different dynamic types give the single model row; typeid on these
    // references sees the dynamic type because CQorDataBase is polymorphic, as the dynamic_casts
    // require.
    if (project.GetModelCode() != module.GetModelCode() || typeid(project) != typeid(module)) {
        cmp.Model(project, module);
        return cmp.Take();
    }
    // The reference cast of module cannot fail here, as its type equals project's; an object of
    // neither type yields an empty list.
    if (auto* p = dynamic_cast<const CKelADData*>(&project))
        cmp.Analog(*p, dynamic_cast<const CKelADData&>(module));
    else if (auto* p = dynamic_cast<const CKelIOData*>(&project))
        cmp.Digital(*p, dynamic_cast<const CKelIOData&>(module));
    return cmp.Take();
}

SettingDifference ModelDifference(const CQorDataBase& project, const PieLang::PieLocalizer& loc) {
    ModuleIdentity identity;
    identity.model = project.m_moduleModel;
    identity.refused = project.m_identRefused;
    std::string module = ModuleWord(loc, identity);
    // Firmware is appended only when refused is 0, after ModuleWord's text for the model.
    if (identity.refused == 0)
        module += ", " + FirmwareText(project.m_moduleFirmware);
    const std::string name = project.GetModelName();
    return {project.m_nStation,
            loc.GetExtString("compare-model"),
            0,
            {},
            name.empty() ? std::to_string(project.GetModelCode()) : name,
            module};
}

} // namespace kel
