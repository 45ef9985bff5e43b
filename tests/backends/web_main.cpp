// The web backend's start-up runs the cases: the program is the player's
// process, on a page (tests/web/cases.html) that gives it a screen element
// for its canvases and an audio context.
#include <gtest/gtest.h>

#include "platform/platform.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    int argc = 1;
    char name[] = "veldrin_web_backend_tests";
    char* argv[] = {name, nullptr};
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
