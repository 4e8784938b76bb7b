#pragma once
// Loopback UDP ports for the tests and benchmarks that start or stand in for
// our programs: a free one, and what the kernel dropped at one.

#include "common/socket_drops.h"

namespace talvek::testing {

// A UDP port on 127.0.0.1 that was free a moment ago.
unsigned short free_udp_port();

// The drops the kernel counts at the socket on a port (socket_drops.h).
using talvek::udp_socket_drops;

}  // namespace talvek::testing
