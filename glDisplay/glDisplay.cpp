#include "glDisplay/glDisplay.h"

#include <SDL2/SDL.h>

#include <algorithm>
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
    takeEvents();
    return *this;
}

void glDisplay::takeEvents() {
    int ww = width, wh = height;
    SDL_GetWindowSize(sdlWindow_, &ww, &wh);
    // Window pixels to frame pixels, should the window manager resize it.
    auto toFrame = [&](int x, int y, int& u, int& v) {
        u = ww > 0 ? x * width / ww : x;
        v = wh > 0 ? y * height / wh : y;
    };
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
            case SDL_MOUSEBUTTONDOWN:
                if (e.button.button != SDL_BUTTON_LEFT) break;
                input.dragging = 1;
                toFrame(e.button.x, e.button.y, input.drag[0], input.drag[1]);
                input.drag[2] = input.drag[0];
                input.drag[3] = input.drag[1];
                break;
            case SDL_MOUSEMOTION:
                if (input.dragging) toFrame(e.motion.x, e.motion.y, input.drag[2], input.drag[3]);
                break;
            case SDL_MOUSEBUTTONUP:
                if (e.button.button != SDL_BUTTON_LEFT || !input.dragging) break;
                toFrame(e.button.x, e.button.y, input.drag[2], input.drag[3]);
                input.dragging = 0;
                input.boxDone = 1;
                input.box[0] = std::min(input.drag[0], input.drag[2]);
                input.box[1] = std::min(input.drag[1], input.drag[3]);
                input.box[2] = std::abs(input.drag[2] - input.drag[0]);
                input.box[3] = std::abs(input.drag[3] - input.drag[1]);
                break;
            case SDL_KEYDOWN:
                if (e.key.keysym.sym > 0 && e.key.keysym.sym < 128) input.key = e.key.keysym.sym;
                break;
            default:
                break;
        }
    }
}

void glDisplay::close() {
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (sdlWindow_) SDL_DestroyWindow(sdlWindow_);
    texture_ = nullptr;
    renderer_ = nullptr;
    sdlWindow_ = nullptr;
}
