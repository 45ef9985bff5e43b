/*
 * Grows a client rectangle to its outer window's, so 320 x 240 becomes 328 x 267.
 */
#include "platform/common/classic_frame.h"

#include "platform/platform.h"

BOOL AdjustWindowRectEx(RECT* rect, DWORD, BOOL, DWORD) {
    rect->left -= kClassicFrameBorder;
    rect->right += kClassicFrameBorder;
    rect->top -= kClassicFrameBorder + kClassicCaptionHeight;
    rect->bottom += kClassicFrameBorder;
    return TRUE;
}
