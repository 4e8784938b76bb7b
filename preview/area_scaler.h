#pragma once
// Shrinks B, G, R, A pictures with an area filter: each target pixel is the
// average of the source area it covers, fractions of pixels at its edges
// weighed by how much of them it covers. Unlike a renderer's sampling, it
// keeps every 1-pixel line of text at any ratio. No SDL: the caller uploads.

#include <cstdint>
#include <vector>

#include "common/shown_size.h"

namespace talvek::client {

class AreaScaler {
public:
    // `target` no larger than `source` in either direction, both at least
    // 1 x 1; rows packed in both pictures. The weights are made once per pair
    // of sizes and kept.
    void shrink(const uint8_t* source, talvek::PictureSize source_size, uint8_t* target,
                talvek::PictureSize target_size);

    // Fixed point of the weights: the weights of one target pixel sum to
    // this. Rounding the weights and the vertical pass's sums each cost at
    // most about a level; the text a window shows loses nothing to it.
    static constexpr int WEIGHT_ONE = 256;

private:
    // The source pixels one target pixel covers, along one direction.
    struct Span {
        int first = 0;
        int count = 0;
        int weights = 0;  // index of the first weight
    };
    struct Axis {
        int source = 0;
        int target = 0;
        std::vector<Span> spans;
        std::vector<uint16_t> weights;
    };
    static void make_axis(Axis& axis, int source, int target);
    void halve(const uint8_t* source, talvek::PictureSize source_size, uint8_t* target,
               talvek::PictureSize target_size);

    Axis columns;
    Axis rows;
    std::vector<uint16_t> row_sums;  // one source-wide row: weighed sums, 8.8 fixed point
    std::vector<uint16_t> row;       // the same, rounded to 8 bits
};

}  // namespace talvek::client
