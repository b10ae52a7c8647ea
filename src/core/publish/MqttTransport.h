#pragma once
// The connection to a broker behind a small interface, so that the publisher's queue, notices
// and timing are tested without one; the real transport is libmosquitto's network loop on a
// thread of its own (MosquittoTransport.cpp), which connects, reconnects with back-off from 1 to
// 60 s (but not after a refused login) and does all socket work, so that no call here ever waits
// for the network.

#include "publish/BrokerUrl.h"
#include "publish/MqttFailures.h"
#include "publish/PublishMessages.h"

#include <memory>
#include <string>

namespace kel {

// Told by the transport's network thread; must not block and must not call the transport.
class IMqttEvents {
public:
    virtual ~IMqttEvents() = default;
    virtual void OnConnected() = 0;
    // The broker could not be reached or refused the connection for now (unavailable, a client
    // id it does not take); the transport tries again.
    virtual void OnConnectFailed(const std::string& reason) = 0;
    // The broker refused the login (LoginRefusalCause): the transport has given up, since the
    // same login would be refused again.
    virtual void OnLoginRefused(const std::string& cause) = 0;
    // An established connection ended without Stop (the reason empty when the broker simply
    // went away); the transport reconnects.
    virtual void OnConnectionLost(const std::string& reason) = 0;
    // A message handed over by Send has left (QoS 0) or was acknowledged (QoS 1).
    virtual void OnDelivered() = 0;
};

struct MqttSession {
    BrokerUrl broker;
    std::string password; // only with broker.user; never logged
    std::string caFile;   // mqtts: the CA that signed the broker's certificate; empty: system's
    std::string clientId; // empty: one the library makes up
    MqttMessage online;   // published at every connect
    MqttMessage will;     // the broker publishes it when the connection dies
    int keepAliveS = 30;
};

class IMqttTransport {
public:
    virtual ~IMqttTransport() = default;
    // Starts connecting in the background. False with a reason when the session cannot be set
    // up at all (an unreadable CA file, no TLS in this build).
    virtual bool Start(const MqttSession& session, IMqttEvents& events, std::string& error) = 0;
    // Hands a message to the network thread; false when not connected (the message is not
    // taken). Never waits for the network.
    virtual bool Send(const MqttMessage& message) = 0;
    // Publishes `last` when connected, waits up to waitMs for it to leave, disconnects cleanly
    // (so the broker does not publish the will) and ends the network thread.
    virtual void Stop(const MqttMessage* last, int waitMs) = 0;
};

// The system's transport; null where this build has no MQTT library.
std::unique_ptr<IMqttTransport> CreateMqttTransport();

} // namespace kel
