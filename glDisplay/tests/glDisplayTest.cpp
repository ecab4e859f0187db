/*
 * Checks the window class from outside, through SDL itself: the tests look up the window by the id
 * it publishes, read back the rendered pixels and push made-up events into SDL's queue. Assigning
 * a frame is what drives each check, since that one call both draws and takes in events. Tests
 * that open a window are skipped when DISPLAY is not set, while the construction tests and the
 * death test run without it.
 */
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "glDisplay/glDisplay.h"

namespace {

bool haveDisplay() { return std::getenv("DISPLAY") != nullptr; }

// One pixel of the frame block as the image record stores it: x, b, g, r bytes.
uint32_t xbgr(uint8_t r, uint8_t g, uint8_t b) {
    // Copying bytes rather than shifting fixes the order in memory whatever the machine's byte
    // order. On a little-endian machine pure red becomes 0xFF000000.
    uint8_t bytes[4] = {0, b, g, r};
    uint32_t word;
    std::memcpy(&word, bytes, 4);
    return word;
}

TEST(glDisplay, DefaultConstructionHasNoWindowYet) {
    glDisplay d;
    EXPECT_EQ(d.window, 0);
    EXPECT_EQ(d.height, 0);
    EXPECT_EQ(d.width, 0);
    EXPECT_EQ(d.packing, 0);
}

TEST(glDisplay, FourArgumentFormRecordsSizeButOpensNothing) {
    glDisplay d(240, 320, "glDisplay", 0);
    EXPECT_EQ(d.window, -1);
    EXPECT_EQ(d.height, 240);
    EXPECT_EQ(d.width, 320);
    // Four pixels are far fewer than the 240 x 320 recorded, so the assignment must return before
    // it reads a whole frame.
    uint32_t pixels[4] = {};
    d = pixels;  // nothing to show into; must not crash
}

TEST(glDisplay, ShowsFrameWithFirstRowAtTopAndRgbBytesInPlace) {
    if (!haveDisplay()) GTEST_SKIP() << "no X display (scripts/test starts Xvfb)";
    const int w = 320, h = 240;
    glDisplay d;
    d.init(h, w, "glDisplay", 0);
    ASSERT_GT(d.window, 0);
    SDL_Window* win = SDL_GetWindowFromID(static_cast<Uint32>(d.window));
    ASSERT_NE(win, nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(win), "glDisplay");
    int ww = 0, wh = 0;
    SDL_GetWindowSize(win, &ww, &wh);
    EXPECT_EQ(ww, w);
    EXPECT_EQ(wh, h);

    std::vector<uint32_t> frame(w * h, xbgr(0, 0, 0));
    // Each corner gets its own colour, so a flipped picture, swapped channels or a wrong row
    // length would show up in the comparisons below.
    frame[0] = xbgr(255, 0, 0);            // top-left red
    frame[w - 1] = xbgr(0, 255, 0);        // top-right green
    frame[(h - 1) * w] = xbgr(0, 0, 255);  // bottom-left blue
    frame[(h - 1) * w + w - 1] = xbgr(10, 20, 30);
    d = frame.data();

    SDL_Renderer* ren = SDL_GetRenderer(win);
    ASSERT_NE(ren, nullptr);
    std::vector<uint32_t> back(w * h);
    // The pixels are read back as 0x00RRGGBB, a different layout from the one written, so the
    // expected values follow from the colours and not from the input words.
    ASSERT_EQ(SDL_RenderReadPixels(ren, nullptr, SDL_PIXELFORMAT_RGB888, back.data(), w * 4), 0)
        << SDL_GetError();
    // The top byte is unused in RGB888, so it is masked off before comparing. The last corner, 10,
    // 20, 30, must come back as 0x0A141E.
    auto rgb = [&](int x, int y) { return back[y * w + x] & 0xFFFFFFu; };
    EXPECT_EQ(rgb(0, 0), 0xFF0000u);
    EXPECT_EQ(rgb(w - 1, 0), 0x00FF00u);
    EXPECT_EQ(rgb(0, h - 1), 0x0000FFu);
    EXPECT_EQ(rgb(w - 1, h - 1), 0x0A141Eu);
    EXPECT_EQ(rgb(5, 5), 0u);
}

// The strip runs under the frame, its text in the colours given; the
// frame above it is shown as before.
TEST(glDisplay, StripShowsTextUnderTheFrameInItsColours) {
    if (!haveDisplay()) GTEST_SKIP() << "no X display (scripts/test starts Xvfb)";
    const int w = 320, h = 240, s = glDisplay::stripHeight;
    glDisplay d;
    d.init(h, w, "strip", 0, true);
    SDL_Window* win = SDL_GetWindowFromID(static_cast<Uint32>(d.window));
    ASSERT_NE(win, nullptr);
    int ww = 0, wh = 0;
    SDL_GetWindowSize(win, &ww, &wh);
    EXPECT_EQ(ww, w);
    EXPECT_EQ(wh, h + s);
    // The space ending the first run keeps the two words apart, as the second run starts right
    // where the first one stops.
    const glDisplay::StripText runs[] = {{"frame 12 ", 255, 255, 255}, {"head", 255, 255, 0}};
    d.setStrip(runs, 2);
    std::vector<uint32_t> frame(w * h, xbgr(0, 0, 200));
    d = frame.data();
    std::vector<uint32_t> back(w * (h + s));
    ASSERT_EQ(SDL_RenderReadPixels(SDL_GetRenderer(win), nullptr, SDL_PIXELFORMAT_RGB888,
                                   back.data(), w * 4),
              0);
    int white = 0, yellow = 0, other = 0;
    // Only the strip's rows are counted, from 240 to 251.
    for (int y = h; y < h + s; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t p = back[y * w + x] & 0xFFFFFFu;
            if (p == 0xFFFFFFu)
                ++white;
            else if (p == 0xFFFF00u)
                ++yellow;
            else if (p != 0)
                ++other;
        }
    // "frame 12" in white left of "head" in yellow; nothing else drawn.
    EXPECT_GT(white, 40);
    EXPECT_GT(yellow, 20);
    // The font is drawn without smoothing, so a strip pixel is black or exactly one of the two run
    // colours.
    EXPECT_EQ(other, 0);
    // The frame's last row, directly above the strip, must still hold its own blue: 200 is 0xC8.
    EXPECT_EQ(back[(h - 1) * w] & 0xFFFFFFu, 0x0000C8u);
}

// q, Esc and the close button ask to end; space holds and releases.
TEST(glDisplay, KeysAndCloseButtonBecomeInput) {
    if (!haveDisplay()) GTEST_SKIP() << "no X display (scripts/test starts Xvfb)";
    glDisplay d;
    d.init(24, 32, "keys", 0, true);
    std::vector<uint32_t> frame(32 * 24, 0);
    // The event is zeroed first, which leaves repeat at 0, so space counts as a fresh press.
    // Nothing changes in input until the next frame is assigned.
    auto key = [](SDL_Keycode k) {
        SDL_Event e = {};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = k;
        SDL_PushEvent(&e);
    };
    key(SDLK_SPACE);
    d = frame.data();
    EXPECT_EQ(d.input.paused, 1);
    EXPECT_EQ(d.input.quit, 0);
    key(SDLK_SPACE);
    d = frame.data();
    EXPECT_EQ(d.input.paused, 0);
    for (SDL_Keycode k : {SDLK_q, SDLK_ESCAPE}) {
        // The window only ever sets quit, so it is cleared here to let each key prove itself.
        d.input.quit = 0;
        key(k);
        d = frame.data();
        EXPECT_EQ(d.input.quit, 1) << k;
    }
    d.input.quit = 0;
    SDL_Event close = {};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    close.window.windowID = static_cast<Uint32>(d.window);
    SDL_PushEvent(&close);
    d = frame.data();
    EXPECT_EQ(d.input.quit, 1);
}

TEST(glDisplayDeathTest, NoWindowSystemEndsWithAdvice) {
    // The threadsafe style runs the test program afresh for the child. A plain fork could inherit
    // a video subsystem started by an earlier test, and init would then not fail where expected.
    // The environment changes stay in the child, and naming the x11 driver keeps SDL from falling
    // back on another one.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            setenv("SDL_VIDEODRIVER", "x11", 1);
            glDisplay d;
            d.init(240, 320, "glDisplay", 0);
        },
        testing::ExitedWithCode(1),
        "glDisplay: .*\nglDisplay: no window can be shown here; run with -nodpy");
}

}  // namespace
