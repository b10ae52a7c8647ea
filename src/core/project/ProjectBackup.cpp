#include "project/ProjectBackup.h"

#include "platform/AtomicFile.h"
#include "project/CProjMana.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

namespace kel {

const char* const kBackupFolderName = "Backup";

namespace {

namespace fs = std::filesystem;

std::string Utf8(const fs::path& p) {
    return p.u8string();
}

bool ReadAll(const fs::path& file, std::string& bytes) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Copies through a write that is flushed to the disk before the generation is put in place.
bool CopyInto(const fs::path& from, const fs::path& to, std::string& error) {
    std::string bytes;
    if (!ReadAll(from, bytes)) {
        error = "cannot read " + Utf8(from);
        return false;
    }
    if (!WriteFileAtomically(to, bytes)) {
        error = "cannot write " + Utf8(to);
        return false;
    }
    return true;
}

std::string Reason(const std::string& what, const fs::path& path, const std::error_code& ec) {
    return what + " " + Utf8(path) + ": " + ec.message();
}

// What an interrupted swap left: a generation half-built is dropped; a previous generation moved
// aside but not yet replaced goes back in its place.
void Tidy(const fs::path& current, const fs::path& building, const fs::path& aside) {
    std::error_code ec;
    fs::remove_all(building, ec);
    if (!fs::exists(aside, ec))
        return;
    if (fs::exists(current, ec))
        fs::remove_all(aside, ec);
    else
        fs::rename(aside, current, ec);
}

} // namespace

BackupResult BackUpProjectFiles(const std::string& projectFile, const std::string& folder) {
    BackupResult result;
    const fs::path file = fs::u8path(projectFile);
    const fs::path base = fs::u8path(folder);
    const fs::path current = base / kBackupFolderName;
    const fs::path building = base / (std::string(kBackupFolderName) + ".new");
    const fs::path aside = base / (std::string(kBackupFolderName) + ".old");
    // Told to people: in the system's own separators (a project folder may come with '/').
    result.folder = Utf8(fs::path(current).make_preferred());

    std::error_code ec;
    if (!fs::exists(file, ec)) {
        if (ec) {
            result.error = Reason("cannot look at", file, ec);
            return result;
        }
        result.outcome = BackupResult::kNothingToKeep;
        return result;
    }

    Tidy(current, building, aside);
    fs::create_directories(building / "config", ec);
    if (ec) {
        result.error = Reason("cannot create", building, ec);
        return result;
    }
    auto fail = [&](const std::string& error) {
        std::error_code ignored;
        fs::remove_all(building, ignored);
        result.error = error;
        return result;
    };

    if (!CopyInto(file, building / file.filename(), result.error))
        return fail(result.error);
    // Every image, not only those the project file names: a save writes the images of the
    // stations in memory, which may be stations the file on disk does not have yet.
    const fs::path config = base / "config";
    if (fs::is_directory(config, ec)) {
        std::vector<fs::path> images;
        for (fs::directory_iterator it(config, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::path& p = it->path();
            std::error_code typeEc;
            if (p.extension() == ".config" && it->is_regular_file(typeEc))
                images.push_back(p);
        }
        if (ec)
            return fail(Reason("cannot list", config, ec));
        for (const fs::path& image : images)
            if (!CopyInto(image, building / "config" / image.filename(), result.error))
                return fail(result.error);
    }

    // The previous generation steps aside only once the new one is whole.
    const bool hadPrevious = fs::exists(current, ec);
    if (hadPrevious) {
        fs::rename(current, aside, ec);
        if (ec)
            return fail(Reason("cannot move aside", current, ec));
    }
    fs::rename(building, current, ec);
    if (ec) {
        const std::string error = Reason("cannot rename", building, ec);
        if (hadPrevious) {
            std::error_code back;
            fs::rename(aside, current, back);
        }
        return fail(error);
    }
    if (hadPrevious)
        fs::remove_all(aside, ec); // a leftover is tidied by the next backup
    result.outcome = BackupResult::kKept;
    result.error.clear();
    return result;
}

BackupResult BackUpProject(const CProjMana& project) {
    return BackUpProjectFiles(project.GetFilePath(), project.GetFolder());
}

SaveOverResult SaveOverWithBackup(CProjMana& project) {
    SaveOverResult result;
    result.backup = BackUpProject(project);
    if (result.backup.outcome == BackupResult::kFailed) {
        result.outcome = SaveOverResult::kBackupFailed;
        return result;
    }
    result.outcome = project.Save() ? SaveOverResult::kSaved : SaveOverResult::kSaveFailed;
    return result;
}

} // namespace kel
