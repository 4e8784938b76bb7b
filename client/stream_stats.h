#pragma once
// What a stream has done, for the statistics panel: totals that the main
// loop, the receiver and the decode thread count as they go, and the
// durations of the last stretch of frames. Counting is always on and costs
// an atomic add or a short lock per frame; only the panel reads it, twice a
// second, and only while it is shown.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace talvek::client {

// Totals since the start of the stream.
struct StreamTotals {
    uint64_t datagrams = 0;  // video and screen audio, as the loop read them
    uint64_t bytes = 0;
    uint64_t frames_received = 0;  // complete frames reassembled
    uint64_t frames_decoded = 0;
    uint64_t frames_shown = 0;     // pictures uploaded for drawing
    uint64_t frames_timed_out = 0;  // incomplete after 250 ms
    uint64_t frames_overtaken = 0;  // incomplete when a newer frame completed
    uint64_t frames_evicted = 0;    // incomplete when the table was full
    uint64_t decoder_errors = 0;
    uint64_t keyframe_requests = 0;  // sent to the host application
};

// Durations in microseconds gathered since the last take.
struct StreamDurations {
    std::vector<uint32_t> decode_us;   // per frame through the decoder
    std::vector<uint32_t> draw_us;     // per drawing, upload to present
    std::vector<uint32_t> latency_us;  // first datagram of a frame to its drawing
};

// Per second, from two totals `elapsed_ms` apart.
struct StreamRates {
    double datagrams = 0;
    double kilobits = 0;
    double received = 0;
    double decoded = 0;
    double shown = 0;
};
StreamRates rates_between(const StreamTotals& before, const StreamTotals& after,
                          uint32_t elapsed_ms);

// The middle value (the mean of the two middle ones for an even count);
// -1 for none. Reorders `values`.
double median_of(std::vector<uint32_t>& values);

class StreamStats {
public:
    // Any thread.
    void count_datagram(size_t bytes) {
        add(datagrams, 1);
        add(bytes_total, bytes);
    }
    void count_received() { add(frames_received, 1); }
    void count_lost(uint32_t timed_out, uint32_t overtaken, uint32_t evicted) {
        add(frames_timed_out, timed_out);
        add(frames_overtaken, overtaken);
        add(frames_evicted, evicted);
    }
    void count_decoded(bool error, uint32_t decode_us);
    void count_shown() { add(frames_shown, 1); }
    void count_keyframe_request() { add(keyframe_requests, 1); }
    void add_draw_time(uint32_t us);
    void add_latency(uint32_t us);

    StreamTotals totals() const;
    StreamDurations take_durations();

private:
    static void add(std::atomic<uint64_t>& counter, uint64_t n) {
        counter.fetch_add(n, std::memory_order_relaxed);
    }
    // Bounded, should nobody take them: the newest 300 to 600, five to ten
    // seconds at 60 frames per second.
    static constexpr size_t MAX_DURATIONS = 600;
    static void keep(std::vector<uint32_t>& list, uint32_t us);

    std::atomic<uint64_t> datagrams{0};
    std::atomic<uint64_t> bytes_total{0};
    std::atomic<uint64_t> frames_received{0};
    std::atomic<uint64_t> frames_decoded{0};
    std::atomic<uint64_t> frames_shown{0};
    std::atomic<uint64_t> frames_timed_out{0};
    std::atomic<uint64_t> frames_overtaken{0};
    std::atomic<uint64_t> frames_evicted{0};
    std::atomic<uint64_t> decoder_errors{0};
    std::atomic<uint64_t> keyframe_requests{0};

    std::mutex durations_mutex;  // taken alone, never with another lock
    StreamDurations durations;
};

}  // namespace talvek::client
