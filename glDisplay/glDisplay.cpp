#include "glDisplay/glDisplay.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>

namespace {

// SDL's video subsystem is started once per process and shared by windows.
bool startVideo() {
    if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr,
                 "glDisplay: %s: %s\n"
                 "glDisplay: no window can be shown here; run with -nodpy for no window\n",
                 what, SDL_GetError());
    std::exit(1);
}

}  // namespace

glDisplay::glDisplay() : window(0), height(0), width(0), packing(0) {}

glDisplay::glDisplay(int h, int w, const char* name, int packing)
    : window(-1), height(h), width(w), packing(packing) {
    init(h, w, name, packing);
}

glDisplay::~glDisplay() { close(); }

bool glDisplay::available() { return startVideo(); }

void glDisplay::init(int h, int w, const char* name, int pk) {
    if (window == -1) return;
    height = h;
    width = w;
    packing = pk;
    if (!startVideo()) fail("cannot reach a window system");
    sdlWindow_ = SDL_CreateWindow(name, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width,
                                  height, SDL_WINDOW_SHOWN);
    if (!sdlWindow_) fail("cannot open a window");
    // The frame is a fixed-size picture: never stretched or resized.
    renderer_ = SDL_CreateRenderer(sdlWindow_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) fail("cannot draw into the window");
    Uint32 format = packing == 1 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_RGBX8888;
    texture_ = SDL_CreateTexture(renderer_, format, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!texture_) fail("cannot create the frame texture");
    window = SDL_GetWindowID(sdlWindow_);
}

glDisplay& glDisplay::operator=(const uint32_t* pixels) {
    if (!texture_) return *this;
    int pitch = packing == 1 ? width * 2 : width * 4;
    SDL_UpdateTexture(texture_, nullptr, pixels, pitch);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
    // Keep the window responsive: the loop never waits for events.
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    return *this;
}

void glDisplay::close() {
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (sdlWindow_) SDL_DestroyWindow(sdlWindow_);
    texture_ = nullptr;
    renderer_ = nullptr;
    sdlWindow_ = nullptr;
}
