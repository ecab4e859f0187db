#pragma once
// An OpenGL window for Inventor views: SDL2 window plus GL context, shown on
// screen or hidden (rendering still works and can be read back). With SDL's
// offscreen video driver no X server is needed at all.
#include <cstdint>
#include <string>

struct SDL_Window;

class IvWindow {
  public:
    IvWindow(int width, int height, const char* title, bool shown);
    ~IvWindow();
    IvWindow(const IvWindow&) = delete;
    IvWindow& operator=(const IvWindow&) = delete;

    // False when no window or context could be made; error() says why.
    bool ok() const { return context_ != nullptr; }
    const std::string& error() const { return error_; }
    bool makeCurrent();
    void swap();
    void resize(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }
    // A number unique to this context, for Coin's render caches.
    uint32_t contextId() const { return id_; }

  private:
    SDL_Window* window_ = nullptr;
    void* context_ = nullptr;
    int width_;
    int height_;
    uint32_t id_;
    std::string error_;
};
