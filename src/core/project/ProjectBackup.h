#pragma once
// One generation of a project's files kept before a save replaces them with values read from the
// modules (an upload, the modules' values taken after a compare): a folder "Backup" in the
// project's folder holding the project file and the station images as they were on disk, in the
// project's own layout:
//
//   <folder>/Backup/<name>.kelproj
//   <folder>/Backup/config/<image>.config
//
// To go back, the user copies these files over the project's (with the program closed).
//
// The generation is built in "Backup.new" beside it and only then put in the place of the
// previous one, so a crash or a full disk leaves either the previous generation or the new one
// whole, never a mix. The folders "Backup.new" and "Backup.old" are the swap's own; a later
// backup tidies up what an interrupted one left.

#include <string>

namespace kel {

class CProjMana;

// The folder's name in the project's folder.
extern const char* const kBackupFolderName;

struct BackupResult {
    enum Outcome {
        kKept,          // the files are in the backup folder
        kNothingToKeep, // the project file is not on disk yet (never saved)
        kFailed         // nothing changed on disk but leftovers of the attempt; see error
    };
    Outcome outcome = kFailed;
    std::string folder; // the backup folder (UTF-8 native path)
    std::string error;  // for kFailed: what could not be done, for people
};

// Copies the project file and every station image in config/ (the files whose names end in
// ".config") into the backup folder of the project at `projectFile` whose folder is `folder`.
BackupResult BackUpProjectFiles(const std::string& projectFile, const std::string& folder);
BackupResult BackUpProject(const CProjMana& project);

struct SaveOverResult {
    enum Outcome {
        kSaved,        // backed up (or nothing to keep) and saved
        kBackupFailed, // not saved: the files on disk are as they were
        kSaveFailed    // backed up, but the save failed (the previous files stay intact)
    };
    Outcome outcome = kSaveFailed;
    BackupResult backup;
};

// Backs the project's files up, then saves the project over them. A backup that fails keeps the
// save from happening: the values in memory may be kept by a later save, which the user then
// chooses knowing there is no backup, while the files on disk are the only copy of the
// project's previous values.
SaveOverResult SaveOverWithBackup(CProjMana& project);

} // namespace kel
