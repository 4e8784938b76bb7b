#pragma once
// One remote user's video stream in a window of its own: fragments in on the
// main thread, frames decoded on a thread of the receiver's own, the newest
// picture drawn by render(). The receiver owns the thread and the locks and
// wires three units together, none of which locks anything itself:
//
//   main thread                        decode thread
//   -----------                        -------------
//   handle_fragment ─ FragmentTable
//        │ (complete frame, moved)
//        └──────────► DecodeRing ────► decode_thread_func ─ VideoDecoder
//                     (6 slots)            │ newest picture, BGRA
//   render ◄──────── display_buffer ◄──────┘ (swapped under frame_mutex)
//     │ output size                        ▲
//     └─► wanted_size (queue_mutex) ───────┘ converted to that size; a new
//         size alone wakes the thread to convert the last picture again
//
//   handle_screen_audio ─ ScreenAudio: Opus decode (+ concealment) ─ gain ─
//   (main thread)           regulator ─ device (SDL's audio thread plays it)
//
// Locks: fragments_mutex (the table), queue_mutex (+ queue_cv; the ring),
// frame_mutex (the hand-over), picture_callback_mutex (the wake-up of the
// main loop, after the hand-over). The only nesting is queue_mutex inside
// fragments_mutex, for the push of a frame. Screen audio takes no lock: it
// lives on the main thread alone.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "client/audio_backend.h"
#include "client/decode_observer.h"
#include "client/decode_ring.h"
#include "client/epoch.h"
#include "client/fragment_table.h"
#include "client/screen_audio.h"
#include "client/stream_stats.h"
#include "client/video_decoder.h"
#include "client/video_window.h"
#include "common/media_header.h"
#include "common/shown_size.h"

namespace talvek::client {

class VideoReceiver {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using OverlayCallback = VideoWindow::OverlayCallback;
    using PictureCallback = std::function<void()>;
    using EncodedFrame = client::EncodedFrame;

    static constexpr size_t DECODE_QUEUE_SLOTS = DecodeRing::SLOTS;
    // How long a join of the decode thread may take before it is reported.
    static constexpr std::chrono::milliseconds JOIN_WATCHDOG_TIMEOUT{5000};

    // What a test, a benchmark or a fuzz target may stand in for; player
    // uses the defaults.
    struct Seams {
        Clock clock = {};                           // the steady clock when empty
        DecodeObserver* decode_observer = nullptr;  // watches the decode thread
        std::chrono::milliseconds join_watchdog_timeout = JOIN_WATCHDOG_TIMEOUT;
    };

    VideoReceiver() : VideoReceiver(Seams{}) {}
    explicit VideoReceiver(Seams seams);
    ~VideoReceiver();
    VideoReceiver(const VideoReceiver&) = delete;
    VideoReceiver& operator=(const VideoReceiver&) = delete;
    VideoReceiver(VideoReceiver&&) = delete;
    VideoReceiver& operator=(VideoReceiver&&) = delete;

    // Window "Video Stream" fitted to the display, renderer, texture, decoder,
    // decode thread. On false nothing is held; the failure is already logged.
    bool init_for_udp(int width, int height, VideoCodec codec);
    // Embedded variant: window "Stream: <name>" of exactly width x height,
    // which hands the focus back to parent_window when one is given.
    bool start(uint32_t uid, const std::string& name, int width, int height,
               SDL_Window* parent_window, VideoCodec codec);
    // Reassembly and decoding without any SDL object: the decoder and the
    // decode thread only, for tests and tools that have no display.
    bool init_without_window(int width, int height, VideoCodec codec);

    // Idempotent: the decode half runs once per bring-up, the SDL half and
    // the closing line on every call.
    void stop();
    void stop_decode_and_codecs();
    void destroy_sdl_resources();
    // Input stops and the decode thread leaves its loop; the window keeps the
    // last picture under the stream-ended overlay until stop().
    void mark_stream_ended();

