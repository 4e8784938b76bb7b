/*
 * Counts a stream's progress with relaxed atomic counters that any thread may add to, and keeps
 * three duration lists behind one mutex. totals snapshots the counters, and take_durations moves
 * the lists out, leaving them empty. rates_between turns two snapshots into per-second rates, and
 * median_of summarizes one duration list.
 */
#include "client/stream_stats.h"

#include <algorithm>

namespace talvek::client {

StreamRates rates_between(const StreamTotals& before, const StreamTotals& after,
                          uint32_t elapsed_ms) {
    // Zero elapsed time gives all-zero rates instead of a division by zero.
    if (elapsed_ms == 0) return {};
    const double seconds = elapsed_ms / 1000.0;
    auto per_second = [seconds](uint64_t from, uint64_t to) {
        // A counter smaller after than before gives 0 rather than a huge wrapped unsigned
        // difference.
        return to >= from ? static_cast<double>(to - from) / seconds : 0.0;
    };
    StreamRates r;
    r.datagrams = per_second(before.datagrams, after.datagrams);
    // Bytes per second times 8 over 1000. For example, 250000 bytes in 2000 ms is 125000 B/s,
    // which is 1000 kilobits.
    r.kilobits = per_second(before.bytes, after.bytes) * 8.0 / 1000.0;
    r.received = per_second(before.frames_received, after.frames_received);
    r.decoded = per_second(before.frames_decoded, after.frames_decoded);
    r.shown = per_second(before.frames_shown, after.frames_shown);
    return r;
}

double median_of(std::vector<uint32_t>& values) {
    if (values.empty()) return -1.0;
    const size_t mid = values.size() / 2;
    // nth_element puts the mid-th smallest value at mid, with nothing larger before it. For an
    // even count, the lower middle value is therefore the largest of the first half. With
    // {4,1,3,2}, mid is 2, upper is 3, lower is 2, and the result is 2.5.
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid),
                     values.end());
    const double upper = values[mid];
    if (values.size() % 2 == 1) return upper;
    const uint32_t lower =
        *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid));
    // upper is a double, so the sum cannot overflow uint32_t.
    return (lower + upper) / 2.0;
}

// The older half goes at once when full: a hidden panel costs one append
// per frame, not a shift of the whole list.
void StreamStats::keep(std::vector<uint32_t>& list, uint32_t us) {
    // At 600 entries the oldest 300 go, so between 300 and 600 are always kept.
    if (list.size() >= MAX_DURATIONS) {
        list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(MAX_DURATIONS / 2));
    }
    list.push_back(us);
}

// Decode thread.
void StreamStats::count_decoded(bool error, uint32_t decode_us) {
    if (error) {
        // A failed frame is neither timed nor counted as decoded.
        add(decoder_errors, 1);
        return;
    }
    add(frames_decoded, 1);
    std::lock_guard lock(durations_mutex);
    keep(durations.decode_us, decode_us);
}

void StreamStats::add_draw_time(uint32_t us) {
    std::lock_guard lock(durations_mutex);
    keep(durations.draw_us, us);
}

void StreamStats::add_latency(uint32_t us) {
    std::lock_guard lock(durations_mutex);
    keep(durations.latency_us, us);
}

StreamTotals StreamStats::totals() const {
    // Each counter is read on its own with no ordering between them. A snapshot may therefore mix
    // moments, for example frames_decoded counting a frame that frames_received, read earlier,
    // does not.
    auto get = [](const std::atomic<uint64_t>& c) { return c.load(std::memory_order_relaxed); };
    StreamTotals t;
    t.datagrams = get(datagrams);
    t.bytes = get(bytes_total);
    t.frames_received = get(frames_received);
    t.frames_decoded = get(frames_decoded);
    t.frames_shown = get(frames_shown);
    t.frames_timed_out = get(frames_timed_out);
    t.frames_overtaken = get(frames_overtaken);
    t.frames_evicted = get(frames_evicted);
    t.decoder_errors = get(decoder_errors);
    t.keyframe_requests = get(keyframe_requests);
    return t;
}

StreamDurations StreamStats::take_durations() {
    std::lock_guard lock(durations_mutex);
    StreamDurations taken = std::move(durations);
    // A moved-from vector is only valid, not guaranteed empty, so the lists are reset explicitly.
    durations = {};
    return taken;
}

}  // namespace talvek::client
