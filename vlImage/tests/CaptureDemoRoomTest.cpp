// The room scene: its ground truth against its own pixels, its skin-coloured
// background, its light, its choreography, and the "demo:room" source names.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "testsupport/AllocCount.h"
#include "vlImage/vlDemoScene.h"
#include "vlImage/vlDemoSource.h"
#include "vlImage/vlImage.h"

namespace {

constexpr long kFps = 30;

double pixelDistance2(const unsigned char* uyvy, int i) {
    const int p = i - i % 2;
    return vlDemoScene::fleshDistance2(uyvy[2 * i + 1], uyvy[2 * p], uyvy[2 * p + 2]);
}

// q <= 4 inside the part's filled ellipse.
double ellipseForm(const vlDemoPart& t, double u, double v) {
    const double det = t.suu * t.svv - t.suv * t.suv;
    const double du = u - t.u, dv = v - t.v;
    return (t.svv * du * du - 2 * t.suv * du * dv + t.suu * dv * dv) / det;
}

struct RoomFrame {
    vlDemoScene scene{640, 480, 2, vlDemoScene::Room};
    std::vector<unsigned char> bytes =
        std::vector<unsigned char>(std::size_t(scene.getWidth()) * scene.getHeight() * 2);
    vlDemoTruth truth;
    void render(long n) { scene.render(n, bytes.data(), &truth); }
    int width() const { return scene.getWidth(); }
    int pixels() const { return scene.getWidth() * scene.getHeight(); }
};

class RoomFrames : public ::testing::TestWithParam<long> {};

// Each part's pixels lie where the truth says, and the pixels around each
// true centre are skin the default model accepts, in any light.
TEST_P(RoomFrames, TruthMatchesTheRenderedPicture) {
    RoomFrame f;
    f.render(GetParam());
    const int w = f.width();
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(::testing::Message() << "frame " << GetParam() << " part " << p);
        const vlDemoPart& t = f.truth.part[p];
        double n = 0, su = 0, sv = 0;
        long inner = 0, innerSkin = 0, innerFlesh = 0;
        for (int i = 0; i < f.pixels(); ++i) {
            const double u = i % w, v = i / w;
            if (f.scene.labels()[i] == vlDemoScene::LabelHead + p) {
                n += 1;
                su += u;
                sv += v;
            }
            if (ellipseForm(t, u, v) <= 2.0) {
                ++inner;
                if (f.scene.labels()[i] != vlDemoScene::LabelBackground) {
                    ++innerSkin;
                    innerFlesh += pixelDistance2(f.bytes.data(), i) < 9.0;
                }
            }
        }
        EXPECT_EQ(n, t.visiblePixels);
        if (t.visiblePixels < 0.97 * t.area) continue;  // occluded or leaving
        EXPECT_NEAR(su / n, t.u, 0.3);
        EXPECT_NEAR(sv / n, t.v, 0.3);
        // The face's eyes, brows and mouth are no skin: about a sixth of
        // the head's inner part.
        EXPECT_GE(innerSkin, p == 0 ? 0.75 * inner : inner);
        EXPECT_GT(innerFlesh, 0.97 * innerSkin);
    }
}

// Frames across the cycle: full light, dim light, touching, crossed,
// before the face, one hand out, the other out.
INSTANTIATE_TEST_SUITE_P(Cycle, RoomFrames,
                         ::testing::Values(0L, 75L, 150L, 240L, 330L, 360L, 435L, 525L));

// The room holds things the default model takes for skin: a real share of
// the background, as in an ordinary room, while the plain scene has none.
TEST(DemoRoom, BackgroundHoldsSkinColouredThings) {
    RoomFrame f;
    f.render(0);
    long background = 0, flesh = 0, nearFlesh = 0;
    for (int i = 0; i < f.pixels(); ++i) {
        if (f.scene.labels()[i] != vlDemoScene::LabelBackground) continue;
        ++background;
        const double d2 = pixelDistance2(f.bytes.data(), i);
        flesh += d2 < 9.0;
        nearFlesh += d2 >= 9.0 && d2 < 25.0;
    }
    EXPECT_GT(flesh, 0.04 * background);
    EXPECT_LT(flesh, 0.29 * background);
    // And things just outside the model, such as the orange.
    EXPECT_GT(nearFlesh, 0.005 * background);
}

