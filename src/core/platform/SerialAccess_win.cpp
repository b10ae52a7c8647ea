#include "platform/SerialAccess.h"

namespace kel {

// A COM port has no per-group rights to explain: a refused open is reported as it comes.
SerialAccess CheckSerialAccess(const std::string&) {
    return {};
}

} // namespace kel
