// Device contexts of the double.
#include "platform/fake/fake.h"

namespace fake {
static std::vector<std::unique_ptr<VeldrinDC>> windowDCs;
static void ResetGdi() { windowDCs.clear(); }
static const bool registered = (RegisterReset(ResetGdi), true);
}  // namespace fake

using namespace fake;

HDC GetDC(HWND window) {
    calls.push_back("GetDC");
    auto dc = std::make_unique<VeldrinDC>();
    *dc = VeldrinDC{};
    dc->window = window;
    windowDCs.push_back(std::move(dc));
    return windowDCs.back().get();
}
