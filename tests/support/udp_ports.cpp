/*
 * Binds port 0 so the kernel picks a port; 0 means binding failed.
 */
#include "tests/support/udp_ports.h"

#include "common/udp_socket.h"

namespace talvek::testing {

unsigned short free_udp_port() {
    UDPSocket probe;
    if (!probe.bind(0)) return 0;
    return probe.get_bound_port();
}

}  // namespace talvek::testing
