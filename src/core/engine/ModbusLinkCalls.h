/*
 * Adapts a ModbusLink object to the ILinkCalls interface: each call is passed on to the link's
 * matching method with the same arguments, and its result code comes back unchanged. The adapter
 * holds the link by reference and owns nothing, so the link must outlive it; it adds no state or
 * locking of its own.
 */
#pragma once
// ILinkCalls over a ModbusLink object.

#include "engine/LinkCalls.h"
#include "link/ModbusLink.h"

namespace kel {

class ModbusLinkCalls : public ILinkCalls {
public:
    explicit ModbusLinkCalls(ModbusLink& link) : m_link(link) {}

    int Open(int port, int baudRate, int byteSize, int stopBits, int parity, int mode, int attempts,
             int timeoutMs) override {
        return m_link.ModbusOpen(port, baudRate, byteSize, stopBits, parity, mode, attempts,
                                 timeoutMs);
    }
    int Close(int port) override { return m_link.ModbusClose(port); }
    int ReadBits(int port, int station, const char* element, int count,
                 std::uint8_t* bits) override {
        return m_link.ModbusReadBits(port, station, element, count, bits);
    }
    int WriteBits(int port, int station, const char* element, int count,
                  const std::uint8_t* bits) override {
        return m_link.ModbusWriteBits(port, station, element, count, bits);
    }
    int ReadWords(int port, int station, const char* element, int count,
                  std::uint16_t* words) override {
        return m_link.ModbusReadWords(port, station, element, count, words);
    }
    int WriteWords(int port, int station, const char* element, int count,
                   const std::uint16_t* words) override {
        return m_link.ModbusWriteWords(port, station, element, count, words);
    }
    // The echo and loss queries pass the port on, while LastOpenFailure and LastPortLoss take no
    // port and report the link's last such event.
    bool PortLost(int port) override { return m_link.PortLost(port); }
    bool EchoFaulted(int port) override { return m_link.EchoFaulted(port); }
    bool EchoMissing(int port) override { return m_link.EchoMissing(port); }
    bool EchoedWhileOff(int port) override { return m_link.EchoedWhileOff(port); }
    LinkOpenFailure LastOpenFailure() override { return m_link.LastOpenFailure(); }
    LinkPortLoss LastPortLoss() override { return m_link.LastPortLoss(); }

private:
    // Held by reference, so the class cannot be copy-assigned and every copy forwards to the same
    // link.
    ModbusLink& m_link;
};

} // namespace kel
