/*
 * Gives the process-wide Modbus link as ILinkCalls through one adapter.
 */
#include "engine/ModbusLinkCalls.h"

namespace kel {

ILinkCalls& ProcessLinkCalls() {
    static ModbusLinkCalls calls(ModbusLink::Instance());
    return calls;
}

} // namespace kel
