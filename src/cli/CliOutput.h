#pragma once
// --output FILE: a command's records into a file instead of standard output. A CSV file begins
// with the UTF-8 byte-order mark, since spreadsheet programs on a Chinese Windows read one
// without it in the ANSI code page; standard output never gets the mark (a pipe's reader does
// not expect it).

#include <fstream>
#include <string>

namespace kel {

// Opens (replacing) the file; false with the system's reason.
bool OpenOutputFile(const std::string& path, bool csv, std::ofstream& file, std::string& error);

// After the run: false with a reason when what was written did not all reach the file.
bool CloseOutputFile(std::ofstream& file, std::string& error);

} // namespace kel
