// Caller identification as the exchange sends it on the line, for the simulated box: the FSK
// single and multiple data messages with their checksum, and the framed DTMF digits. The line's
// sound plays these bytes and the box reports them, so both come from this one encoding.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Velk/sim/SimBus.h"

namespace velk::sim {

// The bytes the line carries for the number: for FSK the message type, length, body and
// checksum; for DTMF the characters, framed as the frame says. A failed form is a single data
// message whose checksum is off by one.
std::vector<std::uint8_t> callerSignal(const std::string& number, SimBus::CallerIdForm form,
                                       SimBus::DtmfFrame frame);

}  // namespace velk::sim
