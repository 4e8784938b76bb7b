/*
 * Sends a pre-encoded clip as a paced stream, one frame per interval. `run` derives each frame's
 * due time from the start time and reads replies while it waits. It then picks the picture,
 * starting over at the first on a "KFRQ" request or at the clip's end. The picture is cut into
 * player fragments or RTP packets and sent at once, or in groups of 16 spread over up to three
 * quarters of the interval. `poll_replies`, `send` and `run` share the socket that `open` binds
 * and the `totals` counters, and `poll_replies` sets the restart flag that `run` reads and clears.
 */
#include "tools/replay/clip_streamer.h"

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "tools/replay/rtp_vp8.h"
#include "tools/sender/fragmenter.h"

namespace talvek::tools::replay {

namespace {

using Clock = std::chrono::steady_clock;

// Datagrams sent back to back between looks at the clock when pacing.
constexpr size_t PACING_GROUP = 16;

// Steady-clock nanoseconds: the first field of each log line, comparable with other steady-clock
// readings but not with wall time.
int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

}  // namespace

ClipStreamer::ClipStreamer(const EncodedClip& clip_, unsigned short target_port, bool burst_,
                           Wire wire_)
    : clip(clip_), target(target_port), burst(burst_), wire(wire_) {}

bool ClipStreamer::open(unsigned short listen_port) { return socket.bind(listen_port); }

// Drains replies until `recv` reports nothing (n <= 0). Only an exact four-byte "KFRQ" counts;
// several arriving before one frame are each counted but cause a single restart.
void ClipStreamer::poll_replies() {
    uint8_t reply[64];
    for (;;) {
        const int n = socket.recv(reply, sizeof reply, 0);
        if (n <= 0) return;
        if (n == 4 && std::memcmp(reply, "KFRQ", 4) == 0) {
            ++totals.keyframe_requests;
            restart_requested = true;
        }
    }
}

// Up to 100 tries 100 µs apart, about 10 ms of waiting in all; after that the datagram is dropped
// and counted as a send failure.
void ClipStreamer::send(const uint8_t* data, size_t length) {
    // A full send buffer is no loss on the link: wait for room.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (socket.send(data, length, "127.0.0.1", target) >= 0) {
            ++totals.datagrams;
            totals.bytes += length;
            return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    ++totals.send_failures;
}

void ClipStreamer::run(double seconds, const std::atomic<bool>* stop, FILE* log) {
    const double fps = clip.settings.fps;
    const auto interval =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps));
    // Rounded to the nearest frame: 10 s at 60 fps gives 600 frames, and 2.5 s at 30 fps gives 75.
    const auto frames = static_cast<long>(seconds * fps + 0.5);
    std::vector<tools::Datagram> datagrams;
    uint32_t sequence = 0;
    uint16_t rtp_sequence = 0;
    constexpr uint32_t RTP_SSRC = 0x7A1E4B00;
    size_t picture = 0;
    const Clock::time_point start = Clock::now();
    for (long i = 0; i < frames && !(stop && *stop); ++i) {
        // Due times come from the start, not from the last send, so a late frame does not push
        // every later frame back.
        const Clock::time_point due = start + interval * i;
        // Replies are read every millisecond up to the frame's time.
        for (;;) {
            poll_replies();
            const Clock::time_point now = Clock::now();
            if (now >= due) break;
            std::this_thread::sleep_for(std::min<Clock::duration>(due - now,
                                                                  std::chrono::milliseconds(1)));
        }
        if (Clock::now() - due > interval) ++totals.late_frames;
        // Both a requested restart and running off the end send picture 0, the clip's keyframe.
        if (restart_requested || picture >= clip.frames.size()) picture = 0;
        restart_requested = false;

        const tools::EncodedFrame& frame = clip.frames[picture];
        // Counts frames sent, from 1, so it keeps rising after the clip loops, while the logged
        // picture number restarts at 1.
        const auto frame_id = static_cast<uint32_t>(i + 1);
        datagrams.clear();
        if (wire == Wire::RtpVp8) {
            // The 90 kHz timestamp follows the frame index: at 60 fps, frame 1 is stamped 1500 and
            // frame 60 is stamped 90000.
            const auto timestamp = static_cast<uint32_t>(
                static_cast<double>(i) * RTP_VIDEO_CLOCK_HZ / fps + 0.5);
            cut_rtp_vp8_frame(frame.data.data(), frame.data.size(), timestamp, RTP_SSRC,
                              rtp_sequence, datagrams);
        } else {
            tools::cut_video_frame(frame_id, frame.data.data(), frame.data.size(), sequence,
                                   datagrams);
        }
        if (log) {
            std::fprintf(log, "%lld %u %zu %zu %d\n", static_cast<long long>(now_ns()), frame_id,
                         picture + 1, datagrams.size(), frame.keyframe ? 1 : 0);
        }
        // At 60 fps the interval is about 16.7 ms, so sending may spread until about 12.5 ms past
        // the due time. If that point has already passed, the span is zero and every pause returns
        // at once, as in a burst.
        const Clock::time_point spread_until = due + interval * 3 / 4;
        const Clock::time_point first = Clock::now();
        const auto span = spread_until > first ? spread_until - first : Clock::duration::zero();
        for (size_t d = 0; d < datagrams.size(); ++d) {
            // Each 16th datagram waits for its proportional share of the span. For example, with
            // 160 datagrams over 12 ms, datagram 16 goes out at about 1.2 ms and datagram 32 at
            // about 2.4 ms.
            if (!burst && d > 0 && d % PACING_GROUP == 0) {
                std::this_thread::sleep_until(first + span * static_cast<Clock::rep>(d) /
                                                          static_cast<Clock::rep>(datagrams.size()));
            }
            send(datagrams[d].data(), datagrams[d].size());
        }
        ++totals.frames;
        if (frame.keyframe) ++totals.keyframes;
        ++picture;
    }
    // Requests raised by the last frames.
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(100);
    while (Clock::now() < end) {
        poll_replies();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (log) std::fflush(log);
}

}  // namespace talvek::tools::replay
