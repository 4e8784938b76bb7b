/*
 * Cuts an encoded frame into datagrams, each holding a MediaHeader, then a FragmentHeader, then up
 * to SLOT payload bytes. make_fragment builds one datagram. cut_into_fragments slices a buffer
 * into consecutive slots. cut_video_frame adds the video limits and keeps a running sequence
 * number across frames.
 */
#include "tools/sender/fragmenter.h"

#include <algorithm>
#include <cstring>

#include "common/media_header.h"

namespace talvek::tools {

namespace {
constexpr size_t SLOT = static_cast<size_t>(VIDEO_FRAGMENT_MAX_PAYLOAD);
}

// Rounds up, with at least one fragment: an empty frame gives 1, and a frame of 2*SLOT+1 bytes
// gives 3.
size_t fragment_count_for(size_t frame_bytes) {
    return std::max<size_t>(1, (frame_bytes + SLOT - 1) / SLOT);
}

// payload_size is written as given, not taken from payload_bytes, so a caller can make it disagree
// with the bytes carried.
Datagram make_fragment(uint32_t frame_id, uint16_t index, uint16_t count, uint16_t payload_size,
                       const uint8_t* payload, size_t payload_bytes, uint8_t flags,
                       uint32_t sequence) {
    // Zero-filled and sized for both headers plus exactly payload_bytes, so there is no trailing
    // padding.
    Datagram d(FRAGMENT_PAYLOAD_OFFSET + payload_bytes, 0);
    MediaHeader media{};
    media.sequence = sequence;
    // Counts the fragment header plus payload, clamped so a huge payload cannot wrap the 16-bit
    // field.
    media.payload_length = static_cast<uint16_t>(
        std::min<size_t>(payload_bytes + sizeof(FragmentHeader), UINT16_MAX));
    media.flags = flags;
    std::memcpy(d.data(), &media, sizeof media);

    FragmentHeader fragment{};
    fragment.frame_id = frame_id;
    fragment.fragment_index = index;
    fragment.fragment_count = count;
    fragment.payload_size = payload_size;
    std::memcpy(d.data() + FRAGMENT_HEADER_OFFSET, &fragment, sizeof fragment);

    if (payload_bytes > 0) std::memcpy(d.data() + FRAGMENT_PAYLOAD_OFFSET, payload, payload_bytes);
    return d;
}

bool cut_into_fragments(uint32_t frame_id, const uint8_t* frame, size_t frame_bytes,
                        const FragmentOptions& options, std::vector<Datagram>& out) {
    const size_t count = fragment_count_for(frame_bytes);
    // The index and count fields are 16-bit, so larger frames are refused before anything is
    // appended.
    if (count > UINT16_MAX) return false;
    for (size_t i = 0; i < count; ++i) {
        const size_t offset = i * SLOT;
        // The last fragment takes the remainder: with 2*SLOT+1 bytes, fragment 2 starts at 2*SLOT
        // and carries 1 byte.
        const size_t n = std::min(SLOT, frame_bytes - std::min(offset, frame_bytes));
        out.push_back(make_fragment(frame_id, static_cast<uint16_t>(i),
                                    static_cast<uint16_t>(count), static_cast<uint16_t>(n),
                                    frame + offset, n, options.flags,
                                    options.first_sequence + static_cast<uint32_t>(i)));
    }
    return true;
}

bool cut_video_frame(uint32_t frame_id, const uint8_t* frame, size_t frame_bytes,
                     uint32_t& next_sequence, std::vector<Datagram>& out) {
    // Empty frames and frames needing more than VIDEO_MAX_FRAGMENTS are refused, with out and
    // next_sequence left untouched.
    if (frame_bytes == 0 || fragment_count_for(frame_bytes) > VIDEO_MAX_FRAGMENTS) return false;
    FragmentOptions options;
    options.flags = VOICE_FLAG_VIDEO;
    options.first_sequence = next_sequence;
    const size_t before = out.size();
    cut_into_fragments(frame_id, frame, frame_bytes, options, out);
    // Advances by the number of fragments appended, so the next frame's sequence numbers follow on
    // without a gap.
    next_sequence += static_cast<uint32_t>(out.size() - before);
    return true;
}

}  // namespace talvek::tools
