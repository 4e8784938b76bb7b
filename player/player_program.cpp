#include "player/player_program.h"

#include <SDL.h>

#include "client/video_receiver.h"
#include "common/log.h"
#include "common/udp_socket.h"
#include "player/player_args.h"
#include "player/player_loop.h"

namespace talvek::client {

using talvek::log_err;
using talvek::log_out;

namespace {
constexpr int SOCKET_BUFFER_BYTES = 4 * 1024 * 1024;
}  // namespace

int run_player(int argc, char** argv, int datagrams_per_pass, talvek::ParentWatch& parent) {
    Args args;
    if (!parse_args(argc, argv, args)) {
        print_usage(argv[0]);
        return 1;
    }
    log_out("[VideoPlayer] Starting on port %u for streamer %u (%s, %dx%d, audio=%s)\n", args.port,
            args.streamer_id, args.username.c_str(), args.width, args.height,
            args.has_audio ? "yes" : "no");

    // Windows at 125 % to 200 % would otherwise stretch our window's
    // bitmap and blur the picture; the window is fitted in real pixels.
    SDL_SetHint(SDL_HINT_WINDOWS_DPI_AWARENESS, "permonitorv2");
    // Audio is started even for silent streams, as the host expects.
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO) < 0) {
        log_err("[VideoPlayer] SDL_Init failed: %s\n", SDL_GetError());
        return 1;
    }

    VideoReceiver receiver;
    if (!receiver.init_for_udp(args.width, args.height, args.codec)) {
        log_err("[VideoPlayer] Failed to initialize video receiver\n");
        SDL_Quit();
        return 1;
    }
    // Without a decoder or a device the receiver says why; the stream plays silent.
    if (args.has_audio) receiver.enable_audio(true);

    socket_init();
    {
        talvek::UDPSocket socket;
        if (!socket.bind(args.port)) {
            log_err("[VideoPlayer] Failed to bind UDP socket to port %u\n", args.port);
            receiver.stop();
            SDL_Quit();
            return 1;
        }
        // A keyframe arrives as one burst of hundreds of datagrams; the system's
        // default buffer (about 90 of them) overflows while a pass draws.
        socket.set_recv_buffer(SOCKET_BUFFER_BYTES);
        log_out("[VideoPlayer] Listening on UDP port %u\n", args.port);

        PlayerLoop loop(args, receiver, socket, &SDL_GetTicks, datagrams_per_pass);
        if (parent.watching()) loop.watch_parent([&parent] { return parent.parent_gone(); });
        while (!loop.quit_requested()) loop.run_pass();

        log_out("[VideoPlayer] Shutting down\n");
        receiver.stop();  // joins the decode thread, destroys the window while SDL runs
    }
    socket_cleanup();
    SDL_Quit();
    return 0;
}

}  // namespace talvek::client