// Mean of (byte - base) over the pixels that are background in both frames,
// for the luma (channel 1) or the chroma byte at offset 0 (U) or 2 (V).
double backgroundMean(RoomFrame& f, long frame, const std::vector<std::uint8_t>& keep, int channel,
                      double base) {
    f.render(frame);
    double s = 0;
    long n = 0;
    for (int i = 0; i < f.pixels(); ++i) {
        if (!keep[i] || f.scene.labels()[i] != vlDemoScene::LabelBackground) continue;
        const int byte = channel == 1 ? 2 * i + 1 : 2 * (i - i % 2) + channel;
        s += f.bytes[byte] - base;
        ++n;
    }
    return s / n;
}

// 1 for each pixel that shows the background in `frame`.
std::vector<std::uint8_t> backgroundOf(RoomFrame& f, long frame) {
    f.render(frame);
    std::vector<std::uint8_t> keep(f.pixels());
    for (int i = 0; i < f.pixels(); ++i)
        keep[i] = f.scene.labels()[i] == vlDemoScene::LabelBackground;
    return keep;
}

// The light falls by 30 % within half a second, stays, and comes back; the
// frames' luma shows it.
TEST(DemoRoom, LightDropShowsInTheFramesLuma) {
    RoomFrame f;
    const vlDemoScene& s = f.scene;
    const long dropStart = 45, dropEnd = dropStart + kFps / 2;
    EXPECT_DOUBLE_EQ(s.truth(dropStart).light, 1.0);
    EXPECT_NEAR(s.truth(dropEnd).light, 0.7, 1e-12);
    for (long n = dropStart; n < dropEnd; ++n) EXPECT_LT(s.truth(n + 1).light, s.truth(n).light);
    EXPECT_DOUBLE_EQ(s.truth(130).light, 1.0);

    std::vector<std::uint8_t> keep = backgroundOf(f, 0);
    const double full = backgroundMean(f, 0, keep, 1, 16.0);
    const double dim = backgroundMean(f, 75, keep, 1, 16.0);
    const double back = backgroundMean(f, 130, keep, 1, 16.0);
    EXPECT_NEAR(dim / full, 0.7, 0.01);
    EXPECT_NEAR(back / full, 1.0, 0.01);
}

// The white balance drifts slowly: the chroma of the same background moves
// by the shift the truth reports, a little from frame to frame.
TEST(DemoRoom, WhiteBalanceDriftShowsInTheFramesChroma) {
    RoomFrame f;
    const vlDemoScene& s = f.scene;
    const long a = 0, b = 150;  // both in full light
    ASSERT_DOUBLE_EQ(s.truth(b).light, 1.0);
    EXPECT_GT(std::fabs(s.truth(b).wbU), 3.0);
    EXPECT_GT(std::fabs(s.truth(b).wbV), 3.0);
    for (long n = 0; n < vlDemoScene::cycleFrames; ++n) {
        EXPECT_LT(std::fabs(s.truth(n + 1).wbU - s.truth(n).wbU), 0.1);
        EXPECT_LT(std::fabs(s.truth(n + 1).wbV - s.truth(n).wbV), 0.1);
    }
    std::vector<std::uint8_t> keep = backgroundOf(f, a);
    for (int channel : {0, 2}) {
        const double shift =
            channel == 0 ? s.truth(b).wbU - s.truth(a).wbU : s.truth(b).wbV - s.truth(a).wbV;
        EXPECT_NEAR(
            backgroundMean(f, b, keep, channel, 128) - backgroundMean(f, a, keep, channel, 128),
            shift, 0.3)
            << "channel " << channel;
    }
}

