/*
 * Turns a kind name into a list of malformed kinds and schedules bursts of malformed units by
 * elapsed time. Each burst builds a fresh MalformedGenerator from the seed and the burst count,
 * and cycles through the kinds with a counter that carries over between bursts. make_burst's
 * return value tells the caller which frame id the stream resumes at.
 */
#include "tools/sender/garbage_bursts.h"

#include <string>

#include "common/log.h"

namespace talvek::tools {

// "all" gives every kind in ALL_MALFORMED_KINDS order; other names must match one kind exactly.
std::optional<std::vector<MalformedKind>> malformed_kinds_named(std::string_view name) {
    if (name == "all") {
        return std::vector<MalformedKind>(std::begin(ALL_MALFORMED_KINDS),
                                          std::end(ALL_MALFORMED_KINDS));
    }
    if (std::optional<MalformedKind> kind = parse_malformed_kind(name)) {
        return std::vector<MalformedKind>{*kind};
    }
    return std::nullopt;
}

GarbageBursts::GarbageBursts(double every_seconds, int units_, std::vector<MalformedKind> kinds_,
                             uint32_t seed_)
    : every(every_seconds), units(units_), kinds(std::move(kinds_)), seed(seed_) {}

bool GarbageBursts::due(double elapsed_seconds) const {
    // Scheduled from the burst count, not from when the last burst went out: with every = 2.0, the
    // first burst is due at 2 s and the second at 4 s. A late caller keeps seeing true until the
    // bursts catch up.
    return enabled() && elapsed_seconds >= every * static_cast<double>(bursts + 1);
}

uint32_t GarbageBursts::make_burst(uint32_t first_frame_id, std::vector<Datagram>& out) {
    // A generator per burst starts its ids where this burst's range does;
    // the seed moves on so no two bursts carry the same bytes.
    MalformedGenerator generator(seed + static_cast<uint32_t>(bursts) * 7919u, first_frame_id);
    for (int i = 0; i < units; ++i) {
        // units_made is not reset per burst: with 3 kinds and 2 units, burst one uses kinds 0 and
        // 1, and burst two uses kinds 2 and 0.
        generator.next(kinds[units_made % kinds.size()], out);
        ++units_made;
    }
    ++bursts;
    // The generator spends one frame id per unit, so this burst used first_frame_id up to this
    // value minus one.
    return first_frame_id + static_cast<uint32_t>(units);
}

std::optional<GarbageBursts> garbage_bursts_for(double every_seconds, int units,
                                                std::string_view kind, uint32_t seed) {
    std::optional<std::vector<MalformedKind>> kinds = malformed_kinds_named(kind);
    if (!kinds) {
        log_err("[Sender] Error: unknown --kind %s\n", std::string(kind).c_str());
        return std::nullopt;
    }
    return GarbageBursts(every_seconds, units, std::move(*kinds), seed);
}

}  // namespace talvek::tools
