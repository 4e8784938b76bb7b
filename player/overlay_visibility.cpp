/*
 * Holds the bar's shown flag and activity stamp; start-up and activity calls show it, auto_hide
 * clears it after idle time.
 */
#include "player/overlay_visibility.h"

namespace talvek::client {

void start_display_period(OverlayVisibility& overlay, uint32_t now) {
    overlay.visible = true;
    // Example: started at tick 1000, the stamp is 4000, so auto_hide hides only once ticks pass
    // 6000.
    overlay.last_activity = now + OVERLAY_STARTUP_EXTRA_MS;  // wraps like the ticks do
}

void note_activity(OverlayVisibility& overlay, uint32_t now) {
    overlay.visible = true;
    overlay.last_activity = now;
}

void auto_hide(OverlayVisibility& overlay, bool volume_dragging, uint32_t now) {
    if (!overlay.visible || volume_dragging) return;
    const auto elapsed = static_cast<int32_t>(now - overlay.last_activity);
    if (elapsed > OVERLAY_HIDE_AFTER_MS) overlay.visible = false;
}

}  // namespace talvek::client
