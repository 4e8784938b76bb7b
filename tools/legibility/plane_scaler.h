#pragma once
// The references a shown picture is measured against, computed here rather
// than by SDL or libswscale so the yardstick does not share the faults of
// what it measures:
// - area_scale: each output pixel is the mean of the source area it covers,
//   source pixels cut by its edges weighted by the fraction inside (a box
//   filter of fractional coverage). The ideal for a smaller window.
// - bilinear_scale: linear interpolation between the source pixel centres,
//   edges clamped, as a GPU's linear sampler does. The reference for a
//   larger window.
// - nearest_scale: the source pixel under each output pixel's centre, what
//   a nearest-neighbour stretch shows; for contrast.

#include "tools/legibility/luma_plane.h"

namespace talvek::tools::legibility {

LumaPlane area_scale(const LumaPlane& source, int width, int height);
LumaPlane bilinear_scale(const LumaPlane& source, int width, int height);
LumaPlane nearest_scale(const LumaPlane& source, int width, int height);

// area_scale when the picture shrinks on both axes, else bilinear_scale:
// the ideal for a window of that size.
LumaPlane ideal_scale(const LumaPlane& source, int width, int height);

}  // namespace talvek::tools::legibility
