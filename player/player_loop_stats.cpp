// The statistics panel's side of the loop: the I key, and twice a second
// while it shows, the receiver's counters turned into the panel's text.

#include "player/player_loop.h"

#include "common/socket_drops.h"

namespace talvek::client {

// Each press flips the panel; hiding returns here and keeps the old lines and totals, which the
// next show replaces before draw_overlay reads them again.
void PlayerLoop::toggle_stats() {
    stats.shown = !stats.shown;
    if (!stats.shown) return;
    // Rates need two readings: the first refresh comes half a second on.
    const uint32_t now = ticks();
    // An elapsed time of 0 goes to stats_input, so the first panel's rates cover no interval;
    // stats_input then stores a fresh reading as the baseline for the first real refresh.
    stats.totals_then = receiver.stats().totals();
    receiver.stats().take_durations();  // what piled up while hidden is old
    stats.refreshed_at = now;
    stats.lines = stats_panel_lines(stats_input(now, 0));
    // A new version makes draw_overlay's layout cache differ from stats.version, so the panel's
    // rectangles are rebuilt for the new text.
    ++stats.version;
}

void PlayerLoop::refresh_stats_if_due() {
    if (!stats.shown) return;
    const uint32_t now = ticks();
    // Unsigned subtraction survives the 32-bit tick counter wrapping: refreshed_at 4294967000 and
    // now 204 give elapsed 500.
    const uint32_t elapsed = now - stats.refreshed_at;
    // refreshed_at moves only when a refresh happens, so refreshes come at least 500 ms apart
    // rather than on a fixed grid.
    if (elapsed < STATS_REFRESH_MS) return;
    stats.lines = stats_panel_lines(stats_input(now, elapsed));
    stats.refreshed_at = now;
    ++stats.version;
}

// Besides building the input, this replaces totals_then, drains the receiver's durations and, with
// a window, updates stats.scale.
StatsPanelInput PlayerLoop::stats_input(uint32_t now, uint32_t elapsed_ms) {
    StatsPanelInput in;
    in.codec = args.codec == talvek::VideoCodec::H264 ? "H.264" : "VP8";
    in.stream_width = receiver.frame_width();
    in.stream_height = receiver.frame_height();
    if (window_handle) {
        SDL_GetWindowSize(window_handle, &in.window_width, &in.window_height);
        float dpi = 0;
        const int display = SDL_GetWindowDisplayIndex(window_handle);
        // A failed display index or DPI query leaves dpi 0, which stats_panel_scale turns into
        // scale 1.
        if (display < 0 || SDL_GetDisplayDPI(display, &dpi, nullptr, nullptr) != 0) dpi = 0;
        stats.scale = stats_panel_scale(dpi);
    }
    const talvek::PictureSize picture = receiver.picture_size();
    in.picture_width = picture.width;
    in.picture_height = picture.height;
    in.zoom = view.zoom.zoom;
    SDL_RendererInfo info;
    // With no renderer, or a failed query, renderer stays empty and the panel prints "RENDERER -".
    if (receiver.renderer() && SDL_GetRendererInfo(receiver.renderer(), &info) == 0) {
        in.renderer = info.name;
        in.accelerated = (info.flags & SDL_RENDERER_ACCELERATED) != 0;
    }
    in.replaced_emulated_gpu = receiver.replaced_emulated_gpu();

    const talvek::client::StreamTotals totals = receiver.stats().totals();
    in.totals = totals;
    // Rates come from the counts gained since the previous reading over elapsed_ms; the current
    // totals then become the next baseline.
    in.rates = talvek::client::rates_between(stats.totals_then, totals, elapsed_ms);
    stats.totals_then = totals;
    if (last_new_picture_at) in.ms_since_picture = now - *last_new_picture_at;
    // Taking the durations empties them, so each median covers only the stretch since the last
    // refresh or show.
    talvek::client::StreamDurations durations = receiver.stats().take_durations();
    in.decode_ms = talvek::client::median_of(durations.decode_us) / 1000.0;
    in.draw_ms = talvek::client::median_of(durations.draw_us) / 1000.0;
    in.latency_ms = talvek::client::median_of(durations.latency_us) / 1000.0;
    in.kernel_drops = talvek::udp_socket_drops(socket.get_bound_port());

    in.has_audio = args.has_audio;
    const talvek::client::ScreenAudio& audio = receiver.audio();
    in.audio_open = audio.is_open();
    in.audio_queue_ms = audio.queued_ms();
    in.audio_concealed = audio.concealed_frames();
    in.audio_trimmed = audio.trimmed_pieces();
    in.audio_stretched = audio.stretched_pieces();
    return in;
}

}  // namespace talvek::client
