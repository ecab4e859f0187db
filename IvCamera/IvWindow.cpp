/*
 * Creates a double-buffered SDL window with a GL context and records an error text when a step
 * fails, instead of throwing. After a failure the object can still be called: makeCurrent returns
 * false and swap does nothing.
 */
#include "IvCamera/IvWindow.h"

#include <SDL2/SDL.h>

namespace {
uint32_t nextContextId = 1;
}

IvWindow::IvWindow(int width, int height, const char* title, bool shown)
    : width_(width), height_(height), id_(nextContextId++) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) {
        // Stops SDL from catching SIGINT and SIGTERM itself; the hint counts only if set before
        // initialisation.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            error_ = SDL_GetError();
            return;
        }
    }
    // These attributes are read when the window and context are created, so they have to be set
    // first.
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    Uint32 flags = SDL_WINDOW_OPENGL | (shown ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN);
    window_ = SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width,
                               height, flags);
    if (!window_) {
        error_ = SDL_GetError();
        return;
    }
    context_ = SDL_GL_CreateContext(window_);
    if (!context_) error_ = SDL_GetError();
}

IvWindow::~IvWindow() {
    // The context goes before the window it was created for.
    if (context_) SDL_GL_DeleteContext(context_);
    if (window_) SDL_DestroyWindow(window_);
}

bool IvWindow::makeCurrent() { return ok() && SDL_GL_MakeCurrent(window_, context_) == 0; }

void IvWindow::swap() {
    if (ok()) SDL_GL_SwapWindow(window_);
}

void IvWindow::resize(int width, int height) {
    width_ = width;
    height_ = height;
    if (window_) SDL_SetWindowSize(window_, width, height);
}
