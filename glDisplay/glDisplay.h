#pragma once
#include <cstdint>
#include <vector>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

// The tracker's live video window: a fixed-size RGB window into which each
// frame is written whole, first row at the top. Pixels are 32-bit words laid
// out in memory as x, b, g, r bytes (the RGB image record's layout), or 16-bit
// 5-6-5 words with packing 1. Optionally a status strip of coloured text
// runs under the frame.
class glDisplay {
  public:
    glDisplay();
    // Records the size and packing but opens no window (window = -1).
    glDisplay(int h, int w, const char* name, int packing);
    ~glDisplay();
    glDisplay(const glDisplay&) = delete;
    glDisplay& operator=(const glDisplay&) = delete;

    // Opens the window unless window is -1; `withStrip` makes it
    // stripHeight pixels taller for the status strip. A missing window
    // system ends the program with status 1 and a message saying so.
    void init(int h, int w, const char* name, int packing, bool withStrip = false);
    // Shows one full frame of height x width pixels, then takes in what the
    // user did in the window (never waits, allocates nothing).
    glDisplay& operator=(const uint32_t* pixels);

    static constexpr int stripHeight = 12;
    // One run of the strip's text, in its colour.
    struct StripText {
        const char* text;
        uint8_t r, g, b;
    };
    // The strip's text from the left, shown with the next frame (nothing
    // without a strip). Allocates nothing.
    void setStrip(const StripText* runs, int count);
    void setTitle(const char* title);

    // What the user did, in frame pixels. A box being dragged with the left
    // button is `dragging` with its corners in `drag`; when the button is
    // let go it becomes `boxDone` with the box (x, y, w, h) in `box`. `key`
    // is the last key pressed (its character, 0 for none). The caller clears
    // boxDone and key once it has acted on them. `quit` is set by q, Esc or
    // the window's close button; space turns `paused` on and off.
    struct Input {
        int dragging = 0;
        int drag[4] = {0, 0, 0, 0};
        int boxDone = 0;
        int box[4] = {0, 0, 0, 0};
        int key = 0;
        int quit = 0;
        int paused = 0;
    };
    Input input;

    // Whether a window system can be reached at all (without opening a window).
    static bool available();

    long window;
    int height;
    int width;
    int packing;

  private:
    void close();
    void takeEvents();

    SDL_Window* sdlWindow_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    SDL_Texture* stripTexture_ = nullptr;
    std::vector<uint32_t> strip_;
    int stripRows_ = 0;
};
