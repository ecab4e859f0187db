#pragma once
#include <cstdint>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

// The tracker's live video window: a fixed-size RGB window into which each
// frame is written whole, first row at the top. Pixels are 32-bit words laid
// out in memory as x, b, g, r bytes (the RGB image record's layout), or 16-bit
// 5-6-5 words with packing 1.
class glDisplay {
  public:
    glDisplay();
    // Records the size and packing but opens no window (window = -1).
    glDisplay(int h, int w, const char* name, int packing);
    ~glDisplay();
    glDisplay(const glDisplay&) = delete;
    glDisplay& operator=(const glDisplay&) = delete;

    // Opens the window unless window is -1. A missing window system ends the
    // program with status 1 and a message saying so.
    void init(int h, int w, const char* name, int packing);
    // Shows one full frame of height x width pixels.
    glDisplay& operator=(const uint32_t* pixels);

    // Whether a window system can be reached at all (without opening a window).
    static bool available();

    long window;
    int height;
    int width;
    int packing;

  private:
    void close();

    SDL_Window* sdlWindow_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
};
