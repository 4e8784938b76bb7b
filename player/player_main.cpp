// player: watches one remote user's screen share. The host application
// starts it with the ports and the stream's shape, then feeds it video
// fragments (and screen audio) over loopback UDP.
//
// A console program with a plain main on every platform: SDL_MAIN_HANDLED
// (set by the build) keeps SDL.h from renaming it to SDL_main for SDL2main.

#include <SDL.h>

#include "common/parent_watch.h"
#include "player/player_loop.h"
#include "player/player_program.h"
#ifdef _WIN32
#include "player/utf8_argv.h"
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
    talvek::client::Utf8Argv utf8_argv;
    if (!utf8_argv.empty()) {
        argc = utf8_argv.argc();
        argv = utf8_argv.argv();
    }
#endif
    // What SDL2main would have done before calling us.
    SDL_SetMainReady();
    // The host application, looked up before it has had time to go.
    talvek::ParentWatch parent;

    using talvek::client::PlayerLoop;
    return talvek::client::run_player(argc, argv, PlayerLoop::DEFAULT_DATAGRAMS_PER_PASS, parent);
}
