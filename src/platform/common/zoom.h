// Integer zoom of a window's client area: every pixel of the picture becomes
// an equal square of screen pixels, so nothing is blurred or uneven.
#pragma once

namespace common {

constexpr int kLargestZoom = 16;

// The largest zoom, from 1 to kLargestZoom, at which width x height fits in
// the space given; 1 when even that does not fit.
constexpr int FitZoom(int width, int height, int spaceWidth, int spaceHeight) {
    int zoom = 1;
    while (zoom < kLargestZoom && width > 0 && height > 0 && width * (zoom + 1) <= spaceWidth &&
           height * (zoom + 1) <= spaceHeight) {
        ++zoom;
    }
    return zoom;
}

// A zoom asked for, held to 1 ... kLargestZoom.
constexpr int ClampZoom(int zoom) {
    return zoom < 1 ? 1 : zoom > kLargestZoom ? kLargestZoom : zoom;
}

}  // namespace common
