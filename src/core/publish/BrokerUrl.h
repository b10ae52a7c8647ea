#pragma once
// Where monitored values are published: a broker named by a URL
//
//   mqtt://[USER@]HOST[:PORT]/PREFIX      plain TCP, port 1883 when left out
//   mqtts://[USER@]HOST[:PORT]/PREFIX     TLS, port 8883 when left out
//
// HOST is a host name, an IPv4 address or an IPv6 address in brackets. PREFIX is the topic level
// (or levels, "plant/line3") every topic of the bridge goes under; "kelbridge" when left out.
// A password is never part of the URL: a URL that holds one is refused without being repeated,
// so it does not end up in a shell history's error output or in the journal.

#include <string>

namespace kel {

struct BrokerUrl {
    bool tls = false;
    std::string user; // empty: no login
    std::string host; // without brackets
    int port = 0;
    std::string prefix;
};

// False with a reason that never repeats the URL's user part.
bool ParseBrokerUrl(const std::string& url, BrokerUrl& out, std::string& error);

// "HOST:PORT" ("[::1]:1883"), as notices name the broker.
std::string BrokerName(const BrokerUrl& url);

// True when a topic level or prefix may be published to: not empty, no wildcard (+ #), no
// character below 0x20, no empty level.
bool IsPublishableTopic(const std::string& topic);

} // namespace kel
