// Colour conversion: the per-pixel formulas with their clamping and
// truncation, the whole-image conversions and the display conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "testsupport/AllocCount.h"
#include "vlImage/tests/vliTestBytes.h"
#include "vlImage/vlImage.h"
#include "vlImage/vliPixel.h"
#include "vlImage/vliRGBImageRef.h"
#include "vlImage/vliYUVImageRef.h"

namespace {

using vliTest::Bytes;
using vliTest::randomBytes;

struct Triple {
    int a, b, c;
};

struct YuvCase {
    Triple yuv, rgb, rgb2, display;
};

// Expected values worked out by hand from the formulas (double sums rounded
// to single precision, clamped, truncated). The comments name what each row
// proves.
const YuvCase kYuvCases[] = {
    {{16, 128, 128}, {0, 0, 0}, {30, 30, 30}, {27, 27, 27}},  // black; 0.9 (0 + 30) = 27
    {{235, 128, 128}, {254, 254, 254}, {255, 255, 255}, {255, 255, 255}},  // 254.9 truncates
    {{236, 128, 128}, {255, 255, 255}, {255, 255, 255}, {255, 255, 255}},
    {{82, 90, 240},
     {255, 0, 0},
     {255, 30, 30},
     {255, 27, 27}},  // red 255.6 clamps, 0.6 and 0.2 truncate
    {{0, 128, 128}, {0, 0, 0}, {13, 13, 13}, {10, 10, 10}},     // negative sums clamp to 0
    {{16, 255, 128}, {0, 0, 255}, {30, 0, 255}, {27, 0, 255}},  // blue 256.2 clamps, green -49.8
    {{255, 0, 255}, {255, 225, 20}, {255, 232, 48}, {255, 229, 45}},
    {{128, 0, 0}, {0, 255, 0}, {0, 255, 0}, {0, 255, 0}},
    {{145, 54, 34}, {0, 255, 0}, {30, 255, 30}, {27, 255, 27}},
    // Green is 114.99999999999999 in double: single precision makes it 115.
    {{0, 36, 8}, {0, 115, 0}, {0, 133, 0}, {0, 130, 0}},
};

class YuvFormulas : public ::testing::TestWithParam<YuvCase> {};

TEST_P(YuvFormulas, YuvToRgb) {
    const YuvCase& c = GetParam();
    unsigned char r, g, b;
    vliPixel::yuvToRgb(c.yuv.a, c.yuv.b, c.yuv.c, r, g, b);
    EXPECT_EQ(r, c.rgb.a);
    EXPECT_EQ(g, c.rgb.b);
    EXPECT_EQ(b, c.rgb.c);
}

TEST_P(YuvFormulas, YuvToRgb2) {
    const YuvCase& c = GetParam();
    unsigned char r, g, b;
    vliPixel::yuvToRgb2(c.yuv.a, c.yuv.b, c.yuv.c, r, g, b);
    EXPECT_EQ(r, c.rgb2.a);
    EXPECT_EQ(g, c.rgb2.b);
    EXPECT_EQ(b, c.rgb2.c);
}

// _toabgr of a 4 x 4 picture is one block of the top-left pixel's colour.
TEST_P(YuvFormulas, DisplayBlock) {
    const YuvCase& c = GetParam();
    Bytes yuvStore(2 * 16);
    vliYUVImageRef yuv(4, 4, yuvStore.data());
    yuv.black();
    yuv.setPixel(0, vliYUVPixel(c.yuv.a, c.yuv.b, c.yuv.c));
    Bytes out(4 * 16, 0x77);
    yuv._toabgr(out.data());
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(out[4 * i + 3], c.display.a) << i;
        EXPECT_EQ(out[4 * i + 2], c.display.b) << i;
        EXPECT_EQ(out[4 * i + 1], c.display.c) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, YuvFormulas, ::testing::ValuesIn(kYuvCases));

TEST(vliPixel, YuvToRgb2SaturatesFromSum250) {
    // 0.9 x + 30 reaches 255 at x = 250: Y 231 gives x = 250.3, Y 230 249.1.
    unsigned char r, g, b;
    vliPixel::yuvToRgb2(231, 128, 128, r, g, b);
    EXPECT_EQ(r, 255);
    vliPixel::yuvToRgb2(230, 128, 128, r, g, b);
    EXPECT_EQ(r, 254);
}

TEST(vliPixel, YuvToRgb2FollowsCompressAndOffset) {
    const float keepCompress = vliPixel::compress, keepOffset = vliPixel::offset;
    vliPixel::compress = 0.5f;
    vliPixel::offset = 10.0f;
    unsigned char r, g, b;
    vliPixel::yuvToRgb2(116, 128, 128, r, g, b);  // x = 116.4: 0.5 x + 10 = 68.2
    vliPixel::compress = keepCompress;
    vliPixel::offset = keepOffset;
    EXPECT_EQ(r, 68);
    EXPECT_EQ(g, 68);
    EXPECT_EQ(b, 68);
}

struct RgbCase {
    Triple rgb, yuv;
};

const RgbCase kRgbCases[] = {
    {{0, 0, 0}, {16, 128, 128}},
    {{255, 255, 255}, {235, 128, 127}},  // U sums to 128 up to rounding, V to 127.97
    {{255, 0, 0}, {81, 90, 239}},
    {{0, 255, 0}, {144, 53, 34}},
    {{0, 0, 255}, {40, 239, 109}},
    {{128, 128, 128}, {125, 128, 127}},
    {{10, 200, 30}, {122, 81, 56}},
    // Y is 124.99999999999999 in double: single precision makes it 125.
    {{6, 183, 155}, {125, 141, 52}},
};

class RgbFormulas : public ::testing::TestWithParam<RgbCase> {};

TEST_P(RgbFormulas, RgbToYuv) {
    const RgbCase& c = GetParam();
    unsigned char y, u, v;
    vliPixel::rgbToYuv(c.rgb.a, c.rgb.b, c.rgb.c, y, u, v);
    EXPECT_EQ(y, c.yuv.a);
    EXPECT_EQ(u, c.yuv.b);
    EXPECT_EQ(v, c.yuv.c);
}

INSTANTIATE_TEST_SUITE_P(Table, RgbFormulas, ::testing::ValuesIn(kRgbCases));

TEST(vliPixel, Rgb2ToUyvy) {
    struct Case {
        int in[6];
        int out[4];  // u, y1, v, y2
    } cases[] = {
        {{0, 0, 0, 0, 0, 0}, {113, 0, 89, 0}},  // grey: u 113, v 89
        {{128, 128, 128, 128, 128, 128}, {113, 128, 89, 128}},
        {{255, 255, 255, 255, 255, 255}, {113, 255, 89, 255}},
        {{255, 0, 0, 0, 0, 255}, {150, 76, 126, 29}},  // chroma summed over the pair
        {{0, 0, 255, 0, 0, 255}, {226, 29, 74, 29}},
        {{12, 34, 56, 78, 90, 123}, {128, 29, 81, 90}},
    };
    for (const Case& c : cases) {
        unsigned char u, y1, v, y2;
        vliPixel::rgb2ToUyvy(c.in[0], c.in[1], c.in[2], c.in[3], c.in[4], c.in[5], u, y1, v, y2);
        SCOPED_TRACE(testing::Message() << c.in[0] << "," << c.in[1] << "," << c.in[2] << " "
                                        << c.in[3] << "," << c.in[4] << "," << c.in[5]);
        EXPECT_EQ(u, c.out[0]);
        EXPECT_EQ(y1, c.out[1]);
        EXPECT_EQ(v, c.out[2]);
        EXPECT_EQ(y2, c.out[3]);
    }
}

// The formulas written out directly: every input byte combination must give
// exactly these values (the library takes its products from tables). The
// unoptimised sanitizer build walks every 13th combination to stay quick.
#ifdef NDEBUG
constexpr int kStride = 1;
#else
constexpr int kStride = 13;
#endif

unsigned char direct(double x) {
    const float f = static_cast<float>(x);
    return f <= 0 ? 0 : f >= 255 ? 255 : static_cast<unsigned char>(f);
}

TEST(vliPixel, AllYuvInputsMatchTheFormulas) {
    const float s = vliPixel::compress, o = vliPixel::offset;
    for (int k = 0; k < (1 << 24); k += kStride) {
        const int y = k >> 16, u = (k >> 8) & 255, v = k & 255;
        const float r = static_cast<float>(1.164 * (y - 16) + 1.596 * (v - 128));
        const float g =
            static_cast<float>(1.164 * (y - 16) - 0.392 * (u - 128) - 0.813 * (v - 128));
        const float b = static_cast<float>(1.164 * (y - 16) + 2.017 * (u - 128));
        unsigned char c[6];
        vliPixel::yuvToRgb(y, u, v, c[0], c[1], c[2]);
        vliPixel::yuvToRgb2(y, u, v, c[3], c[4], c[5]);
        const unsigned char e[6] = {direct(r),         direct(g),         direct(b),
                                    direct(s * r + o), direct(s * g + o), direct(s * b + o)};
        if (std::memcmp(c, e, 6) != 0)
            FAIL() << "y " << y << " u " << u << " v " << v << ": " << int(c[0]) << "," << int(c[1])
                   << "," << int(c[2]) << " / " << int(c[3]) << "," << int(c[4]) << ","
                   << int(c[5]);
    }
}

TEST(vliPixel, AllRgbInputsMatchTheFormulas) {
    for (int k = 0; k < (1 << 24); k += kStride) {
        const int r = k >> 16, g = (k >> 8) & 255, b = k & 255;
        unsigned char c[3];
        vliPixel::rgbToYuv(r, g, b, c[0], c[1], c[2]);
        const unsigned char e[3] = {direct(0.2569 * r + 0.5042 * g + 0.098 * b + 16),
                                    direct(-0.1482 * r - 0.291 * g + 0.4392 * b + 128),
                                    direct(0.4392 * r - 0.3678 * g - 0.0715 * b + 128)};
        if (std::memcmp(c, e, 3) != 0)
            FAIL() << "r " << r << " g " << g << " b " << b << ": " << int(c[0]) << "," << int(c[1])
                   << "," << int(c[2]);
    }
}

TEST(vliPixel, ClampLimitsAndTruncates) {
    EXPECT_EQ(vliPixel::clamp(-0.5), 0);
    EXPECT_EQ(vliPixel::clamp(-1e30), 0);
    EXPECT_EQ(vliPixel::clamp(0.999), 0);
    EXPECT_EQ(vliPixel::clamp(254.99), 254);
    EXPECT_EQ(vliPixel::clamp(255.0), 255);
    EXPECT_EQ(vliPixel::clamp(1e30), 255);
    EXPECT_EQ(vliPixel::clamp(std::nan("")), 0);
}

// Whole-image conversions agree pixel by pixel with vliPixel, read each
// pixel's own luma with its pair's chroma and leave byte 0 alone.
TEST(vlImage, YuvToRgbConvertsEveryPixel) {
    const int w = 10, h = 6, n = w * h;
    Bytes yuvStore = randomBytes(2 * n, 7);
    const vliYUVImageRef yuv(w, h, yuvStore.data());
    for (int variant = 0; variant < 2; ++variant) {
        Bytes rgbStore(4 * n, 0x5A);
        vliRGBImageRef rgb(w, h, rgbStore.data());
        if (variant == 0)
            vlImage::yuvToRgb(yuv, rgb);
        else
            vlImage::yuvToRgb2(yuv, rgb);
        for (int i = 0; i < n; ++i) {
            const int pair = 4 * (i / 2);
            unsigned char r, g, b;
            if (variant == 0)
                vliPixel::yuvToRgb(yuvStore[2 * i + 1], yuvStore[pair], yuvStore[pair + 2], r, g,
                                   b);
            else
                vliPixel::yuvToRgb2(yuvStore[2 * i + 1], yuvStore[pair], yuvStore[pair + 2], r, g,
                                    b);
            ASSERT_EQ(rgbStore[4 * i], 0x5A) << i;
            ASSERT_EQ(rgbStore[4 * i + 1], b) << i;
            ASSERT_EQ(rgbStore[4 * i + 2], g) << i;
            ASSERT_EQ(rgbStore[4 * i + 3], r) << i;
        }
    }
}

// A 256 x 256 picture per U value: pixel (y, v) has luma y and chroma
// (u, v), so both pixels of a pair share their chroma as they must.
struct EveryYv {
    Bytes yuvStore = Bytes(2 * 256 * 256);
    vliYUVImageRef yuv{256, 256, yuvStore.data()};
    void fill(int u) {
        for (int v = 0; v < 256; ++v)
            for (int y = 0; y < 256; ++y) yuv.setPixel(v * 256 + y, vliYUVPixel(y, u, v));
    }
};

// The whole-image conversion gives the per-pixel formula's bytes for every
// (Y, U, V) and leaves byte 0 alone (unoptimised builds: every 13th U).
TEST(vlImage, YuvToRgbMatchesThePixelFormulaForEveryInput) {
    EveryYv in;
    Bytes rgbStore(4 * 256 * 256);
    vliRGBImageRef rgb(256, 256, rgbStore.data());
    for (int u = 0; u < 256; u += (kStride == 1 ? 1 : 13)) {
        in.fill(u);
        for (int i = 0; i < 256 * 256; ++i) rgbStore[4 * i] = static_cast<unsigned char>(i * 7);
        vlImage::yuvToRgb(in.yuv, rgb);
        for (int i = 0; i < 256 * 256; ++i) {
            unsigned char r, g, b;
            vliPixel::yuvToRgb(i % 256, u, i / 256, r, g, b);
            const unsigned char* px = &rgbStore[4 * i];
            if (px[0] != static_cast<unsigned char>(i * 7) || px[1] != b || px[2] != g ||
                px[3] != r)
                FAIL() << "y " << i % 256 << " u " << u << " v " << i / 256 << ": " << int(px[3])
                       << "," << int(px[2]) << "," << int(px[1]) << " not " << int(r) << ","
                       << int(g) << "," << int(b);
        }
    }
}

TEST(vlImage, RgbToYuvConvertsEveryPixel) {
    const int w = 10, h = 7, n = w * h;  // an odd count: the last pair is half full
    Bytes rgbStore = randomBytes(4 * n, 8);
    const vliRGBImageRef rgb(w, h, rgbStore.data());
    Bytes yuvStore(4 * ((n + 1) / 2), 0);
    vliYUVImageRef yuv(w, h, yuvStore.data());
    vlImage::rgbToYuv(rgb, yuv);
    for (int i = 0; i < n; ++i) {
        unsigned char y, u, v;
        const vliRGBPixel p = rgb.getPixel(i);
        vliPixel::rgbToYuv(p.getRed(), p.getGreen(), p.getBlue(), y, u, v);
        ASSERT_EQ(yuv.getY(i), y) << i;
        // The pair's chroma is its last written pixel's: the odd one, or the
        // lone even pixel at the end.
        if (i % 2 == 1 || i == n - 1) {
            ASSERT_EQ(yuv.getU(i), u) << i;
            ASSERT_EQ(yuv.getV(i), v) << i;
        }
    }
}

TEST(vlImage, DestinationCountDrivesTheLoop) {
    Bytes yuvStore(2 * 8);
    vliYUVImageRef yuv(4, 2, yuvStore.data());
    yuv.black();
    Bytes rgbStore(4 * 8, 0x5A);
    vliRGBImageRef rgb(3, 1, rgbStore.data());  // three pixels of a larger store
    vlImage::yuvToRgb(yuv, rgb);
    for (int k = 0; k < 32; ++k) EXPECT_EQ(rgbStore[k], k < 12 && k % 4 ? 0 : 0x5A) << k;

    Bytes rgbSrc(4 * 8, 0);
    vliRGBImageRef src(4, 2, rgbSrc.data());
    vliYUVImageRef dst(2, 1, yuvStore.data());  // two pixels of a larger store
    yuv.setPixel(2, vliYUVPixel(99, 99, 99));
    vlImage::rgbToYuv(src, dst);
    EXPECT_EQ(yuv.getPixel(0).y, 16);
    EXPECT_EQ(yuv.getPixel(2).y, 99);
}

TEST(vlImage, RgbToYuvPairTakesChromaOfItsOddPixel) {
    Bytes rgbStore(4 * 4);
    vliRGBImageRef rgb(4, 1, rgbStore.data());
    rgb.setPixel(0, vliRGBPixel(255, 0, 0));
    rgb.setPixel(1, vliRGBPixel(0, 255, 0));
    rgb.setPixel(2, vliRGBPixel(0, 0, 255));
    rgb.setPixel(3, vliRGBPixel(255, 255, 255));
    Bytes yuvStore(2 * 4);
    vliYUVImageRef yuv(4, 1, yuvStore.data());
    vlImage::rgbToYuv(rgb, yuv);
    // Lumas of every pixel; chroma of pixels 1 and 3.
    EXPECT_EQ(yuvStore, (Bytes{53, 81, 34, 144, 128, 40, 127, 235}));
}

// _toabgr over sizes that are and are not multiples of 4: every destination
// pixel carries its block's colour and nothing outside the picture is
// written (the guard bytes here; AddressSanitizer in the sanitizer build,
// where the store is exactly the picture).
class DisplaySizes : public ::testing::TestWithParam<std::pair<int, int>> {};

Triple displayColour(const vliYUVImageRef& im, int k) {
    unsigned char r, g, b;
    // The same brightening as the display: 0.9 (x + 30), x the BT.601 sum.
    const double a = 1.164 * (im.getY(k) - 16);
    const float bs = static_cast<float>(a + 2.017 * (im.getU(k) - 128));
    const float gs =
        static_cast<float>(a - 0.392 * (im.getU(k) - 128) - 0.813 * (im.getV(k) - 128));
    const float rs = static_cast<float>(a + 1.596 * (im.getV(k) - 128));
    r = vliPixel::clamp(0.9f * (rs + 30.0f));
    g = vliPixel::clamp(0.9f * (gs + 30.0f));
    b = vliPixel::clamp(0.9f * (bs + 30.0f));
    return {r, g, b};
}

TEST_P(DisplaySizes, BlocksCoverThePictureAndNothingMore) {
    const int w = GetParam().first, h = GetParam().second, n = w * h;
    // The YUV store holds whole pairs; the destination exactly the picture.
    Bytes yuvStore = randomBytes(4 * ((n + 1) / 2), 1000 + n);
    const vliYUVImageRef yuv(w, h, yuvStore.data());
    const int guard = 16;
    std::vector<unsigned char> out(4 * n + guard, 0xE1);
    yuv._toabgr(out.data());
    for (int v = 0; v < h; ++v) {
        for (int u = 0; u < w; ++u) {
            const int i = v * w + u;
            const Triple c = displayColour(yuv, (v - v % 4) * w + (u - u % 4));
            ASSERT_EQ(out[4 * i + 3], c.a) << u << "," << v;
            ASSERT_EQ(out[4 * i + 2], c.b) << u << "," << v;
            ASSERT_EQ(out[4 * i + 1], c.c) << u << "," << v;
            // Byte 0 is never converted; the copied rows carry the block row's.
            ASSERT_EQ(out[4 * i], 0xE1);
        }
    }
    for (int k = 4 * n; k < 4 * n + guard; ++k)
        ASSERT_EQ(out[k], 0xE1) << "written past the picture";
}

TEST_P(DisplaySizes, ExactStoreUnderAddressSanitizer) {
    const int w = GetParam().first, h = GetParam().second, n = w * h;
    Bytes yuvStore = randomBytes(4 * ((n + 1) / 2), 2000 + n);
    const vliYUVImageRef yuv(w, h, yuvStore.data());
    std::unique_ptr<unsigned char[]> out(new unsigned char[4 * n]);
    yuv._toabgr(out.get());
    const Triple last = displayColour(yuv, (h - 1 - (h - 1) % 4) * w + (w - 1 - (w - 1) % 4));
    EXPECT_EQ(out[4 * n - 1], last.a);
}

INSTANTIATE_TEST_SUITE_P(Sizes, DisplaySizes,
                         ::testing::Values(std::make_pair(4, 4), std::make_pair(8, 4),
                                           std::make_pair(8, 12), std::make_pair(1, 1),
                                           std::make_pair(2, 1), std::make_pair(3, 5),
                                           std::make_pair(5, 3), std::make_pair(6, 7),
                                           std::make_pair(7, 6), std::make_pair(9, 9),
                                           std::make_pair(10, 6), std::make_pair(322, 242),
                                           std::make_pair(321, 241)));

// The display conversion's block colour for every (Y, U, V): one 1024 x 4
// row of 256 blocks per (U, V), block k of luma k.
TEST(vliYUVImageRef, DisplayMatchesTheFormulaForEveryInput) {
    const int w = 1024, h = 4;
    Bytes yuvStore(2 * w * h);
    vliYUVImageRef yuv(w, h, yuvStore.data());
    Bytes out(4 * w * h, 0);
    const int step = kStride == 1 ? 1 : 13;
    for (int u = 0; u < 256; u += step) {
        for (int v = 0; v < 256; ++v) {
            for (int i = 0; i < w; ++i) yuv.setPixel(i, vliYUVPixel(i / 4, u, v));
            yuv._toabgr(out.data());
            for (int k = 0; k < 256; ++k) {
                const Triple c = displayColour(yuv, 4 * k);
                // The last pixel of the block's last row.
                const unsigned char* px = &out[4 * (3 * w + 4 * k + 3)];
                if (px[3] != c.a || px[2] != c.b || px[1] != c.c)
                    FAIL() << "y " << k << " u " << u << " v " << v << ": " << int(px[3]) << ","
                           << int(px[2]) << "," << int(px[1]) << " not " << c.a << "," << c.b << ","
                           << c.c;
            }
        }
    }
}

TEST(vliYUVImageRef, DisplayUsesOnlyTheBlockCornerPixel) {
    Bytes yuvStore(2 * 32);
    vliYUVImageRef yuv(8, 4, yuvStore.data());
    yuv.black();
    // Everything but the corners of the two blocks is bright; the second
    // pixel of each corner pair too (its luma is not used).
    for (int i = 0; i < 32; ++i)
        if (i != 0 && i != 4) yuv.data[yuv.yOffset(i)] = 235;
    Bytes out(4 * 32, 0);
    yuv._toabgr(out.data());
    for (int i = 0; i < 32; ++i)
        for (int c = 1; c < 4; ++c) ASSERT_EQ(out[4 * i + c], 27) << i;
}

TEST(vliYUVImageRef, DisplayFollowsToasAndToao) {
    const float keepS = vliYUVImageRef::toas, keepO = vliYUVImageRef::toao;
    vliYUVImageRef::toas = 0.5f;
    vliYUVImageRef::toao = 20.0f;
    Bytes yuvStore(2 * 16);
    vliYUVImageRef yuv(4, 4, yuvStore.data());
    yuv.black();
    Bytes out(4 * 16, 0);
    yuv._toabgr(out.data());
    vliYUVImageRef::toas = keepS;
    vliYUVImageRef::toao = keepO;
    EXPECT_EQ(out[1], 10);  // 0.5 (0 + 20)
}

TEST(vliYUVImageRef, DisplayOfEmptyRecordWritesNothing) {
    vliYUVImageRef empty;
    unsigned char sentinel = 3;
    empty._toabgr(&sentinel);
    EXPECT_EQ(sentinel, 3);
}

TEST(vlImage, FrameConversionsAllocateNothing) {
    const int w = 64, h = 48, n = w * h;
    Bytes yuvStore = randomBytes(2 * n, 3);
    Bytes rgbStore(4 * n);
    vliYUVImageRef yuv(w, h, yuvStore.data());
    vliRGBImageRef rgb(w, h, rgbStore.data());
    tl::AllocCount::Scope scope;
    vlImage::yuvToRgb(yuv, rgb);
    vlImage::yuvToRgb2(yuv, rgb);
    vlImage::rgbToYuv(rgb, yuv);
    yuv._toabgr(rgbStore.data());
    EXPECT_EQ(scope.count(), 0u);
}

}  // namespace
