/*
 * Writes one text line per sender event (a sent frame, a keyframe request, a garbage burst), each
 * starting with a steady-clock time in nanoseconds. open() must come first: without a path, or
 * before it, every record call returns at once. Each record is flushed as it is written.
 */
#include "tools/sender/event_log.h"

#include <chrono>

#include "common/log.h"

namespace talvek::tools {

// Steady clock: a monotonic count from an unspecified start, so stamps compare only with each
// other within one run, not with wall time.
int64_t EventLog::now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool EventLog::open(const std::string& path) {
    // An empty path turns the log off and still counts as success.
    if (path.empty()) return true;
    // Mode "w" truncates any file already at the path.
    file.reset(std::fopen(path.c_str(), "w"));
    if (!file) {
        log_err("[Sender] Error: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

// Takes its time from the caller, unlike the other records, which stamp now_ns() themselves.
void EventLog::frame_at(int64_t ns, uint32_t frame_id, uint32_t picture, size_t datagrams,
                        size_t dropped, bool keyframe) {
    if (!file) return;
    std::fprintf(file.get(), "%lld frame %u %u %zu %zu %d\n", static_cast<long long>(ns),
                 frame_id, picture, datagrams, dropped, keyframe ? 1 : 0);
    // Flushed per record, so lines written so far are in the file even if the process ends without
    // closing it.
    std::fflush(file.get());
}

void EventLog::keyframe_request() {
    if (!file) return;
    std::fprintf(file.get(), "%lld kfrq\n", static_cast<long long>(now_ns()));
    std::fflush(file.get());
}

void EventLog::garbage(uint32_t first_frame_id, int units, size_t datagrams) {
    if (!file) return;
    std::fprintf(file.get(), "%lld garbage %u %d %zu\n", static_cast<long long>(now_ns()),
                 first_frame_id, units, datagrams);
    std::fflush(file.get());
}

}  // namespace talvek::tools
