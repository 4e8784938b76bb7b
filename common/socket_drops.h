#pragma once
// Datagrams the kernel dropped at a loopback UDP socket because its receive
// buffer was full: the loss a reader that falls behind never sees.

namespace talvek {

// For the socket bound to 127.0.0.1:`port`, from Linux's /proc/net/udp
// (which also lists the sockets of programs run under wine); -1 when no
// socket holds the port or the platform does not say (Windows).
long udp_socket_drops(unsigned short port);

}  // namespace talvek
