/*
 * Holds up to SLOTS compressed frames in a circular buffer tracked by queue_read, queue_write and
 * queue_count. Overwritten and already decoded frames give their buffers to a bounded spare list
 * that take_spare hands back for refilling.
 */
#include "client/decode_ring.h"

#include <utility>

namespace talvek::client {

void DecodeRing::push(EncodedFrame frame) {
    if (decode_queue.size() < SLOTS) decode_queue.resize(SLOTS);
    if (queue_count < SLOTS) {
        ++queue_count;
    } else {
        // When full, the write slot is the oldest frame, so the read index moves past it and its
        // buffer is saved before the overwrite.
        queue_read = (queue_read + 1) % SLOTS;  // the oldest is overwritten below
        keep_spare(std::move(decode_queue[queue_write]));
    }
    decode_queue[queue_write] = std::move(frame);
    queue_write = (queue_write + 1) % SLOTS;
}

void DecodeRing::take_all(std::vector<EncodedFrame>& batch) {
    for (EncodedFrame& spent : batch) keep_spare(std::move(spent));
    batch.clear();
    for (; queue_count > 0; --queue_count) {
        // exchange leaves an empty frame behind, so slots hold no moved-out buffers.
        batch.push_back(std::exchange(decode_queue[queue_read], {}));
        queue_read = (queue_read + 1) % SLOTS;
    }
}

EncodedFrame DecodeRing::take_spare() {
    if (spares.empty()) return {};
    EncodedFrame buffer = std::move(spares.back());
    spares.pop_back();
    return buffer;
}

void DecodeRing::keep_spare(EncodedFrame buffer) {
    // Buffers without capacity are not kept: they save no allocation.
    if (buffer.capacity() > 0 && spares.size() < SLOTS) spares.push_back(std::move(buffer));
}

void DecodeRing::forget_queued() {
    queue_count = 0;
    queue_read = 0;
    queue_write = 0;
}

void DecodeRing::release() {
    decode_queue = {};
    spares = {};
    forget_queued();
}

}  // namespace talvek::client
