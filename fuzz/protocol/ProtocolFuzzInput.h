// One fuzz input for the protocol engine. The first byte chooses what the rest
// feeds: received bytes (split into lines and handled as the reading thread
// does) or a SOCKS proxy's replies to the handshake.
#pragma once

#include <cstddef>
#include <cstdint>

void ProtocolFuzzInput(const uint8_t *data, size_t size);
