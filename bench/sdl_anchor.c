/* The start-up the player's is measured against: a minimal SDL program that
 * opens a window of the player's size and presents one filled frame, then
 * waits to be ended. Same video settings as the player: a software surface on
 * the display's own driver. */
#include <SDL.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    int width = argc > 1 ? atoi(argv[1]) : 256;
    int height = argc > 2 ? atoi(argv[2]) : 112;
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_Window* window = SDL_CreateWindow("VELDRIN", SDL_WINDOWPOS_UNDEFINED,
                                          SDL_WINDOWPOS_UNDEFINED, width, height, 0);
    if (!window) return 1;
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface) return 1;
    SDL_FillRect(surface, NULL, SDL_MapRGB(surface->format, 40, 90, 160));
    SDL_UpdateWindowSurface(window);
    for (;;) {
        SDL_Event ev;
        if (SDL_WaitEvent(&ev) && ev.type == SDL_QUIT) break;
    }
    SDL_Quit();
    return 0;
}
