#pragma once
// --trace: every attempt of every link transaction on stderr as it happens, one line each, from
// the link's tap.

#include "link/LinkObserver.h"

#include <ostream>
#include <string>

namespace kel {

// One line without its newline:
// "2026-05-04T09:12:33.481+08:00 station 1 fn 3 D4094 (4094) q 2 attempt 1/3 0 MB_OK 8.2 ms
//  sent 01 03 0F FE 00 02 26 ED received 01 03 04 00 C8 01 03 9A 0E"
// Time stamp in local time with ms and the offset from UTC; "-" for the response time and the
// received bytes when nothing came. An exception reply names itself: "2 device exception (illegal
// data address)". What a real line delivered besides the reply comes between "sent" and
// "received", only where it did: "echo 01 03 ...", "foreign 09 03 ..." (each dropped frame),
// "noise FF 00"; an echo that was required and differed is "echo-differed ...", one that did not
// come "no-echo ..." (what came instead, the reply), each with its reason after the result.
std::string FormatTraceLine(const LinkTransaction& t);

// Writes each transaction's line to the stream at once, whole (a line of a worker thread never
// interleaves with the program's own messages written whole).
class TraceObserver : public ILinkObserver {
public:
    explicit TraceObserver(std::ostream& out) : m_out(out) {}
    void OnTransaction(const LinkTransaction& t) override;

private:
    std::ostream& m_out;
};

} // namespace kel
