#pragma once
// What tests, benchmarks and fuzz targets read of a receiver, through its
// public and its for-tests operations, and the hand-overs its own threads
// make, done the same way under the same locks so a test needs no decoder
// or window.

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "client/video_receiver.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace talvek::client {

class VideoReceiverTestPeer {
public:
    using Frames = std::vector<client::EncodedFrame>;

    static bool running(const VideoReceiver& r) { return r.is_running(); }
    static bool stream_ended(const VideoReceiver& r) { return r.is_stream_ended(); }
    static bool cleanup_done(const VideoReceiver& r) { return r.cleanup_done_for_testing(); }
    static float audio_volume(const VideoReceiver& r) { return r.audio().volume(); }
    static bool audio_enabled(const VideoReceiver& r) { return r.audio().is_open(); }
    static uint32_t last_audio_seq(const VideoReceiver& r) { return r.audio().last_sequence(); }
    static SDL_Window* window(const VideoReceiver& r) { return r.sdl_window(); }
    static SDL_Renderer* renderer(const VideoReceiver& r) { return r.renderer(); }
    static SDL_Texture* texture(const VideoReceiver& r) { return r.sdl_texture(); }
    static bool decoder_open(const VideoReceiver& r) { return r.decoder_open_for_testing(); }
    static AVCodecID codec_id(const VideoReceiver& r) {
        return static_cast<AVCodecID>(r.decoder_codec_for_testing());
    }

    static size_t record_count(VideoReceiver& r) {
        return r.read_fragments_for_testing(
            [](const FragmentTable& t) { return t.records().size(); });
    }
    static bool has_record(VideoReceiver& r, uint32_t frame_id) {
        return r.read_fragments_for_testing(
            [frame_id](const FragmentTable& t) { return t.records().count(frame_id) != 0; });
    }
    static uint64_t buffered_bytes(VideoReceiver& r) {
        return r.read_fragments_for_testing([](const FragmentTable& t) { return t.buffered(); });
    }
    static uint32_t last_completed_id(VideoReceiver& r) {
        return r.read_fragments_for_testing(
            [](const FragmentTable& t) { return t.last_completed(); });
    }

    // Frames waiting for the decode thread, oldest first.
    static Frames queued_frames(VideoReceiver& r) {
        return r.read_decode_queue_for_testing([](const DecodeRing& ring) {
            Frames out;
            for (size_t i = 0; i < ring.count(); ++i) out.push_back(ring.queued(i));
            return out;
        });
    }
    static size_t queue_slots(VideoReceiver& r) {
        return r.read_decode_queue_for_testing([](const DecodeRing& ring) { return ring.slots(); });
    }

    static size_t display_bytes(VideoReceiver& r) { return r.display_bytes_for_testing(); }
    static bool frame_ready(const VideoReceiver& r) { return r.frame_ready_for_testing(); }
    // The size the decode thread is asked to convert pictures to.
    static PictureSize wanted_size(const VideoReceiver& r) { return r.picture_size(); }

    // What follows writes the receiver's state: it stands in for the decode
    // thread and for render(), under the locks they take, and needs the
    // friendship.
    //
    // The end of a decode thread's hand-over, without a decoder: a picture
    // is ready and the picture callback hears of it.
    static void hand_over_picture(VideoReceiver& r) {
        r.frame_ready = true;
        std::lock_guard lock(r.picture_callback_mutex);
        if (r.picture_callback) r.picture_callback();
    }

    // Takes a handed-over picture as render() would, without a texture.
    static bool take_picture(VideoReceiver& r, std::vector<uint8_t>& out) {
        std::lock_guard lock(r.frame_mutex);
        if (!r.frame_ready) return false;
        out = r.display_buffer;
        r.frame_ready = false;
        return true;
    }
    static bool wait_for_picture(VideoReceiver& r, std::vector<uint8_t>& out,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!take_picture(r, out)) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Screen audio closed and opened again through the receiver's own
    // teardown and bring-up: a fresh Opus decoder and sequence state.
    static void reopen_audio(VideoReceiver& r) {
        r.screen_audio.close();
        r.enable_audio(true);
    }

    // Hands a picture of the stream's size over as the decode thread does.
    static void hand_over(VideoReceiver& r, const std::vector<uint8_t>& picture) {
        hand_over(r, picture, PictureSize{r.frame_width(), r.frame_height()});
    }
    // ... or one converted to `size`, rows packed.
    static void hand_over(VideoReceiver& r, const std::vector<uint8_t>& picture,
                          PictureSize size) {
        std::lock_guard lock(r.frame_mutex);
        r.display_buffer = picture;
        r.display_size = size;
        r.frame_ready = true;
    }
};

}  // namespace talvek::client
