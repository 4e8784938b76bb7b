/*
 * Sorts one inbound datagram into screen audio, video or dropped by its media header.
 */
#include "player/datagram_route.h"

#include "common/media_header.h"

namespace talvek::client {

DatagramRoute route_datagram(const uint8_t* data, int length) {
    // Checked first, so the header is never read from a short buffer.
    if (length < talvek::MEDIA_HEADER_SIZE) return DatagramRoute::Dropped;
    const talvek::MediaHeader header = talvek::read_media_header(data);
    return talvek::is_screen_audio(header.flags) ? DatagramRoute::ScreenAudio
                                                 : DatagramRoute::Video;
}

}  // namespace talvek::client
