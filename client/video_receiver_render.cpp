// Drawing, main thread only: a picture the decode thread has handed over
// since the last call goes to the window's texture, the decode thread is
// told the size the window now wants pictures at, and the window draws.

#include "client/video_receiver.h"
#include "common/log.h"

namespace talvek::client {

// Nothing happens when the receiver is neither running nor ended; returns
// whether drawing goes on. `first_datagram` is set when a new picture went
// up: the time its frame's first datagram arrived.
bool VideoReceiver::upload_new_picture(std::optional<TimePoint>& first_datagram) {
    if (!running && !stream_ended) return false;
    if (running) {
        // Under frame_mutex an upload never meets a half-swapped buffer.
        std::lock_guard lock(frame_mutex);
        if (frame_ready) {
            video_window.upload(display_buffer.data(), display_size);
            frame_ready = false;
            first_datagram = display_first_datagram;
            display_first_datagram.reset();
        }
    }
    return true;
}

// After the present: the new picture is on screen.
void VideoReceiver::count_shown(const std::optional<TimePoint>& first_datagram) {
    if (!first_datagram) return;
    stream_stats.count_shown();
    const auto latency =
        std::chrono::duration_cast<std::chrono::microseconds>(now() - *first_datagram);
    if (latency.count() >= 0) stream_stats.add_latency(static_cast<uint32_t>(latency.count()));
}

// Once per change of the size; the decode thread then converts the last
// picture again at once, so a still stream is shown sharp at the new size.
void VideoReceiver::request_picture_size(PictureSize size) {
    if (size == requested_size) return;
    requested_size = size;
    {
        std::lock_guard lock(queue_mutex);
        wanted_size = size;
        reconvert_wanted = true;
    }
    queue_cv.notify_all();
}

void VideoReceiver::restore_texture() {
    if (!video_window.replace_texture()) return;
    // The display buffer holds the picture last uploaded, or a newer one:
    // either is right, and an ended stream keeps showing its last.
    std::lock_guard lock(frame_mutex);
    const size_t bytes = static_cast<size_t>(display_size.width) *
                         static_cast<size_t>(display_size.height) * 4;
    if (display_buffer.size() >= bytes) video_window.upload(display_buffer.data(), display_size);
}

void VideoReceiver::render() {
    if (!video_window.ready()) return;
    std::optional<TimePoint> first_datagram;
    if (!upload_new_picture(first_datagram)) return;
    request_picture_size(video_window.wanted_picture_size(true));
    video_window.draw(stream_ended, true, true);
    count_shown(first_datagram);
}

void VideoReceiver::update() {
    if (!video_window.ready()) {
        log_out("[RECV UPDATE] uid=%u SKIPPED: null SDL (window=%p, renderer=%p, texture=%p)\n",
                uid, static_cast<void*>(video_window.sdl_window()),
                static_cast<void*>(video_window.sdl_renderer()),
                static_cast<void*>(video_window.sdl_texture()));
        return;
    }
    std::optional<TimePoint> first_datagram;
    if (!upload_new_picture(first_datagram)) return;
    request_picture_size(video_window.wanted_picture_size(false));
    video_window.draw(stream_ended, false, false);
    count_shown(first_datagram);
}

void VideoReceiver::render_stream_ended_overlay() { video_window.render_stream_ended_overlay(); }

void VideoReceiver::set_zoom_rect(bool enabled, int x, int y, int w, int h) {
    video_window.set_zoom_rect(enabled, x, y, w, h);
}

void VideoReceiver::set_overlay_callback(OverlayCallback callback) {
    video_window.set_overlay_callback(std::move(callback));
}

void VideoReceiver::set_picture_callback(PictureCallback callback) {
    std::lock_guard lock(picture_callback_mutex);
    picture_callback = std::move(callback);
}

}  // namespace talvek::client
