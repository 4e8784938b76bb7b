// player with a chosen number of datagrams read a loop pass, for the
// end-to-end benchmark to compare against the program's own 512:
//     player_per_pass N <player's own arguments>

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

#include "common/parent_watch.h"
#include "player/player_program.h"

int main(int argc, char** argv) {
    const int per_pass = argc > 1 ? std::atoi(argv[1]) : 0;
    if (per_pass <= 0) {
        std::fprintf(stderr, "Usage: %s <datagrams per pass, > 0> <player arguments>\n", argv[0]);
        return 2;
    }
    SDL_SetMainReady();
    talvek::ParentWatch parent;
    // player's own arguments follow, with this program's name before them.
    argv[1] = argv[0];
    return talvek::client::run_player(argc - 1, argv + 1, per_pass, parent);
}
