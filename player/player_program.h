#pragma once
// The whole of player after the entry point's platform glue: parses the
// command line, starts SDL, the receiver and the socket, runs the loop and
// shuts down. Returns the exit status. A benchmark runs it with fewer
// datagrams a pass than the program's own loop reads.

#include "common/parent_watch.h"

namespace talvek::client {

// `parent` was made first thing in main; while it watches, the stream ends
// when the host application is gone.
int run_player(int argc, char** argv, int datagrams_per_pass, talvek::ParentWatch& parent);

}  // namespace talvek::client
