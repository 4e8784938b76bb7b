// The static fine-detail picture as a video source: drawn once, converted
// anew each call since the encoder may still hold the last frame.

#include <vector>

#include "tools/sender/picture_scaler.h"
#include "tools/sender/text_picture.h"
#include "tools/sender/video_source.h"

namespace talvek::tools {

namespace {

class TextPictureSource final : public VideoSource {
public:
    TextPictureSource(int width_, int height_)
        : width(width_), height(height_), bgra(make_text_picture(width_, height_)) {}

    bool next(AVFrame* frame, uint32_t) override {
        return scaler.scale_bgra(bgra.data(), width, height, frame);
    }

    std::string describe() const override { return "text picture"; }

private:
    int width;
    int height;
    std::vector<uint8_t> bgra;
    PictureScaler scaler;
};

}  // namespace

std::unique_ptr<VideoSource> make_text_picture_source(int width, int height) {
    return std::make_unique<TextPictureSource>(width, height);
}

}  // namespace talvek::tools
