/*
 * Computes the rectangles of the stream-ended overlay from the output size. These are a shade over
 * the whole output, a box centred by integer halving with three nested frame rectangles, and a
 * centred square.
 */
#include "client/stream_ended_overlay.h"

#include <algorithm>

namespace talvek::client {

StreamEndedOverlayLayout stream_ended_overlay_layout(int output_width, int output_height) {
    StreamEndedOverlayLayout layout;
    layout.shade = {0, 0, output_width, output_height};

    // The width is the output less OVERLAY_BOX_MARGIN, capped at OVERLAY_BOX_MAX_WIDTH.
    const int box_w = std::min(output_width - OVERLAY_BOX_MARGIN, OVERLAY_BOX_MAX_WIDTH);
    const int box_x = (output_width - box_w) / 2;
    const int box_y = (output_height - OVERLAY_BOX_HEIGHT) / 2;
    for (int i = 0; i < 3; ++i) {
        // Frame i lies i pixels outward on every side. i = 0 is the box itself, and i = 2 is 4
        // pixels wider and taller.
        layout.frame[static_cast<size_t>(i)] = {box_x - i, box_y - i, box_w + 2 * i,
                                                OVERLAY_BOX_HEIGHT + 2 * i};
    }
    layout.square = {(output_width - OVERLAY_SQUARE_SIZE) / 2,
                     (output_height - OVERLAY_SQUARE_SIZE) / 2, OVERLAY_SQUARE_SIZE,
                     OVERLAY_SQUARE_SIZE};
    return layout;
}

}  // namespace talvek::client
