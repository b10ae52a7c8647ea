#pragma once
// Element names, the way a programmable controller names its data: a prefix and a number
// (X and Y written in octal, M S SM T C D SD Z in decimal). The element map turns a name, a
// Modbus function code and a quantity into a Modbus address and the quantity to transfer.
//
// The number after the prefix is the Modbus address itself (X2260 is octal 2260 = address 1200).
// The base of a row only bounds it (number + quantity <= base + count) and, for the 32-bit
// counter rows, shifts the address: those answer address 2 * number - base and twice the
// quantity, so a caller's buffer needs room for the doubled quantity.

#include <cstdint>

namespace kel {

struct ElementRow {
    int code;           // Modbus function this row serves: 1, 2, 3, 5, 6, 15, 16
    const char* prefix; // compared exactly, case-sensitive
    int first;          // lowest accepted number
    int count;
    int base;
    bool is32Bit;
    bool octal;
};

// The 39 rows, searched in order; the first accepting row wins.
constexpr int kElementRows = 39;
extern const ElementRow kElementMap[kElementRows];

struct ResolvedElement {
    int address = 0;
    int quantity = 0; // doubled by a 32-bit row
    int row = -1;     // index into kElementMap
};

// True when the name resolves for the function code; quantity must be > 0 and name non-null
// and zero-terminated.
bool ResolveElement(const char* name, int code, int quantity, ResolvedElement& out);

} // namespace kel
