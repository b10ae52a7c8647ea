/*
 * Keeps a small text file listing the stations whose discovery went to one broker, discovery
 * prefix and topic prefix, named by a hash of those three. Load accepts the file only when its
 * four head lines match this record exactly and every later line is a well-formed station line;
 * otherwise it returns nothing. Save writes the head and the sorted, deduplicated stations by
 * replacing the file atomically. A default-constructed record has no file: Load then returns
 * nothing and Save reports success.
 */
#include "publish/DiscoveryRecord.h"

#include "platform/AtomicFile.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace kel {

namespace {

const char* const kHeading = "# Kelbridge: stations whose Home Assistant discovery was published";

// FNV-1a: only a short, stable file name for the key, which the file repeats in full.
std::uint64_t Fnv1a(const std::string& text) {
    // These are the 64-bit FNV-1a offset basis and prime. The hash only names the file; a
    // collision is caught when Load compares the head.
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// "station N MODEL" with N 1..255 and MODEL 0..65535, digits only.
bool ParseStation(const std::string& line, AnnouncedStation& out) {
    const std::string head = "station ";
    if (line.rfind(head, 0) != 0)
        return false;
    const std::string rest = line.substr(head.size());
    const std::size_t space = rest.find(' ');
    if (space == std::string::npos)
        return false;
    const std::string number = rest.substr(0, space);
    const std::string model = rest.substr(space + 1);
    // The length limits of 3 and 5 digits keep stoi and stol from overflowing. Allowing digits
    // only refuses the signs and leading spaces those functions would accept.
    auto digits = [](const std::string& t, std::size_t most) {
        return !t.empty() && t.size() <= most &&
               std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!digits(number, 3) || !digits(model, 5))
        return false;
    const int n = std::stoi(number);
    const long m = std::stol(model);
    // Five digits allow up to 99999, so the model is capped at 65535 here; station 0 is refused
    // just like 256.
    if (n < 1 || n > 255 || m > 65535)
        return false;
    out.station = n;
    out.modelCode = static_cast<std::uint16_t>(m);
    return true;
}

} // namespace

DiscoveryRecord::DiscoveryRecord(const std::filesystem::path& folder, std::string broker,
                                 std::string discoveryPrefix, std::string prefix)
    : m_broker(std::move(broker)), m_discoveryPrefix(std::move(discoveryPrefix)),
      m_prefix(std::move(prefix)) {
    // "ha-discovery-" is 13 characters, the hash 16 and ".txt" 4, so with the terminating nul the
    // name takes 34 of the 40 bytes.
    char name[40];
    std::snprintf(name, sizeof name, "ha-discovery-%016llx.txt",
                  static_cast<unsigned long long>(
                      Fnv1a(m_broker + '\n' + m_discoveryPrefix + '\n' + m_prefix)));
    m_file = folder / name;
}

std::vector<AnnouncedStation> DiscoveryRecord::Load() const {
    std::vector<AnnouncedStation> stations;
    if (!Kept())
        return stations;
    std::ifstream in(m_file, std::ios::binary);
    if (!in)
        return stations;
    const std::vector<std::string> head = {kHeading, "broker " + m_broker,
                                           "discovery " + m_discoveryPrefix, "prefix " + m_prefix};
    std::string line;
    std::size_t at = 0;
    while (std::getline(in, line)) {
        if (at < head.size()) {
            if (line != head[at++])
                return {};
            continue;
        }
        AnnouncedStation s;
        if (!ParseStation(line, s))
            return {};
        stations.push_back(s);
    }
    // A file that ends inside its head is not a record either.
    if (at < head.size())
        return {};
    return stations;
}

bool DiscoveryRecord::Save(std::vector<AnnouncedStation> stations) const {
    if (!Kept())
        return true;
    // Sorting by station, then model, and removing duplicates makes the file the same whatever
    // order the stations came in: {5 100, 2 200, 5 100} is written as 2 200, then 5 100.
    std::sort(stations.begin(), stations.end());
    stations.erase(std::unique(stations.begin(), stations.end()), stations.end());
    std::ostringstream out;
    out << kHeading << "\nbroker " << m_broker << "\ndiscovery " << m_discoveryPrefix << "\nprefix "
        << m_prefix << '\n';
    for (const AnnouncedStation& s : stations)
        out << "station " << s.station << ' ' << s.modelCode << '\n';
    return WriteFileAtomically(m_file, out.str());
}

} // namespace kel
