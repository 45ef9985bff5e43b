// The SDL backend's start-up runs the cases: the program is the player's
// process. SDL's dummy video driver gives windows no screen; its disk driver
// stands in for sound hardware (its dummy audio driver opens one device at a
// time, and the backend never closes one).
#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/platform.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    SDL_setenv("SDL_AUDIODRIVER", "disk", 1);
    SDL_setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    SDL_setenv("SDL_VIDEODRIVER", "dummy", 1);  // windows with surfaces, shown nowhere
    int argc = 1;
    char name[] = "veldrin_sdl_backend_tests";
    char* argv[] = {name, nullptr};
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
