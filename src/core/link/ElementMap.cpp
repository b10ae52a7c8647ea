#include "link/ElementMap.h"

#include <cstring>

namespace kel {

// clang-format off
// One row per line: function code, prefix, first number, count, base, 32-bit, octal.
const ElementRow kElementMap[kElementRows] = {
    {1,  "Y",  0, 256,  0,    false, true},
    {5,  "Y",  0, 256,  0,    false, true},
    {15, "Y",  0, 256,  0,    false, true},
    {1,  "X",  0, 256,  1200, false, true},
    {5,  "X",  0, 256,  1200, false, true},
    {15, "X",  0, 256,  1200, false, true},
    {2,  "X",  0, 256,  0,    false, true},
    {1,  "M",  0, 2000, 2000, false, false},
    {5,  "M",  0, 2000, 2000, false, false},
    {15, "M",  0, 2000, 2000, false, false},
    {1,  "SM", 0, 256,  4400, false, false},
    {5,  "SM", 0, 256,  4400, false, false},
    {15, "SM", 0, 256,  4400, false, false},
    {1,  "S",  0, 992,  6000, false, false},
    {5,  "S",  0, 992,  6000, false, false},
    {15, "S",  0, 992,  6000, false, false},
    {1,  "T",  0, 256,  8000, false, false},
    {5,  "T",  0, 256,  8000, false, false},
    {15, "T",  0, 256,  8000, false, false},
    {3,  "T",  0, 256,  9000, false, false},
    {6,  "T",  0, 256,  9000, false, false},
    {16, "T",  0, 256,  9000, false, false},
    {1,  "C",  0, 256,  9200, false, false},
    {5,  "C",  0, 256,  9200, false, false},
    {15, "C",  0, 256,  9200, false, false},
    {3,  "C",  0, 200,  9500, false, false},
    {6,  "C",  0, 200,  9500, false, false},
    {16, "C",  0, 200,  9500, false, false},
    {3,  "C",  200, 56,   9700, true,  false},
    {16, "C",  200, 56,   9700, true,  false},
    {3,  "D",  0, 8000, 0,    false, false},
    {6,  "D",  0, 8000, 0,    false, false},
    {16, "D",  0, 8000, 0,    false, false},
    {3,  "SD", 0, 256,  8000, false, false},
    {6,  "SD", 0, 256,  8000, false, false},
    {16, "SD", 0, 256,  8000, false, false},
    {3,  "Z",  0, 16,   8500, false, false},
    {6,  "Z",  0, 16,   8500, false, false},
    {16, "Z",  0, 16,   8500, false, false},
};
// clang-format on

namespace {

// Numbers saturate here so that an absurdly long digit string cannot overflow; any value this
// large fails every row's bound.
constexpr long long kNumberCap = 1LL << 40;

// Octal rows: the whole rest must be octal digits, else -1 (which fails every row).
long long ReadOctal(const char* s) {
    long long n = 0;
    for (; *s; ++s) {
        if (*s < '0' || *s > '7')
            return -1;
        n = n * 8 + (*s - '0');
        if (n > kNumberCap)
            n = kNumberCap;
    }
    return n;
}

// Decimal rows: the leading digits; whatever follows them is ignored ("D12abc" reads 12).
long long ReadDecimal(const char* s) {
    long long n = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        n = n * 10 + (*s - '0');
        if (n > kNumberCap)
            n = kNumberCap;
    }
    return n;
}

} // namespace

bool ResolveElement(const char* name, int code, int quantity, ResolvedElement& out) {
    if (name == nullptr || quantity <= 0)
        return false;
    for (int i = 0; i < kElementRows; ++i) {
        const ElementRow& row = kElementMap[i];
        if (row.code != code)
            continue;
        const std::size_t len = std::strlen(row.prefix);
        if (std::strncmp(name, row.prefix, len) != 0)
            continue;
        // A digit must follow the prefix: this keeps SM5 from an S row and SD5 from a D row.
        const char* digits = name + len;
        if (*digits < '0' || *digits > '9')
            continue;
        const long long number = row.octal ? ReadOctal(digits) : ReadDecimal(digits);
        if (number < row.first || number + quantity > static_cast<long long>(row.base) + row.count)
            continue;
        out.row = i;
        if (row.is32Bit) {
            out.quantity = quantity * 2;
            out.address = static_cast<int>(2 * number - row.base);
        } else {
            out.quantity = quantity;
            out.address = static_cast<int>(number);
        }
        return true;
    }
    return false;
}

} // namespace kel
