// Integer zoom of a window's client area: every pixel of the picture becomes
// an equal square of screen pixels, so nothing is blurred or uneven. The one
// rule for every backend: a zoom fitted to a space goes up to kLargestZoom;
// one asked for goes up to what the backend offers (the page 16, the desktop
// window's keys and VELDRIN_ZOOM 8).
#pragma once

namespace common {

// The largest zoom that fits a space: the page's and the desktop's.
constexpr int kLargestZoom = 16;

// A zoom asked for, held to 1 ... largest.
constexpr int ClampZoom(int zoom, int largest = kLargestZoom) {
    return zoom < 1 ? 1 : zoom > largest ? largest : zoom;
}

// The largest zoom, from 1 to `largest`, at which width x height fits in the
// space given; 1 when even that does not fit.
constexpr int FitZoom(int width, int height, int spaceWidth, int spaceHeight,
                      int largest = kLargestZoom) {
    if (width <= 0 || height <= 0) return 1;
    int across = spaceWidth / width, down = spaceHeight / height;
    return ClampZoom(across < down ? across : down, largest);
}

}  // namespace common
