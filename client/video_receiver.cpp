// VideoReceiver's life: bring-up with every failure path releasing what it
// took, and the orderly teardown with its log lines and join watchdog.

#include "client/video_receiver.h"

#include <SDL.h>

#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <utility>

#include "client/window_fit.h"
#include "common/log.h"

namespace talvek::client {

namespace {

}  // namespace

VideoReceiver::VideoReceiver(Seams test_seams) : seams(std::move(test_seams)) {}

VideoReceiver::~VideoReceiver() {
    log_out("[VideoReceiver] Destructor called for uid=%u, cleanup_done=%d\n", uid,
            cleanup_done ? 1 : 0);
    if (!cleanup_done) {
        log_out("[VideoReceiver] Destructor calling stop()\n");
        stop();
    }
    log_out("[VideoReceiver] Destructor complete for uid=%u\n", uid);
}

// A receiver that is running, or ended but not yet joined, is stopped before
// it is brought up again; starting a thread over a joinable one would abort.
// A window left by a stop of the decode half alone goes too.
void VideoReceiver::stop_if_up() {
    if (running || decode_thread.joinable() || video_window.sdl_window()) stop();
}

bool VideoReceiver::init_for_udp(int stream_width, int stream_height, VideoCodec codec) {
    stop_if_up();
    reset_for_stream(0, stream_width, stream_height);

    std::optional<WindowSize> display;
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(0, &mode) == 0) display = WindowSize{mode.w, mode.h};
    const WindowSize size = fit_stream_window(width, height, display);

    if (!video_window.create_window("Video Stream", size.width, size.height)) return false;
    if (!video_window.create_renderer_and_texture({width, height})) return false;
    if (!prepare_decoding(codec)) return false;
    log_out("[VideoReceiver] Standalone initialized (%dx%d)\n", width, height);
    return launch_decode_thread();
}

bool VideoReceiver::start(uint32_t user_id, const std::string& name, int stream_width,
                          int stream_height, SDL_Window* parent_window, VideoCodec codec) {
    stop_if_up();
    epoch.bump();
    reset_for_stream(user_id, stream_width, stream_height);

    const std::string title = "Stream: " + name;
    if (!video_window.create_window(title.c_str(), width, height)) return false;
    if (parent_window) {
        // The new window must not take the focus from its owner.
        SDL_RaiseWindow(parent_window);
        SDL_SetWindowInputFocus(parent_window);
    }
    if (!video_window.create_renderer_and_texture({width, height})) return false;
    if (!prepare_decoding(codec)) return false;
    log_out("[VideoReceiver] Started: watching %s (%dx%d)\n", name.c_str(), width, height);
    return launch_decode_thread();
}

bool VideoReceiver::init_without_window(int stream_width, int stream_height, VideoCodec codec) {
    stop_if_up();
    if (stream_width <= 0 || stream_height <= 0) {
        log_err("[VideoReceiver] Invalid stream size %dx%d\n", stream_width, stream_height);
        return false;
    }
    reset_for_stream(0, stream_width, stream_height);
    if (!prepare_decoding(codec)) return false;
    return launch_decode_thread();
}

void VideoReceiver::reset_for_stream(uint32_t user_id, int stream_width, int stream_height) {
    uid = user_id;
    width = stream_width;
    height = stream_height;
    std::lock_guard lock(fragments_mutex);
    fragments.reset();
}

// Decoder and both picture buffers. The buffers get their full size once, so
// the decode thread and the main thread only ever swap them. On failure the
// SDL objects go as well and nothing is held.
bool VideoReceiver::prepare_decoding(VideoCodec codec) {
    if (!decoder.open(codec, width, height)) {
        video_window.release();
        return false;
    }
    // Pictures come at the stream's size until the first drawing asks for
    // the window's.
    const PictureSize stream{width, height};
    requested_size = stream;
    {
        std::lock_guard lock(queue_mutex);
        wanted_size = stream;
        reconvert_wanted = false;
    }
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    try {
        std::lock_guard lock(frame_mutex);
        convert_buffer.assign(bytes, 0);
        display_buffer.assign(bytes, 0);
        display_size = PictureSize{width, height};
        frame_ready = false;
    } catch (const std::bad_alloc&) {
        // A stream size from the command line must not abort the program.
        log_err("[VideoReceiver] Failed to allocate picture buffers (%dx%d)\n", width, height);
        release_failed_bring_up();
        return false;
    }
    return true;
}

// What a bring-up that fails after the decoder opened gives back, quietly.
void VideoReceiver::release_failed_bring_up() {
    release_decoding();
    video_window.release();
}

void VideoReceiver::release_decoding() {
    decoder.close();
    std::lock_guard lock(frame_mutex);
    convert_buffer = {};
    display_buffer = {};
    frame_ready = false;
}

bool VideoReceiver::launch_decode_thread() {
    // A fresh bring-up may be stopped again: re-arm the one-shot guard, and a
    // new stream has not ended.
    cleanup_done = false;
    stream_ended = false;
    running = true;
    try {
        decode_thread = std::thread(&VideoReceiver::decode_thread_func, this);
    } catch (const std::system_error& e) {
        running = false;
        log_err("[VideoReceiver] Failed to start decode thread: %s\n", e.what());
        release_failed_bring_up();
        return false;
    }
    return true;
}

void VideoReceiver::stop() {
    stop_decode_and_codecs();
    destroy_sdl_resources();
    log_out("[VideoReceiver] Stop complete\n");
}

void VideoReceiver::stop_decode_and_codecs() {
    bool expected = false;
    if (!cleanup_done.compare_exchange_strong(expected, true)) return;

    epoch.bump();
    running = false;
    log_out("[VideoReceiver] Stopping decode thread and cleaning up codecs for user %llu\n",
            static_cast<unsigned long long>(uid));

    if (decode_thread.joinable()) {
        log_out("[VideoReceiver] Signaling decode thread to stop\n");
        {
            std::lock_guard lock(queue_mutex);
            decode_queue.forget_queued();  // the slots go after the join
        }
        queue_cv.notify_all();
        log_out("[VideoReceiver] Waiting for decode thread to join...\n");
        std::fflush(stdout);
        std::fflush(stderr);

        // The watchdog only reports; the flag is shared so that it stays
        // valid when the receiver is gone before the watchdog wakes.
        // Without a thread to spare the join simply goes unwatched.
        auto joined = std::make_shared<std::atomic<bool>>(false);
        try {
            std::thread([joined, timeout = seams.join_watchdog_timeout] {
                std::this_thread::sleep_for(timeout);
                if (!*joined) log_err("[VideoReceiver] ERROR: Decode thread join() blocked >5s!\n");
            }).detach();
        } catch (const std::system_error&) {
        }

        decode_thread.join();
        *joined = true;
        log_out("[VideoReceiver] Decode thread joined successfully\n");
    }

    release_decoding();
    screen_audio.close();  // samples still queued go with the device
    {
        std::lock_guard lock(fragments_mutex);
        fragments.reset();
    }
    {
        std::lock_guard lock(queue_mutex);
        decode_queue.release();
    }
    log_out("[VideoReceiver] Decode and codec cleanup complete\n");
}

void VideoReceiver::destroy_sdl_resources() { video_window.destroy(uid); }

void VideoReceiver::mark_stream_ended() {
    stream_ended = true;
    running = false;
    // Without the lock a waiting thread may miss this; stop() wakes it again.
    queue_cv.notify_all();
    log_out("[VideoReceiver] Stream marked as ended, decode thread signaled to stop\n");
}

}  // namespace talvek::client
