#pragma once
// What the command engine tells of one finished command: which station (by number and the
// generation of its data object), which step, how it ended, when, and what it read. Everything
// a front end needs comes with the report, so nobody asks the link or a station object
// afterwards while the worker may be using them.

#include "link/LinkProblems.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kel {

class CQorDataBase;

// A station's data object as the engine knows it: its number, and the generation that tells a
// replaced object of the same number (Reset Station, Reset All, a scratch copy) from the one a
// command was queued for.
struct StationKey {
    int number = 0;
    std::uint64_t generation = 0;

    friend bool operator==(const StationKey& a, const StationKey& b) {
        return a.number == b.number && a.generation == b.generation;
    }
    friend bool operator!=(const StationKey& a, const StationKey& b) { return !(a == b); }
};

StationKey KeyOf(const CQorDataBase* station);

// What a module said of itself when the engine read its ident words before a command: D4094 the
// model code, D4095 the firmware version; or the exception it refused the read with.
struct ModuleIdentity {
    bool read = false; // the engine read (or tried to read) them before this command
    std::uint16_t model = 0;
    std::uint16_t firmware = 0;
    int refused = 0; // the exception code of a refused read; model and firmware are then 0
    // The model the command was queued for (the project's).
    std::uint16_t expected = 0;

    bool Fits() const { return read && refused == 0 && model == expected; }
};

struct CommandReport {
    StationKey station;
    int step = 0; // the command's step code
    bool failed = false;
    // The station was monitored when the command was queued (a failure report's monitoring
    // flag).
    int monitoring = 0;
    // Of a failure: the link's result, or MB_PORT_LOST, MB_LINE_ECHO_FAULT, MB_LINE_NO_ECHO,
    // MB_ENGINE_FAULT, MB_WRONG_MODEL.
    int linkResult = 0;
    // When the command's last transaction ended: wall clock and steady clock, ms since their
    // epochs.
    std::int64_t wallMs = 0;
    std::int64_t steadyMs = 0;
    // What a read step read: the words, or for a bit read one byte per bit. The station's data
    // object takes them on the thread that handles the report (PutReadWords / PutReadBits).
    std::vector<std::uint16_t> words;
    std::vector<std::uint8_t> bits;
    bool readBits = false;
    // Why the port did not open (linkResult 97 or 98 from opening it), as the link told it then.
    LinkOpenFailure openFailure;
    bool openFailed = false;
    // Which port's device went away (MB_PORT_LOST).
    LinkPortLoss portLoss;
    // The port's echo is off, yet its adapter reads back what it sends (since the port opened).
    bool lineEchoes = false;
    // MB_ENGINE_FAULT: what went wrong, in the words of what was thrown.
    std::string fault;
    // The module's ident words, when they were read before this command (MB_WRONG_MODEL: what
    // made the engine refuse it).
    ModuleIdentity identity;
};

// Puts what a read step's report brought into the station (PutReadWords / PutReadBits), on the
// thread that owns the station; nothing for a failure or a step that reads nothing.
void ApplyReadValues(CQorDataBase& station, const CommandReport& report);

} // namespace kel