// What the scene promises the tracker engineers over one cycle.
TEST(DemoRoom, MotionCoversTheHardCases) {
    RoomFrame f;
    const int w = f.width();
    bool handsTouch = false, crossedApart = false, handBeforeFace = false;
    bool leftGone = false, rightGone = false;
    long apartFrames = 0;
    for (long n = 0; n < vlDemoScene::cycleFrames; ++n) {
        f.render(n);
        const vlDemoTruth& t = f.truth;
        const vlDemoPart& head = t.part[vlDemoScene::Head];
        const vlDemoPart& left = t.part[vlDemoScene::LeftHand];
        const vlDemoPart& right = t.part[vlDemoScene::RightHand];
        ASSERT_GE(t.contact, 0);
        handsTouch |= (t.contact & vlDemoScene::ContactHands) != 0;
        const bool allIn = head.visiblePixels > 0.9 * head.area &&
                           left.visiblePixels > 0.97 * left.area &&
                           right.visiblePixels > 0.97 * right.area;
        if (t.contact == 0 && allIn) ++apartFrames;
        // Crossed: the left hand (image right at rest) on the image's left.
        crossedApart |= t.contact == 0 && allIn && left.u + 0.1 * w < right.u;
        // The left hand over the middle of the face.
        handBeforeFace |= (t.contact & vlDemoScene::ContactHeadLeft) &&
                          std::fabs(left.u - head.u) < 0.02 * w &&
                          std::fabs(left.v - head.v) < 0.05 * w;
        leftGone |= left.visiblePixels == 0;
        rightGone |= right.visiblePixels == 0;
        if (n == 0) {
            EXPECT_EQ(t.contact, 0);
            EXPECT_TRUE(allIn);
            EXPECT_DOUBLE_EQ(t.light, 1.0);
        }
    }
    EXPECT_TRUE(handsTouch);
    EXPECT_TRUE(crossedApart);
    EXPECT_TRUE(handBeforeFace);
    EXPECT_TRUE(leftGone);
    EXPECT_TRUE(rightGone);
    // Most of the cycle still has every part in view and apart.
    EXPECT_GT(apartFrames, vlDemoScene::cycleFrames / 2);
}

// Parts touching in the picture are flagged: a pixel of one beside or under
// a pixel of the other.
TEST(DemoRoom, ContactFollowsThePixels) {
    RoomFrame f;
    const int w = f.width(), h = f.scene.getHeight();
    for (long n = 0; n < vlDemoScene::cycleFrames; n += 3) {
        f.render(n);
        const std::uint8_t* label = f.scene.labels();
        int seen = 0;
        for (int i = 0; i < f.pixels(); ++i) {
            const int u = i % w, v = i / w;
            for (int j : {u + 1 < w ? i + 1 : -1, v + 1 < h ? i + w : -1}) {
                if (j < 0) continue;
                const int a = label[i], b = label[j];
                if (a == 0 || b == 0 || a == b) continue;
                const int lo = std::min(a, b), hi = std::max(a, b);
                seen |= lo == vlDemoScene::LabelHead
                            ? (hi == vlDemoScene::LabelLeftHand ? vlDemoScene::ContactHeadLeft
                                                                : vlDemoScene::ContactHeadRight)
                            : vlDemoScene::ContactHands;
            }
        }
        // Pixel neighbours imply contact; contact may also come from a part
        // hidden under another, which the labels no longer show.
        EXPECT_EQ(f.truth.contact & seen, seen) << "frame " << n;
    }
}

TEST(DemoRoom, IsDeterministicAndDiffersFromThePlainScene) {
    RoomFrame a, b;
    a.render(200);
    b.render(200);
    EXPECT_EQ(a.bytes, b.bytes);
    vlDemoScene plain(640, 480, 2);
    std::vector<unsigned char> p(a.bytes.size());
    plain.render(200, p.data());
    EXPECT_NE(a.bytes, p);
    // The same room at another size: the truth scales with the zoom.
    vlDemoScene full(640, 480, 1, vlDemoScene::Room);
    EXPECT_NEAR(full.truth(200).part[1].u, 2 * a.scene.truth(200).part[1].u, 1e-9);
    EXPECT_EQ(full.truth(200).light, a.scene.truth(200).light);
}

