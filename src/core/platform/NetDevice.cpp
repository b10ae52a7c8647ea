/*
 * Builds the readable reason of a failed network open from the error kind, the endpoint and the
 * connect limit.
 */
#include "platform/NetDevice.h"

namespace kel {

std::string NetErrorText(NetError::Kind kind, const NetEndpoint& endpoint, int connectTimeoutMs,
                         const std::string& systemText) {
    switch (kind) {
    case NetError::kUnknownHost:
        return "unknown host " + endpoint.host +
               (systemText.empty() ? "" : " (" + systemText + ")");
    case NetError::kRefused:
        return "connection refused by " + endpoint.Address();
    case NetError::kNoAnswer: {
        // The limit shows in whole seconds when it divides evenly: 3000 gives "3 s", while 2500
        // gives "2500 ms".
        const std::string limit = connectTimeoutMs % 1000 == 0
                                      ? std::to_string(connectTimeoutMs / 1000) + " s"
                                      : std::to_string(connectTimeoutMs) + " ms";
        return "no answer from " + endpoint.Address() + " within " + limit;
    }
    case NetError::kUnreachable:
        return "no route to " + endpoint.Address();
    case NetError::kNone:
    case NetError::kOther:
        break;
    }
    // kNone and kOther end here with the address and the system's text, or "cannot connect" when
    // that text is empty.
    return endpoint.Address() + ": " + (systemText.empty() ? "cannot connect" : systemText);
}

} // namespace kel
