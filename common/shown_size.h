#pragma once
// The size a picture is converted to before the renderer draws it over an
// output. A renderer shrinking by more than 2:1 samples only some of the
// source pixels, point or linear alike, and the thin strokes of text vanish;
// so a picture shown smaller than it is gets shrunk beforehand with an area
// filter, to no more than the output in either direction. The renderer then
// copies it 1:1 or stretches it up, which linear filtering does well.

#include <algorithm>

namespace talvek {

struct PictureSize {
    int width = 0;
    int height = 0;
    bool operator==(const PictureSize&) const = default;
};

// `output`: the drawable size in pixels. A zoomed view keeps the whole
// picture, since its zoom rectangle is given in the picture's own pixels;
// so does an output of no size (a minimised window).
constexpr PictureSize shown_size(PictureSize picture, PictureSize output, bool zoomed) {
    if (zoomed || output.width <= 0 || output.height <= 0) return picture;
    return {std::min(picture.width, output.width), std::min(picture.height, output.height)};
}

}  // namespace talvek