// The room alone: no pixel shows the person and the pixels the person
// covered show what lies behind; showing the person again renders as before.
TEST(DemoRoom, PersonHiddenLeavesTheRoomAlone) {
    RoomFrame with, without;
    with.render(200);
    without.scene.setPersonShown(false);
    vlDemoTruth t;
    without.scene.render(200, without.bytes.data(), &t);
    for (const vlDemoPart& p : t.part) EXPECT_EQ(p.visiblePixels, 0);
    EXPECT_EQ(t.contact, 0);
    const int n = without.scene.getWidth() * without.scene.getHeight();
    long differ = 0, personPixels = 0;
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(without.scene.labels()[i], vlDemoScene::LabelBackground);
        const bool person = with.scene.labels()[i] != vlDemoScene::LabelBackground;
        personPixels += person;
        // Skin differs from what lies behind it (luma; a pair shares chroma).
        if (person && with.bytes[2 * i + 1] != without.bytes[2 * i + 1]) ++differ;
    }
    EXPECT_GT(personPixels, 1000);
    EXPECT_GT(differ, 9 * personPixels / 10);
    without.scene.setPersonShown(true);
    without.render(200);
    EXPECT_EQ(with.bytes, without.bytes);
}

TEST(DemoRoom, RenderAllocatesNothing) {
    RoomFrame f;
    f.render(0);
    tl::AllocCount::Scope scope;
    for (long n = 50; n < 60; ++n) f.render(n);
    EXPECT_EQ(scope.count(), 0u);
}

TEST(DemoRoomSource, NamesParse) {
    struct Case {
        const char* name;
        int ok, w, h;
        double fps;
        vlDemoScene::Kind kind;
    };
    const Case cases[] = {
        {"demo", 1, 640, 480, 0, vlDemoScene::Plain},
        {"demo:room", 1, 640, 480, 0, vlDemoScene::Room},
        {"demo:room@30", 1, 640, 480, 30, vlDemoScene::Room},
        {"demo:room:320x240", 1, 320, 240, 0, vlDemoScene::Room},
        {"demo:room:320x240@15", 1, 320, 240, 15, vlDemoScene::Room},
        {"demo:320x240@15", 1, 320, 240, 15, vlDemoScene::Plain},
        {"demo:rooms", 0, 0, 0, 0, vlDemoScene::Plain},
        {"demo:room:", 0, 0, 0, 0, vlDemoScene::Plain},
        {"demo:room@", 0, 0, 0, 0, vlDemoScene::Plain},
        {"demo:room:0x240", 0, 0, 0, 0, vlDemoScene::Plain},
        {"demo:room:room", 0, 0, 0, 0, vlDemoScene::Plain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int w = 0, h = 0;
        double fps = -1;
        std::string why;
        vlDemoScene::Kind kind = vlDemoScene::Plain;
        const int failed = vlDemoSource::parse(c.name, w, h, fps, why, &kind);
        EXPECT_EQ(failed, c.ok ? 0 : 1);
        if (!c.ok) {
            EXPECT_NE(why.find(c.name), std::string::npos) << why;
            EXPECT_NE(why.find("demo:room"), std::string::npos) << why;
            continue;
        }
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(fps, c.fps);
        EXPECT_EQ(kind, c.kind);
    }
}

TEST(DemoRoomSource, GrabHandsOutTheRoomFrameByFrame) {
    vlImage::setSource("demo:room:320x240");
    vlImage::init(1, 1, 1, 0, 4);
    ASSERT_EQ(vlImage::captureWidth, 320);
    ASSERT_EQ(vlImage::captureHeight, 240);
    vlDemoScene scene(320, 240, 1, vlDemoScene::Room);
    std::vector<unsigned char> expected(320 * 240 * 2);
    for (long n = 0; n < 3; ++n) {
        vliYUVImageRef yuv;
        vlImage::grab(yuv);
        EXPECT_EQ(vlImage::getFrameNumber(), n);
        scene.render(n, expected.data());
        EXPECT_EQ(0, std::memcmp(yuv.data, expected.data(), expected.size())) << "frame " << n;
        vlImage::free();
    }
    vlImage::close();
}

}  // namespace
