// Save and Load of CProjMana: the project file (XML through tinyxml2) and the station images.
//
// The file is UTF-8 without a byte order mark, printed in tinyxml2's indented form, with CR LF
// line ends on every platform so project files are byte-identical wherever they are written.

#include "data/CKelIOData.h"
#include "platform/AtomicFile.h"
#include "project/CProjMana.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace kel {

namespace {

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

bool IsDigital(const CQorDataBase* station) {
    return dynamic_cast<const CKelIOData*>(station) != nullptr;
}

void AddText(XMLDocument& doc, XMLElement* parent, const char* name, const std::string& text) {
    XMLElement* e = doc.NewElement(name);
    e->SetText(text.c_str());
    parent->InsertEndChild(e);
}

void AddUnsigned(XMLDocument& doc, XMLElement* parent, const char* name, std::int32_t value) {
    XMLElement* e = doc.NewElement(name);
    e->SetText(static_cast<unsigned>(value));
    parent->InsertEndChild(e);
}

void AddInt(XMLDocument& doc, XMLElement* parent, const char* name, int value) {
    XMLElement* e = doc.NewElement(name);
    e->SetText(value);
    parent->InsertEndChild(e);
}

std::string WithCrLf(const char* text, std::size_t size) {
    std::string out;
    out.reserve(size + size / 16);
    for (std::size_t i = 0; i < size; ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            out += '\r';
        out += text[i];
    }
    return out;
}

// Prints a carriage return inside a text as a character reference. XML reads a raw CR (alone or
// before LF) as a line feed, so a name holding one would come back changed from every save;
// written as &#13; it comes back as it was.
class CrKeepingPrinter : public tinyxml2::XMLPrinter {
public:
    bool Visit(const tinyxml2::XMLText& text) override {
        const char* value = text.Value();
        if (text.CData() || std::strchr(value, '\r') == nullptr)
            return XMLPrinter::Visit(text);
        const std::string all = value;
        std::size_t from = 0;
        for (;;) {
            const std::size_t cr = all.find('\r', from);
            // PushText also ends the element's opening tag before the first piece.
            PushText(all.substr(from, cr - from).c_str());
            if (cr == std::string::npos)
                return true;
            Write("&#13;");
            from = cr + 1;
        }
    }
};

// The element's text when it has one.
bool TextOf(const XMLElement* parent, const char* name, std::string& out) {
    const XMLElement* e = parent->FirstChildElement(name);
    if (!e || !e->GetText())
        return false;
    out = e->GetText();
    return true;
}

void ReadSerialField(const XMLElement* serial, const char* name, std::int32_t& field) {
    const XMLElement* e = serial->FirstChildElement(name);
    unsigned value = 0;
    if (e && e->QueryUnsignedText(&value) == tinyxml2::XML_SUCCESS)
        field = static_cast<std::int32_t>(value);
}

bool ReadIntChild(const XMLElement* parent, const char* name, int& value) {
    const XMLElement* e = parent->FirstChildElement(name);
    return e && e->QueryIntText(&value) == tinyxml2::XML_SUCCESS;
}

} // namespace

std::string CProjMana::FileText(const std::vector<const structSiteProp*>& sites) const {
    XMLDocument doc;
    doc.InsertEndChild(doc.NewDeclaration("xml version=\"1.0\" encoding=\"UTF-8\""));
    XMLElement* root = doc.NewElement("QorProj");
    doc.InsertEndChild(root);

    XMLElement* project = doc.NewElement("Project");
    root->InsertEndChild(project);
    AddText(doc, project, "Version", m_strVersion);
    AddText(doc, project, "Name", m_strName);
    AddText(doc, project, "Descs", m_strDescs);

    XMLElement* serial = doc.NewElement("Serial");
    root->InsertEndChild(serial);
    AddUnsigned(doc, serial, "Port", m_serial.Port);
    AddUnsigned(doc, serial, "BaudRate", m_serial.BaudRate);
    AddUnsigned(doc, serial, "Parity", m_serial.Parity);
    AddUnsigned(doc, serial, "StopBit", m_serial.StopBit);
    AddUnsigned(doc, serial, "Mode", m_serial.Mode);
    AddUnsigned(doc, serial, "ByteSize", m_serial.ByteSize);

    XMLElement* stations = doc.NewElement("Station");
    root->InsertEndChild(stations);
    for (const structSiteProp* site : sites) {
        const CQorDataBase* station = Station(site->Num);
        XMLElement* e = doc.NewElement("Site");
        stations->InsertEndChild(e);
        AddInt(doc, e, "Num", site->Num);
        AddText(doc, e, "Name", site->Name);
        AddInt(doc, e, "Type", station->m_nModel);
        AddText(doc, e, "ConfigData", site->ConfigData);
        AddText(doc, e, "MonData", site->MonData);
    }

    CrKeepingPrinter printer;
    doc.Print(&printer);
    if (doc.Error())
        return {};
    // CStr() is NUL-terminated and CStrSize() counts the terminator.
    return WithCrLf(printer.CStr(), static_cast<std::size_t>(printer.CStrSize() - 1));
}

std::string CProjMana::Snapshot() const {
    std::vector<const structSiteProp*> sites;
    std::string images;
    for (const auto& site : m_sites) {
        CQorDataBase* station = Station(site.Num);
        if (!station)
            continue;
        sites.push_back(&site);
        const auto image = station->SaveImage();
        images += '\0' + site.ConfigData + '\0';
        images.append(image.begin(), image.end());
    }
    return FileText(sites) + images;
}

