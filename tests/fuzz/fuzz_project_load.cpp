// A project folder: the .kelproj file and its station images, from one input. The input is the
// project file, then any number of images, each introduced by a line of its own:
//
//   <project file bytes>
//   \n--- image NAME\n<bytes of config/NAME.config>
//   \n--- image NAME\n<...>
//
// NAME is a plain name (letters, digits, '_', '-', '.'); a section with another name is left out.
// The folder is the scratch folder's "project/", emptied for every input.
//   - a project that loads has line settings the link accepts and one data object per station,
//     numbered 1 to 31, of a known model, whose image says the station's number;
//   - a project that does not load says why, and keeps nothing of the file;
//   - saved and loaded again, it gives the same stations (numbers, models, names, image names,
//     images) in the same order, the same serial settings and project texts, and skips nothing.

#include "FuzzSupport.h"

#include "data/CQorDataBase.h"
#include "engine/LinkCalls.h"
#include "link/LineLimits.h"
#include "project/CProjMana.h"

#include <algorithm>
#include <string_view>

using kel::fuzz::Require;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kImageMark = "\n--- image ";

struct StationShot {
    int num;
    std::string name, configData, monData;
    std::uint16_t model, station;
    std::vector<std::uint8_t> image;
    bool operator==(const StationShot& o) const {
        return num == o.num && name == o.name && configData == o.configData &&
               monData == o.monData && model == o.model && station == o.station && image == o.image;
    }
};

struct ProjectShot {
    std::string version, name, descs;
    kel::SerialSettings serial;
    std::vector<StationShot> stations;
    bool operator==(const ProjectShot& o) const {
        const auto& a = serial;
        const auto& b = o.serial;
        return version == o.version && name == o.name && descs == o.descs && a.Port == b.Port &&
               a.BaudRate == b.BaudRate && a.Parity == b.Parity && a.StopBit == b.StopBit &&
               a.Mode == b.Mode && a.ByteSize == b.ByteSize && stations == o.stations;
    }
};

ProjectShot Shoot(kel::CProjMana& project) {
    ProjectShot shot{
        project.GetVersion(), project.GetName(), project.GetDescription(), project.Serial(), {}};
    Require(project.Sites().size() == project.Stations().size(),
            "a loaded project's site list and data objects disagree");
    const kel::SerialSettings& s = project.Serial();
    Require(kel::IsLinkPort(s.Port) && kel::IsLinkBaudRate(s.BaudRate) &&
                kel::IsLinkParity(s.Parity) && kel::IsLinkStopBits(s.StopBit) &&
                kel::IsLinkMode(s.Mode) && kel::IsLinkDataBits(s.ByteSize),
            "a loaded project has line settings the link refuses");
    const auto& known = kel::AllModelCodes();
    for (const auto& site : project.Sites()) {
        kel::CQorDataBase* station = project.Station(site.Num);
        Require(station != nullptr, "a loaded site has no data object");
        Require(station->m_nStation == site.Num, "a loaded image says another station number");
        Require(kel::IsStationAddress(site.Num), "a loaded station has no station address");
        Require(std::find(known.begin(), known.end(), station->m_nModel) != known.end(),
                "a loaded station is of no known model");
        shot.stations.push_back({site.Num, site.Name, site.ConfigData, site.MonData,
                                 station->m_nModel, station->m_nStation, station->SaveImage()});
    }
    return shot;
}

// Writes the project file and the images of the input into folder; returns the project file.
fs::path Unpack(std::string_view input, const fs::path& folder) {
    const fs::path config = folder / "config";
    fs::create_directories(config);
    std::size_t mark = input.find(kImageMark);
    const fs::path file = folder / "line.kelproj";
    kel::fuzz::WriteBytes(file, input.substr(0, mark));
    while (mark != std::string_view::npos) {
        const std::size_t nameStart = mark + kImageMark.size();
        const std::size_t nameEnd = input.find('\n', nameStart);
        if (nameEnd == std::string_view::npos)
            break;
        const std::size_t next = input.find(kImageMark, nameEnd);
        const std::string_view name = input.substr(nameStart, nameEnd - nameStart);
        const std::string_view image =
            input.substr(nameEnd + 1, next == std::string_view::npos ? next : next - nameEnd - 1);
        if (kel::fuzz::IsScratchFileName(name))
            kel::fuzz::WriteBytes(config / (std::string(name) + ".config"), image);
        mark = next;
    }
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 16)
        return 0;
    static kel::NullLinkCalls link;
    const fs::path folder = kel::fuzz::FreshFolder("project");
    const fs::path file =
        Unpack(std::string_view(reinterpret_cast<const char*>(data), size), folder);

    ProjectShot first;
    {
        kel::CProjMana project(nullptr, link);
        project.Init(file.string(), "", "");
        kel::ProjectLoadReport report;
        if (!project.Load(&report)) {
            Require(bool(report.error), "a refused project does not say why");
            const kel::SerialSettings defaults;
            const kel::SerialSettings& s = project.Serial();
            Require(project.Sites().empty() && project.Stations().empty() &&
                        project.GetName() == "line" && project.GetVersion() == "1.0" &&
                        s.Port == defaults.Port && s.BaudRate == defaults.BaudRate &&
                        s.Parity == defaults.Parity && s.StopBit == defaults.StopBit &&
                        s.Mode == defaults.Mode && s.ByteSize == defaults.ByteSize,
                    "a refused project keeps part of the file");
            return 0;
        }
        first = Shoot(project);
        Require(project.Save(), "a loaded project cannot be saved");
    }
    kel::CProjMana project(nullptr, link);
    project.Init(file.string(), "", "");
    kel::ProjectLoadReport report;
    Require(project.Load(&report), "a saved project does not load");
    Require(report.skipped.empty(), "a saved project skips stations when loaded again");
    Require(report.notices.empty(), "a saved project has something to tell when loaded again");
    Require(Shoot(project) == first, "save and load gives other stations or settings");
    return 0;
}