    // One whole datagram, media header included. Bad datagrams are dropped
    // without a message.
    void handle_fragment(const uint8_t* data, int length);
    // A pending keyframe request, reported once.
    bool needs_keyframe_request();

    // Screen audio (main thread). enable_audio(true) opens the Opus decoder
    // and the default playback device once; false does nothing, audio is
    // closed only by stop(). Failures are logged and leave audio off.
    void enable_audio(bool enable) {
        if (enable) screen_audio.open();
    }
    // One whole screen-audio datagram, media header included. Ignored while
    // audio is off or the receiver is not running; bad datagrams silently.
    void handle_screen_audio(const uint8_t* data, int length) {
        screen_audio.handle(data, length, running);
    }
    // Drops what the playback device still has queued, so the sound stops
    // at once (after mark_stream_ended nothing more is queued). Main thread.
    void silence_audio() { screen_audio.silence(); }
    // Gain for screen audio: 0 silences, 1 plays unchanged. Any thread.
    void set_audio_volume(float volume) { screen_audio.set_volume(volume); }

    void render();
    void update();
    // After the renderer lost its device (SDL_RENDER_DEVICE_RESET: Direct3D
    // 11 and 12 destroy every texture then), a new texture of the stream's
    // size, holding the last picture again.
    void restore_texture();
    void render_stream_ended_overlay();
    // Source rectangle in stream pixels; not checked, the caller keeps it
    // inside the picture. Used when enabled and w, h > 0.
    void set_zoom_rect(bool enabled, int x, int y, int w, int h);
    // Drawn over the picture with the window's size; empty removes it.
    void set_overlay_callback(OverlayCallback callback);

    // Called on the decode thread after each picture it hands over, so the
    // main loop need not wait out its receive timeout to show it. Any thread;
    // empty removes it, and once this returns the old one is never called.
    void set_picture_callback(PictureCallback callback);
    // A picture handed over and not yet uploaded: the next render() shows
    // something new.
    bool has_new_picture() const { return running && frame_ready; }
    bool is_stream_ended() const { return stream_ended; }

    int frame_width() const { return width; }
    int frame_height() const { return height; }
    uint32_t get_window_id() const { return video_window.id(); }

    // What the stream has done, for the statistics panel; the owner counts
    // the datagrams and keyframe requests it handles there as well.
    StreamStats& stats() { return stream_stats; }
    // Screen audio's device queue and repairs, for the same panel.
    const ScreenAudio& audio() const { return screen_audio; }
    // The size pictures are converted to for the window, as last asked.
    PictureSize picture_size() const { return requested_size; }
    // The renderer SDL chose; null without a window.
    SDL_Renderer* renderer() const { return video_window.sdl_renderer(); }
    // The GPU emulated on the CPU that the software renderer replaced, as
    // its driver names it; empty when there was none.
    const std::string& replaced_emulated_gpu() const { return video_window.replaced_emulated_gpu(); }
    // The window and its streaming texture; null without a window.
    SDL_Window* sdl_window() const { return video_window.sdl_window(); }
    SDL_Texture* sdl_texture() const { return video_window.sdl_texture(); }
    // From a bring-up to stop() or mark_stream_ended(): fragments and screen
    // audio are taken in. Any thread.
    bool is_running() const { return running; }

    // The SDL audio calls of the playback device go through `backend`.
    void set_audio_backend(AudioBackend& backend) { screen_audio.set_backend(backend); }

    // ---- For tests only: state the threads share, read under the lock its
    // writers take. The flags are atomic; the decoder is read while no frame
    // is being decoded. ----
    bool cleanup_done_for_testing() const { return cleanup_done; }
    bool frame_ready_for_testing() const { return frame_ready; }
    bool decoder_open_for_testing() const { return decoder.is_open(); }
    int decoder_codec_for_testing() const { return decoder.codec_id(); }
    // read(table) under fragments_mutex: the table as handle_fragment left it.
    template <class Read>
    auto read_fragments_for_testing(Read read) {
        std::lock_guard lock(fragments_mutex);
        return read(std::as_const(fragments));
    }
    // read(ring) under queue_mutex: the frames waiting for the decode thread.
    template <class Read>
    auto read_decode_queue_for_testing(Read read) {
        std::lock_guard lock(queue_mutex);
        return read(std::as_const(decode_queue));
    }
    // The bytes of the picture buffer render() uploads from (frame_mutex).
    size_t display_bytes_for_testing() {
        std::lock_guard lock(frame_mutex);
        return display_buffer.size();
    }

private:
    // Stands in for the decode thread's hand-over and render()'s upload in
    // tests without a decoder or a texture (tests/support/receiver_peer.h).
    friend class VideoReceiverTestPeer;

