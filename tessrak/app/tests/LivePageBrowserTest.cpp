// The live page of the real server in a real headless browser: the frame the
// page holds is drawn with each valid part at the place its record says, in
// the part's colour, with the frame number beside it. Skips only where the
// browser is not installed.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/LoopbackHttp.h"
#include "testsupport/RunProgram.h"

namespace {

const std::string kTralvik = tl::builtProgram("tessrak/tralvik");
const std::string kChromium = "/usr/bin/chromium";
const int kWidth = 320, kHeight = 240;
const int kWindowWidth = 400, kWindowHeight = 320;

double number(const std::string& json, const std::string& key) {
    const std::string::size_type at = json.find("\"" + key + "\":");
    return at == std::string::npos ? NAN : std::strtod(json.c_str() + at + key.size() + 3, nullptr);
}

std::string part(const std::string& line, const std::string& name) {
    const std::string::size_type at = line.find("\"" + name + "\":{");
    return at == std::string::npos ? "" : line.substr(at, line.find('}', at) - at);
}

struct Rgb {
    int r, g, b;
};

TEST(LivePageBrowser, ShowsThePartsWhereTheRecordSaysTheyAre) {
    if (access(kChromium.c_str(), X_OK) != 0) GTEST_SKIP() << kChromium << " is not installed";
    tl::TempDir dir;
    const std::string record = dir.path() + "/run.jsonl";
    const int port = tl::freeTcpPort();
    // Paced and long enough for the browser to start; ended by the test.
    tl::BackgroundProgram server(
        kTralvik, {"-path", std::string(TL_SOURCE_DIR) + "/data", "-video", "demo@25", "-nodpy",
                   "-frames", "3000", "-record", record, "-http", std::to_string(port)});
    httplib::Client client("127.0.0.1", port);
    bool up = false;
    for (int i = 0; i < 200 && !up; ++i) {
        auto res = client.Get("/latest.json");
        up = res && res->status == 200;
        if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(up) << "no record served on port " << port;

    // The page holds the first frame it gets from frame 30 on (the tracker
    // has the person by then); the browser's time budget lets it settle
    // before the DOM and the picture are taken.
    const std::string shot = dir.path() + "/shot.png";
    tl::ProgramResult b = tl::runProgram(
        kChromium,
        {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--user-data-dir=" + dir.path() + "/profile",
         "--window-size=" + std::to_string(kWindowWidth) + "," + std::to_string(kWindowHeight),
         "--virtual-time-budget=20000", "--screenshot=" + shot, "--dump-dom",
         "http://127.0.0.1:" + std::to_string(port) + "/?hold=30"},
        "", 120);
    ASSERT_EQ(b.status, 0) << b.err;
    const std::string::size_type held = b.out.find("<pre id=\"held\">{");
    ASSERT_NE(held, std::string::npos) << b.out;
    const int frame = static_cast<int>(number(b.out.substr(held), "frame"));
    ASSERT_GE(frame, 30);
    EXPECT_NE(b.out.find("frame " + std::to_string(frame) + " "), std::string::npos) << b.out;
    server.stop();

    std::string line;
    {
        std::ifstream in(record);
        for (std::string l; std::getline(in, l);)
            if (number(l, "frameNumber") == frame) line = l;
    }
    ASSERT_FALSE(line.empty()) << "frame " << frame << " not in the record";

    tl::ProgramResult px = tl::runProgram("/usr/bin/convert", {shot, "-depth", "8", "rgb:-"});
    ASSERT_EQ(px.status, 0) << px.err;
    ASSERT_EQ(px.out.size(), std::size_t(kWindowWidth * kWindowHeight * 3));
    auto at = [&](int x, int y) {
        const unsigned char* p =
            reinterpret_cast<const unsigned char*>(px.out.data()) + 3 * (y * kWindowWidth + x);
        return Rgb{p[0], p[1], p[2]};
    };

    struct Part {
        const char* key;
        Rgb colour;
    };
    const Part parts[] = {
        {"head", {255, 0, 0}}, {"leftHand", {0, 255, 0}}, {"rightHand", {0, 0, 255}}};
    int shown = 0;
    for (const Part& p : parts) {
        const std::string json = part(line, p.key);
        if (number(json, "valid") != 1) continue;
        // Picture coordinates: origin at the centre, unit the frame width.
        const int x = static_cast<int>(std::lround(number(json, "u") * kWidth + kWidth / 2.0));
        const int y = static_cast<int>(std::lround(number(json, "v") * kWidth + kHeight / 2.0));
        ASSERT_TRUE(x >= 2 && x < kWidth - 2 && y >= 2 && y < kHeight - 2) << p.key;
        // The part's square covers its centre (hands drawn later may cover
        // part of the head's, never all of it at once).
        int match = 0;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                const Rgb c = at(x + dx, y + dy);
                match += std::abs(c.r - p.colour.r) < 40 && std::abs(c.g - p.colour.g) < 40 &&
                         std::abs(c.b - p.colour.b) < 40;
            }
        EXPECT_GT(match, 0) << p.key << " not drawn at " << x << "," << y;
        ++shown;
    }
    EXPECT_GE(shown, 1) << line;
    // Far from every part, the canvas shows its background, not a part.
    const Rgb corner = at(1, 1);
    EXPECT_LT(std::max({corner.r, corner.g, corner.b}), 60);
}

}  // namespace
