#pragma once
// Replacing a file so that readers see either the old or the new content, never a mix: the bytes
// go to "<file>.tmp" in the same folder, are flushed to the disk, and the temporary file is
// renamed over the target. A failure at any point leaves the target as it was and removes the
// temporary file. A temporary file left by an interrupted earlier write is simply overwritten.

#include <filesystem>
#include <string>

namespace kel {

// Creates missing parent folders. ownerOnly creates the file readable and writable by its owner
// only (POSIX mode 0600; no effect on Windows). Returns false on any failure.
bool WriteFileAtomically(const std::filesystem::path& file, const std::string& bytes,
                         bool ownerOnly = false);

} // namespace kel