    // Why a keyframe is wanted: a loss is logged, a decoder error is not.
    enum class KeyframeCause { LostFrame, DecodeError };

    // Lifecycle (video_receiver.cpp).
    void stop_if_up();
    void reset_for_stream(uint32_t user_id, int stream_width, int stream_height);
    bool prepare_decoding(VideoCodec codec);
    void release_decoding();
    void release_failed_bring_up();
    bool launch_decode_thread();

    // Reassembly and the keyframe request (video_receiver_reassembly.cpp).
    void request_keyframe(KeyframeCause cause);  // any thread

    // The decode thread (video_receiver_decode.cpp).
    void decode_thread_func();
    void decode_batch(const std::vector<EncodedFrame>& batch);
    bool convert_and_hand_over(PictureSize size);

    // Drawing (video_receiver_render.cpp).
    bool upload_new_picture(std::optional<std::chrono::steady_clock::time_point>& first_datagram);
    void count_shown(const std::optional<std::chrono::steady_clock::time_point>& first_datagram);
    void request_picture_size(PictureSize size);


    std::atomic<bool> running{false};
    std::atomic<bool> stream_ended{false};
    std::atomic<bool> cleanup_done{false};
    Epoch epoch;
    uint32_t uid = 0;
    int32_t width = 0;
    int32_t height = 0;
    // The window, its renderer and texture, the zoom and the owner's overlay.
    VideoWindow video_window;

    // The table holds partial_frames, last_completed_id and buffered_bytes.
    std::mutex fragments_mutex;
    FragmentTable fragments;

    std::mutex queue_mutex;
    std::condition_variable queue_cv;
    DecodeRing decode_queue;
    // The size the main thread wants pictures converted to (the window's,
    // see shown_size.h), and whether the last picture should be converted
    // again for it although no frame is queued.
    PictureSize wanted_size;
    bool reconvert_wanted = false;
    std::thread decode_thread;

    std::mutex frame_mutex;
    // Both picture buffers have the stream's size; a picture converted to
    // a smaller size fills the front of display_buffer, rows packed.
    std::vector<uint8_t> display_buffer;
    PictureSize display_size;
    std::atomic<bool> frame_ready{false};
    std::mutex picture_callback_mutex;  // taken alone, never with another lock
    PictureCallback picture_callback;

    // The decoder objects, the scaler and decode_errors; the decode thread's
    // alone while it runs.
    VideoDecoder decoder;
    std::vector<uint8_t> convert_buffer;

    // Main thread: the picture size last asked of the decode thread.
    PictureSize requested_size;

    // Main thread only but for its volume; plays only while `running`.
    ScreenAudio screen_audio;

    std::atomic<bool> keyframe_needed{false};

    // The steady-clock time of the first datagram of the newest frame
    // pushed (under queue_mutex), of the newest batch taken (decode thread),
    // and of the picture handed over (under frame_mutex): where the time
    // from datagram to screen starts. None for a picture only converted
    // again for a new size: no new frame is behind it.
    using TimePoint = std::chrono::steady_clock::time_point;
    TimePoint pushed_first_datagram{};
    std::optional<TimePoint> batch_first_datagram;
    std::optional<TimePoint> display_first_datagram;
    TimePoint now() const { return seams.clock ? seams.clock() : std::chrono::steady_clock::now(); }
    StreamStats stream_stats;

    Seams seams;
};

}  // namespace talvek::client
