// Device-context operations that are the same on every backend off Windows.
#include "platform/platform.h"

COLORREF SetTextColor(HDC dc, COLORREF color) {
    if (!dc) return 0xFFFFFFFF;  // CLR_INVALID
    COLORREF old = dc->textColor;
    dc->textColor = color;
    return old;
}
