// Save and Load of CProjMana: the project file (XML through tinyxml2) and the station images.
//
// The file is UTF-8 without a byte order mark, printed in tinyxml2's indented form, with CR LF
// line ends on every platform so project files are byte-identical wherever they are written.

#include "data/CKelIOData.h"
#include "platform/AtomicFile.h"
#include "project/CProjMana.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace kel {

namespace {

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

// The root element of every project file.
const char* const kRootName = "QorProj";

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

enum class FieldRead { kAbsent, kRead, kRefused };

// One checked field of `parent`: its value when the program can use it; when it cannot, the
// refusal with the element's place and text.
FieldRead ReadField(const XMLElement* parent, ProjectField field, int& value,
                    ProjectLoadError& error) {
    const XMLElement* e = parent->FirstChildElement(ProjectFieldName(field));
    if (!e)
        return FieldRead::kAbsent;
    const std::string text = e->GetText() ? e->GetText() : "";
    if (ParseProjectField(field, text, value))
        return FieldRead::kRead;
    error.kind = ProjectLoadError::kBadValue;
    error.line = e->GetLineNum();
    error.field = field;
    error.value = PrintableFileText(text);
    error.allowed = AllowedProjectValues(field);
    return FieldRead::kRefused;
}

// The parser's name of its error in words: XML_ERROR_MISMATCHED_ELEMENT gives
// "mismatched element".
std::string ParserWords(const XMLDocument& doc) {
    std::string words = doc.ErrorName();
    const std::string prefix = "XML_ERROR_";
    if (words.rfind(prefix, 0) == 0)
        words.erase(0, prefix.size());
    for (char& c : words)
        c = c == '_' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return words;
}

} // namespace

std::string CProjMana::FileText(const std::vector<const structSiteProp*>& sites) const {
    XMLDocument doc;
    doc.InsertEndChild(doc.NewDeclaration("xml version=\"1.0\" encoding=\"UTF-8\""));
    XMLElement* root = doc.NewElement(kRootName);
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

bool CProjMana::Load(ProjectLoadReport* report) {
    ProjectLoadReport unasked;
    ProjectLoadReport& r = report ? *report : unasked;
    r = ProjectLoadReport();
    ProjectLoadError& error = r.error;
    error.file = std::filesystem::u8path(m_strFilePath).filename().u8string();
    auto refuse = [&](ProjectLoadError::Kind kind, int line, const std::string& value) {
        error.kind = kind;
        error.line = line;
        error.value = value;
        return false;
    };

    std::ifstream in(std::filesystem::u8path(m_strFilePath), std::ios::binary);
    if (!in)
        return refuse(ProjectLoadError::kCannotRead, 0, {});
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return refuse(ProjectLoadError::kCannotRead, 0, {});
    XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    const tinyxml2::XMLError parsed = doc.Parse(bytes.data(), bytes.size());
    if (parsed == tinyxml2::XML_ERROR_EMPTY_DOCUMENT)
        return refuse(ProjectLoadError::kNoElement, 0, {});
    if (parsed != tinyxml2::XML_SUCCESS)
        return refuse(ProjectLoadError::kNotXml, doc.ErrorLineNum(), ParserWords(doc));
    const XMLElement* root = doc.FirstChildElement();
    if (!root)
        return refuse(ProjectLoadError::kNoElement, 0, {});
    // Any other document (a web page, another program's settings) would open as an empty
    // project, and a bridge would go online with it.
    if (std::strcmp(root->Name(), kRootName) != 0)
        return refuse(ProjectLoadError::kNotProject, root->GetLineNum(),
                      PrintableFileText(root->Name()));

    // Everything is read into these first and taken only when the whole file is usable, so a
    // refused file leaves the project as it was.
    std::string version = m_strVersion;
    std::string name = m_strName;
    std::string descs = m_strDescs;
    SerialSettings serial = m_serial;
    std::map<int, std::unique_ptr<CQorDataBase>> stations;
    std::vector<structSiteProp> sites;

    if (const XMLElement* project = root->FirstChildElement("Project")) {
        TextOf(project, "Version", version);
        TextOf(project, "Name", name);
        TextOf(project, "Descs", descs);
    }

    if (const XMLElement* line = root->FirstChildElement("Serial")) {
        // A field left out keeps its default, as it always has; one that is there must be usable
        // (else it is found only when the port opens, as an argument error naming no field).
        const std::pair<ProjectField, std::int32_t*> fields[] = {
            {ProjectField::kPort, &serial.Port},     {ProjectField::kBaudRate, &serial.BaudRate},
            {ProjectField::kParity, &serial.Parity}, {ProjectField::kStopBit, &serial.StopBit},
            {ProjectField::kMode, &serial.Mode},     {ProjectField::kByteSize, &serial.ByteSize},
        };
        for (const auto& [field, member] : fields) {
            int value = 0;
            const FieldRead read = ReadField(line, field, value, error);
            if (read == FieldRead::kRefused)
                return false;
            if (read == FieldRead::kRead)
                *member = value;
        }
    }

    if (const XMLElement* list = root->FirstChildElement("Station")) {
        for (const XMLElement* c = list->FirstChildElement(); c; c = c->NextSiblingElement()) {
            structSiteProp site;
            int type = 0;
            TextOf(c, "Name", site.Name);
            // A station's number and model are the values it is addressed and read by: one that
            // the program cannot use refuses the file like a line setting does.
            for (const auto& [field, value] :
                 {std::pair<ProjectField, int*>{ProjectField::kNum, &site.Num},
                  std::pair<ProjectField, int*>{ProjectField::kType, &type}}) {
                const FieldRead read = ReadField(c, field, *value, error);
                if (read == FieldRead::kAbsent) {
                    error.kind = ProjectLoadError::kMissingValue;
                    error.line = c->GetLineNum();
                    error.field = field;
                    error.allowed = AllowedProjectValues(field);
                }
                if (read != FieldRead::kRead) {
                    // Of a file that does not load, no station was left out or put right.
                    r.skipped.clear();
                    r.notices.clear();
                    return false;
                }
            }
            const int typeLine = c->FirstChildElement("Type")->GetLineNum();
            auto skip = [&](SkippedSite::Reason reason) {
                r.skipped.push_back({site.Num, site.Name, site.ConfigData, reason});
            };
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
            if (stations.count(site.Num)) {
                skip(SkippedSite::kDuplicateNumber);
                continue;
            }
            auto station = CreateStationData(static_cast<std::uint16_t>(type));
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
            // Another model of the same class: the image says what the module was set up as, and
            // the next save writes that model; said now, not found later in a changed file.
            if (station->m_nModel != type)
                r.notices.push_back({ProjectLoadNotice::kTypeDiffersFromImage, site.Num, typeLine,
                                     static_cast<std::uint16_t>(type), station->m_nModel});
            stations[site.Num] = std::move(station);
            sites.push_back(std::move(site));
        }
    }

    m_strVersion = std::move(version);
    m_strName = std::move(name);
    m_strDescs = std::move(descs);
    m_serial = serial;
    m_stations = std::move(stations);
    m_sites = std::move(sites);
    // What Load put right is not in the file yet: the project counts as changed until saved.
    m_savedState = r.notices.empty() ? Snapshot() : std::string();
    return true;
}

} // namespace kel
