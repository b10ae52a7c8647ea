#pragma once
// What the main frame needs from the application that owns it and the open project.

#include "platform/PortMap.h"

#include <QString>

#include <functional>
#include <vector>

namespace kel {

class CAppContext;
class CProjMana;
class UserStore;
namespace PieLang {
class PieLocalizer;
}

class IFrameHost {
public:
    virtual ~IFrameHost() = default;
    // The open project, or null.
    virtual CProjMana* Project() const = 0;
    // Closes and deletes the open project; nothing else (the close sequence has asked about its
    // unsaved changes).
    virtual void DropProject() = 0;
    // From now on the saved window layout is deleted when the program exits.
    virtual void SetResetUi() = 0;
};

struct FrameServices {
    CAppContext* context = nullptr;
    const PieLang::PieLocalizer* localizer = nullptr;
    // The per-user store: the window layout (SettingsBcg) and the port map live there.
    UserStore* store = nullptr;
    IFrameHost* host = nullptr;
    // The application title (the language file's AppTitle).
    QString appTitle;
    // The ports the serial settings dialog offers; empty: the port map's devices present now.
    std::function<std::vector<SerialPortInfo>()> ports;
};

} // namespace kel