bool CProjMana::Save() {
    std::vector<const structSiteProp*> written;
    for (const auto& site : m_sites) {
        CQorDataBase* station = Station(site.Num);
        if (station && WriteStationFile(station, site.ConfigData))
            written.push_back(&site);
    }
    const std::string text = FileText(written);
    if (text.empty() || !WriteFileAtomically(std::filesystem::u8path(m_strFilePath), text))
        return false;
    // A station left out of the file is a change the disk does not hold yet.
    const bool whole = std::all_of(m_sites.begin(), m_sites.end(), [&](const structSiteProp& s) {
        return !Station(s.Num) || std::find(written.begin(), written.end(), &s) != written.end();
    });
    if (whole)
        m_savedState = Snapshot();
    return true;
}

bool CProjMana::Load(std::vector<SkippedSite>* skipped) {
    std::ifstream in(std::filesystem::u8path(m_strFilePath), std::ios::binary);
    if (!in)
        return false;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    if (doc.Parse(bytes.data(), bytes.size()) != tinyxml2::XML_SUCCESS)
        return false;
    const XMLElement* root = doc.FirstChildElement();
    if (!root)
        return false;

    if (const XMLElement* project = root->FirstChildElement("Project")) {
        std::string text;
        if (TextOf(project, "Version", text))
            m_strVersion = text;
        if (TextOf(project, "Name", text))
            m_strName = text;
        if (TextOf(project, "Descs", text))
            m_strDescs = text;
    }

    if (const XMLElement* serial = root->FirstChildElement("Serial")) {
        ReadSerialField(serial, "Port", m_serial.Port);
        ReadSerialField(serial, "BaudRate", m_serial.BaudRate);
        ReadSerialField(serial, "Parity", m_serial.Parity);
        ReadSerialField(serial, "StopBit", m_serial.StopBit);
        ReadSerialField(serial, "Mode", m_serial.Mode);
        ReadSerialField(serial, "ByteSize", m_serial.ByteSize);
    }

    if (const XMLElement* stations = root->FirstChildElement("Station")) {
        for (const XMLElement* c = stations->FirstChildElement(); c; c = c->NextSiblingElement()) {
            structSiteProp site;
            int type = 0;
            auto skip = [&](SkippedSite::Reason reason) {
                if (skipped)
                    skipped->push_back({site.Num, site.Name, site.ConfigData, reason});
            };
            TextOf(c, "Name", site.Name);
            // A candidate without a usable number or type is skipped rather than inheriting the
            // previous candidate's values.
            if (!ReadIntChild(c, "Num", site.Num) || !ReadIntChild(c, "Type", type)) {
                skip(SkippedSite::kNoNumberOrType);
                continue;
            }
            const XMLElement* config = c->FirstChildElement("ConfigData");
            const XMLElement* mon = c->FirstChildElement("MonData");
            if (!config || !mon) {
                skip(SkippedSite::kNoImageName);
                continue;
            }
            site.ConfigData = config->GetText() ? config->GetText() : "";
            site.MonData = mon->GetText() ? mon->GetText() : "";
            // Two candidates with one number would leave the list and the map disagreeing; the
            // first one wins.
            if (m_stations.count(site.Num)) {
                skip(SkippedSite::kDuplicateNumber);
                continue;
            }
            auto station = CreateStationData(static_cast<std::uint16_t>(type));
            if (!station) {
                skip(SkippedSite::kUnknownModel);
                continue;
            }
            if (StationFilePath(site.ConfigData).empty()) {
                skip(SkippedSite::kBadImageName);
                continue;
            }
            if (!ReadStationFile(station.get(), site.ConfigData)) {
                skip(SkippedSite::kImageUnreadable);
                continue;
            }
            if (station->m_nStation != site.Num) {
                skip(SkippedSite::kImageOfOtherSite);
                continue;
            }
            // An image of the other class (a digital image under an analog Type or the reverse),
            // or one naming a model that is none of the four, would be saved back under its own
            // model and lost on the next load: what loads must be what saves and loads again.
            const auto imageClass = CreateStationData(station->m_nModel);
            if (!imageClass) {
                skip(SkippedSite::kImageUnknownModel);
                continue;
            }
            if (IsDigital(imageClass.get()) != IsDigital(station.get())) {
                skip(SkippedSite::kImageOfOtherClass);
                continue;
            }
            m_stations[site.Num] = std::move(station);
            m_sites.push_back(std::move(site));
        }
    }
    m_savedState = Snapshot();
    return true;
}

namespace {

// Each reason's words for the command line and its key in the language files' ExtStrings.
struct SkipWords {
    SkippedSite::Reason reason;
    const char* text;
    const char* key;
};

constexpr SkipWords kSkipWords[] = {
    {SkippedSite::kNoNumberOrType, "Num or Type is not a number", "skip-no-number"},
    {SkippedSite::kNoImageName, "ConfigData or MonData is missing", "skip-no-image-name"},
    {SkippedSite::kDuplicateNumber, "an earlier station has the same number", "skip-duplicate"},
    {SkippedSite::kUnknownModel, "Type is not a known model", "skip-unknown-model"},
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
