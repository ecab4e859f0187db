/*
 * Shows video frames in an SDL window and turns the user's mouse and key actions into the public
 * input record. init builds window, renderer and textures in that order, and close releases them
 * in reverse. Assigning a pixel pointer uploads the frame, draws the strip under it if there is
 * one, presents both and then drains SDL's event queue, so input changes only when a frame is
 * shown. Setting the strip's text only fills a texture, which the next frame brings to the screen.
 */
#include "glDisplay/glDisplay.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "glDisplay/glFont.h"

namespace {

// SDL's video subsystem is started once per process and shared by windows.
bool startVideo() {
    if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
    // The hint has to be set before SDL starts, otherwise SDL would by default catch SIGINT and
    // turn Ctrl-C into a quit event.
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

// With window already -1, init returns at once. The SDL pointers stay null, so frames, strip text
// and titles given to this object are dropped.
glDisplay::glDisplay(int h, int w, const char* name, int packing)
    : window(-1), height(h), width(w), packing(packing) {
    init(h, w, name, packing);
}

glDisplay::~glDisplay() { close(); }

// On success the video subsystem stays running, and a later init finds it started.
bool glDisplay::available() { return startVideo(); }

void glDisplay::init(int h, int w, const char* name, int pk, bool withStrip) {
    if (window == -1) return;
    height = h;
    width = w;
    packing = pk;
    stripRows_ = withStrip ? stripHeight : 0;
    if (!startVideo()) fail("cannot reach a window system");
    sdlWindow_ = SDL_CreateWindow(name, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width,
                                  height + stripRows_, SDL_WINDOW_SHOWN);
    if (!sdlWindow_) fail("cannot open a window");
    // The frame is a fixed-size picture: never stretched or resized.
    renderer_ = SDL_CreateRenderer(sdlWindow_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) fail("cannot draw into the window");
    // RGBX8888 describes a native word with red in the top bits, which on a little-endian machine
    // is x, b, g, r in memory.
    Uint32 format = packing == 1 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_RGBX8888;
    texture_ = SDL_CreateTexture(renderer_, format, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!texture_) fail("cannot create the frame texture");
    if (stripRows_) {
        stripTexture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888,
                                          SDL_TEXTUREACCESS_STREAMING, width, stripRows_);
        if (!stripTexture_) fail("cannot create the status strip");
        // A new streaming texture has undefined contents, so black is uploaded for frames shown
        // before the first setStrip.
        strip_.assign(static_cast<size_t>(width) * stripRows_, 0);
        SDL_UpdateTexture(stripTexture_, nullptr, strip_.data(), width * 4);
    }
    // SDL gives real windows ids above 0, which keeps them distinct from 0 (not opened yet) and -1
    // (never to be opened).
    window = SDL_GetWindowID(sdlWindow_);
}

void glDisplay::setStrip(const StripText* runs, int count) {
    if (!stripTexture_) return;
    std::fill(strip_.begin(), strip_.end(), 0u);
    int x = 2;
    for (int i = 0; i < count; ++i) {
        // Packed as 0x00RRGGBB to suit the strip's RGB888 texture: 255, 255, 0 gives 0xFFFF00.
        const uint32_t colour = static_cast<uint32_t>(runs[i].r) << 16 |
                                static_cast<uint32_t>(runs[i].g) << 8 | runs[i].b;
        x = glFont::draw(strip_.data(), width, x, 1, runs[i].text, colour, width - 2);
    }
    SDL_UpdateTexture(stripTexture_, nullptr, strip_.data(), width * 4);
}

void glDisplay::setTitle(const char* title) {
    if (sdlWindow_) SDL_SetWindowTitle(sdlWindow_, title);
}

glDisplay& glDisplay::operator=(const uint32_t* pixels) {
    if (!texture_) return *this;
    // Bytes per row: a width of 320 gives 640 with packing 1 and 1280 otherwise. The caller's
    // buffer must hold height such rows.
    int pitch = packing == 1 ? width * 2 : width * 4;
    SDL_UpdateTexture(texture_, nullptr, pixels, pitch);
    const SDL_Rect frame = {0, 0, width, height};
    SDL_RenderCopy(renderer_, texture_, nullptr, &frame);
    if (stripTexture_) {
        const SDL_Rect below = {0, height, width, stripRows_};
        SDL_RenderCopy(renderer_, stripTexture_, nullptr, &below);
    }
    SDL_RenderPresent(renderer_);
    // Keep the window responsive: the loop never waits for events.
    takeEvents();
    return *this;
}

void glDisplay::takeEvents() {
    int ww = width, wh = height + stripRows_;
    SDL_GetWindowSize(sdlWindow_, &ww, &wh);
    // Window pixels to frame pixels, should the window manager resize it; a
    // drag onto the strip stops at the frame's last row.
    auto toFrame = [&](int x, int y, int& u, int& v) {
        // Multiplying first keeps the integer division exact enough: with a 320-pixel frame in a
        // window 640 wide, x = 101 gives 50. With 240 rows, a 12-row strip and no stretching, y =
        // 250 is held at 239.
        u = ww > 0 ? x * width / ww : x;
        v = wh > 0 ? y * (height + stripRows_) / wh : y;
        v = std::min(v, height - 1);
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
                // A drag may run in any direction, so the smaller coordinates become the corner:
                // (50, 80) to (20, 100) gives x 20, y 80, w 30, h 20. A click without movement
                // still sets boxDone, with w and h 0.
                input.box[0] = std::min(input.drag[0], input.drag[2]);
                input.box[1] = std::min(input.drag[1], input.drag[3]);
                input.box[2] = std::abs(input.drag[2] - input.drag[0]);
                input.box[3] = std::abs(input.drag[3] - input.drag[1]);
                break;
            case SDL_KEYDOWN:
                // Auto-repeat is ignored for space, or holding it down would flip paused back and
                // forth.
                if (e.key.keysym.sym == SDLK_q || e.key.keysym.sym == SDLK_ESCAPE)
                    input.quit = 1;
                else if (e.key.keysym.sym == SDLK_SPACE && !e.key.repeat)
                    input.paused = !input.paused;
                // Codes outside 1 to 127, such as the arrow keys, leave the last key in place.
                if (e.key.keysym.sym > 0 && e.key.keysym.sym < 128) input.key = e.key.keysym.sym;
                break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) input.quit = 1;
                break;
            case SDL_QUIT:
                input.quit = 1;
                break;
            default:
                break;
        }
    }
}

void glDisplay::close() {
    // Textures go first because destroying a renderer frees its textures too, which would leave
    // these pointers dangling.
    if (stripTexture_) SDL_DestroyTexture(stripTexture_);
    stripTexture_ = nullptr;
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (sdlWindow_) SDL_DestroyWindow(sdlWindow_);
    texture_ = nullptr;
    renderer_ = nullptr;
    sdlWindow_ = nullptr;
}
