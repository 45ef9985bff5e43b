// The classic window frame that the player's outer window sizes assume:
// 4-pixel sizing borders and a 19-pixel caption. Every backend off Windows
// sizes its client areas by it.
#pragma once

constexpr int kClassicFrameBorder = 4;
constexpr int kClassicCaptionHeight = 19;
constexpr int kClassicFrameWidth = 2 * kClassicFrameBorder;
constexpr int kClassicFrameHeight = 2 * kClassicFrameBorder + kClassicCaptionHeight;

// Client size for an outer size; never negative.
inline int ClientWidthOf(int outerWidth) {
    return outerWidth > kClassicFrameWidth ? outerWidth - kClassicFrameWidth : 0;
}
inline int ClientHeightOf(int outerHeight) {
    return outerHeight > kClassicFrameHeight ? outerHeight - kClassicFrameHeight : 0;
}
