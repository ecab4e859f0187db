// Image records: construction, UYVY addressing, black, overlay, map, the
// owning RGB image and raw RGB files.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "vlImage/tests/vliTestBytes.h"
#include "vlImage/vliImageRef.h"
#include "vlImage/vliPixel.h"
#include "vlImage/vliRGBImage.h"
#include "vlImage/vliRGBImageRef.h"
#include "vlImage/vliYUVImageRef.h"

namespace {

using vliTest::Bytes;
using vliTest::randomBytes;

// Building from the iterator range keeps zero bytes, which a conversion from a C string would cut
// at.
std::string asString(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Counts flushes reaching the stream buffer.
class SyncCounter : public std::stringbuf {
  public:
    // Starts at zero; the tests read it after writeRawRGB to see how often the stream was flushed.
    int syncs = 0;

  protected:
    // std::ostream::flush arrives here through pubsync. The call is passed on to the base class,
    // so the buffer still behaves as a normal string buffer.
    int sync() override {
        ++syncs;
        return std::stringbuf::sync();
    }
};

TEST(vliRecords, EmptyRecordsAndTypeCodes) {
    vliImageRef base;
    EXPECT_EQ(base.pixelCount, 0);
    EXPECT_EQ(base.width, 0);
    EXPECT_EQ(base.bytesPerPixel, 0);
    EXPECT_EQ(base.data, nullptr);
    EXPECT_EQ(base.getType(), 0);

    vliYUVImageRef yuv;
    EXPECT_EQ(yuv.pixelCount, 0);
    EXPECT_EQ(yuv.width, 0);
    // A default YUV record has 0 bytes per pixel, whereas a default RGB record already has 4.
    EXPECT_EQ(yuv.bytesPerPixel, 0);
    EXPECT_EQ(yuv.data, nullptr);
    EXPECT_EQ(yuv.getType(), 2);

    vliRGBImageRef rgb;
    EXPECT_EQ(rgb.pixelCount, 0);
    EXPECT_EQ(rgb.width, 0);
    EXPECT_EQ(rgb.bytesPerPixel, 4);
    EXPECT_EQ(rgb.data, nullptr);
    EXPECT_EQ(rgb.getType(), 1);

    // Giving a size without a store sets the counts and leaves data null, so such a record has
    // pixels on paper but nothing to draw into.
    vliRGBImageRef sized(6, 5);
    EXPECT_EQ(sized.pixelCount, 30);
    EXPECT_EQ(sized.width, 6);
    EXPECT_EQ(sized.getHeight(), 5);
    EXPECT_EQ(sized.bytesPerPixel, 4);
    EXPECT_EQ(sized.data, nullptr);

    vliRGBImage owned(3, 2);
    EXPECT_EQ(owned.getType(), 1);
    // Dispatch through the base: the table is the RGB record's.
    vliImageRef& asBase = owned;
    EXPECT_EQ(asBase.getType(), 1);
}

TEST(vliRecords, RecordCopySharesPixels) {
    Bytes store(8 * 2);
    vliYUVImageRef a(4, 2, store.data());
    // Copying a record copies the pointer and not the pixels. The write to pixel 5 through b must
    // therefore be visible through a.
    vliYUVImageRef b = a;
    b.setPixel(5, vliYUVPixel(200, 10, 20));
    EXPECT_EQ(a.getPixel(5).y, 200);
    // A record handed out untyped keeps its four fields.
    vliImageRef untyped(8, 4, 2, store.data());
    // The base constructor takes pixel count, width, bytes per pixel and data. Converting to the
    // YUV type must take these over as they are, without recomputing them.
    vliYUVImageRef typed(untyped);
    EXPECT_EQ(typed.pixelCount, 8);
    EXPECT_EQ(typed.width, 4);
    EXPECT_EQ(typed.bytesPerPixel, 2);
    EXPECT_EQ(typed.data, store.data());
}

// Writing pixel i touches its own Y and the U and V of its pair, nothing else.
TEST(vliYUVImageRef, WriteChangesOwnLumaAndSharedChroma) {
    // Byte positions for one pixel index: luma at 2 * index + 1, U at the start of the pair and V
    // two bytes later. Index 3 belongs to the pair starting at byte 4, hence 7, 4 and 6.
    struct Case {
        int index;
        int y, u, v;
    } cases[] = {{0, 1, 0, 2}, {1, 3, 0, 2}, {2, 5, 4, 6}, {3, 7, 4, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // A new store for each case keeps the writes apart. The fill 0xAA differs from 11, 22 and
        // 33, so an extra write cannot pass unnoticed.
        Bytes store(16, 0xAA);
        vliYUVImageRef im(4, 2, store.data());
        im.setPixel(c.index, vliYUVPixel(11, 22, 33));
        for (int k = 0; k < 16; ++k) {
            const int expect = k == c.y ? 11 : k == c.u ? 22 : k == c.v ? 33 : 0xAA;
            EXPECT_EQ(store[k], expect) << "byte " << k;
        }
        const vliYUVPixel back = im.getPixel(c.index);
        EXPECT_EQ(back.y, 11);
        EXPECT_EQ(back.u, 22);
        EXPECT_EQ(back.v, 33);
    }
}

TEST(vliYUVImageRef, PairMembersReadSharedChroma) {
    Bytes store = {10, 20, 30, 40, 50, 60, 70, 80};  // U Y0 V Y1 | U Y2 V Y3
    // At a width of 2 each row is exactly one pair, so the pixels of row 1 read their chroma from
    // bytes 4 and 6.
    vliYUVImageRef im(2, 2, store.data());
    const int expect[4][3] = {{20, 10, 30}, {40, 10, 30}, {60, 50, 70}, {80, 50, 70}};
    for (int i = 0; i < 4; ++i) {
        const vliYUVPixel p = im.getPixel(i % 2, i / 2);
        EXPECT_EQ(p.y, expect[i][0]) << i;
        EXPECT_EQ(p.u, expect[i][1]) << i;
        EXPECT_EQ(p.v, expect[i][2]) << i;
    }
    // The second pixel of a pair changes the first one's colour.
    im.setPixel(1, 0, vliYUVPixel(1, 2, 3));
    // Pixel 0 keeps its own luma 20 although it was not written itself; its U and V are now those
    // given to pixel 1.
    EXPECT_EQ(im.getPixel(0).y, 20);
    EXPECT_EQ(im.getPixel(0).u, 2);
    EXPECT_EQ(im.getPixel(0).v, 3);
}

TEST(vliRecords, Black) {
    Bytes yuvStore(8, 0x55);
    vliYUVImageRef yuv(4, 1, yuvStore.data());
    yuv.black();
    // Black in a YUV record is luma 16 with chroma 128, not zero bytes. overlay uses this same
    // colour as its transparent one.
    EXPECT_EQ(yuvStore, (Bytes{128, 16, 128, 16, 128, 16, 128, 16}));
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(yuv.getPixel(i).isBlack());

    Bytes rgbStore(3 * 2 * 4 + 4, 0x55);  // four guard bytes past the picture
    vliRGBImageRef rgb(3, 2, rgbStore.data());
    rgb.black();
    // The picture takes 3 * 2 * 4 = 24 bytes; indices 24 to 27 are the guard and keep 0x55.
    for (size_t k = 0; k < rgbStore.size(); ++k) EXPECT_EQ(rgbStore[k], k < 24 ? 0 : 0x55) << k;

    // Three pixels of two bytes take 6 bytes, and the seventh is a guard. The base record knows no
    // colour format and clears to zero.
    Bytes baseStore(7, 0x55);
    vliImageRef base(3, 3, 2, baseStore.data());
    base.black();
    EXPECT_EQ(baseStore, (Bytes{0, 0, 0, 0, 0, 0, 0x55}));

    // Nothing to do on an empty record.
    vliYUVImageRef empty;
    empty.black();
    vliImageRef emptyBase;
    emptyBase.black();
}

TEST(vliYUVImageRef, OverlayWithAllBlackChangesNothing) {
    Bytes picture = randomBytes(2 * 24, 1);
    // Snapshot taken before the overlay, because the overlay writes into picture in place.
    const Bytes before = picture;
    Bytes olayStore(2 * 24);
    vliYUVImageRef im(6, 4, picture.data());
    vliYUVImageRef olay(6, 4, olayStore.data());
    olay.black();
    im.overlay(olay);
    EXPECT_EQ(picture, before);
}

TEST(vliYUVImageRef, OverlayPixelAtOddIndexReplacesPairChroma) {
    Bytes picture(2 * 8);
    vliYUVImageRef im(4, 2, picture.data());
    // Luma 50 + i differs for each pixel, so the checks below can tell a kept pixel from a
    // replaced one.
    for (int i = 0; i < 8; ++i) im.setPixel(i, vliYUVPixel(50 + i, 60, 70));
    Bytes olayStore(2 * 8);
    vliYUVImageRef olay(4, 2, olayStore.data());
    olay.black();
    // Index 5 is the second of the pair (4,5), so this also gives pixel 4 of the overlay the
    // chroma 90 and 100. Pixel 4 is then no longer transparent, although its luma is still 16.
    olay.setPixel(5, vliYUVPixel(200, 90, 100));
    // Only (16, 128, 128) is transparent: luma 17 on black chroma is copied,
    // and so is pixel 4, black luma on the chroma pixel 5 gave its pair.
    olay.data[olay.yOffset(2)] = 17;
    // Black chroma, bright luma: pixel 6 of the overlay stays transparent, yet
    // pixel 7 hands its chroma to pixel 6 of the picture.
    olay.setPixel(7, vliYUVPixel(210, 128, 128));
    im.overlay(olay);
    for (int i = 0; i < 8; ++i) {
        const vliYUVPixel p = im.getPixel(i);
        SCOPED_TRACE(i);
        // Pixels 0, 1, 3 and 6 keep their own luma because the overlay is transparent there. Pixel
        // 4 becomes 16, copied from the overlay.
        EXPECT_EQ(p.y, i == 7 ? 210 : i == 5 ? 200 : i == 4 ? 16 : i == 2 ? 17 : 50 + i);
        if (i == 4 || i == 5) {
            // The odd pixel's chroma also reaches its even neighbour.
            EXPECT_EQ(p.u, 90);
            EXPECT_EQ(p.v, 100);
        } else if (i == 2 || i == 3 || i == 6 || i == 7) {
            // Pixels 3 and 6 are not copied themselves; they get chroma 128 because their partners
            // 2 and 7 write the shared bytes.
            EXPECT_EQ(p.u, 128);
            EXPECT_EQ(p.v, 128);
        } else {
            // The pair (0,1) is transparent in both pixels and keeps its chroma.
            EXPECT_EQ(p.u, 60);
            EXPECT_EQ(p.v, 70);
        }
    }
}

// Shared between recordAndShift and the test that passes it to map, since a plain function cannot
// carry state of its own. It must be cleared before each use.
std::vector<int> mapOrder;
void recordAndShift(vliYUVPixel& p) {
    mapOrder.push_back(p.y);
    // The steps for U and V differ, so mixing them up would show. Both pixels of a pair pass
    // through here: U goes 100, 101, 102 and V goes 200, 210, 220.
    p.u = static_cast<unsigned char>(p.u + 1);
    p.v = static_cast<unsigned char>(p.v + 10);
}

TEST(vliYUVImageRef, MapVisitsPixelsInOrderAndWritesBack) {
    Bytes store = {100, 1, 200, 2, 100, 3, 200, 4, 100, 5, 200, 6};
    vliYUVImageRef im(6, 1, store.data());
    mapOrder.clear();
    im.map(recordAndShift);
    EXPECT_EQ(mapOrder, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    // The second pixel of each pair reads the chroma the first one wrote.
    EXPECT_EQ(store, (Bytes{102, 1, 220, 2, 102, 3, 220, 4, 102, 5, 220, 6}));
}

TEST(vliRGBImage, ConstructionAllocatesAndOwns) {
    vliRGBImage im(5, 3);
    EXPECT_EQ(im.pixelCount, 15);
    EXPECT_EQ(im.width, 5);
    EXPECT_EQ(im.bytesPerPixel, 4);
    // A fatal check, because the memset below writes through this pointer.
    ASSERT_NE(im.allocArray, nullptr);
    EXPECT_EQ(im.data, im.allocArray);
    std::memset(im.data, 7, 15 * 4);  // the whole store is writable
}

TEST(vliRGBImage, SetKeepsStoreWhenNotGrowing) {
    vliRGBImage im(4, 4);
    for (int i = 0; i < 16; ++i) im.setPixel(i, vliRGBPixel(i, 2 * i, 3 * i, 9));
    // Kept to prove that later calls reuse the same memory and do not just end up with equal
    // contents.
    unsigned char* store = im.allocArray;

    im.set(2, 3);  // smaller
    EXPECT_EQ(im.allocArray, store);
    EXPECT_EQ(im.data, store);
    EXPECT_EQ(im.pixelCount, 6);
    EXPECT_EQ(im.width, 2);
    EXPECT_EQ(im.bytesPerPixel, 4);
    // Pixels stay in flat order when the width changes, so the first six of the old picture are
    // the six of the new one. Old pixel 4, at (0,1), is now at (0,2).
    for (int i = 0; i < 6; ++i) EXPECT_EQ(im.getPixel(i).getGreen(), 2 * i);

    im.set(3, 2);  // same count
    EXPECT_EQ(im.allocArray, store);

    im.set(8, 8);  // larger than the current size: a new store
    EXPECT_EQ(im.pixelCount, 64);
    // A new store may lie at a different address, so the check is that data follows allocArray.
    EXPECT_EQ(im.data, im.allocArray);
    std::memset(im.data, 1, 64 * 4);
}

TEST(vliRGBImage, CopiesOwnTheirPixels) {
    vliRGBImage src(3, 2);
    // The fourth component is set as well, since the memcmp calls below compare all four bytes of
    // a pixel.
    for (int i = 0; i < 6; ++i) src.setPixel(i, vliRGBPixel(10 + i, 20 + i, 30 + i, 40 + i));

    vliRGBImage copy(src);
    EXPECT_NE(copy.allocArray, src.allocArray);
    EXPECT_EQ(copy.pixelCount, 6);
    EXPECT_EQ(copy.width, 3);
    EXPECT_EQ(0, std::memcmp(copy.data, src.data, 24));

    Bytes external(24);
    for (size_t k = 0; k < external.size(); ++k) external[k] = static_cast<unsigned char>(k);
    vliRGBImageRef view(2, 3, external.data());
    // Building an owning image from a view copies the pixels. The later change to external[0] must
    // not reach it, so its first byte remains 0.
    vliRGBImage fromView(view);
    EXPECT_EQ(fromView.width, 2);
    EXPECT_EQ(fromView.pixelCount, 6);
    EXPECT_EQ(0, std::memcmp(fromView.data, external.data(), 24));
    external[0] = 99;
    EXPECT_EQ(fromView.data[0], 0);

    vliRGBImage assigned(1, 1);
    // The target holds one pixel and has to grow to six before the copy.
    assigned = src;
    EXPECT_EQ(assigned.pixelCount, 6);
    EXPECT_EQ(0, std::memcmp(assigned.data, src.data, 24));
    assigned = assigned;  // self-assignment keeps the pixels
    EXPECT_EQ(0, std::memcmp(assigned.data, src.data, 24));
}

TEST(vliRGBImage, SetFromLargerViewOfItsOwnStore) {
    vliRGBImage im(4, 2);
    for (int i = 0; i < 8; ++i) im.setPixel(i, vliRGBPixel(i, i, i, i));
    im.set(2, 2);  // the store still holds 8 pixels
    // This view points into the image's own store and is larger than its current 4 pixels. Once
    // im.set returns, its pointer must be treated as stale, and the checks below read through im.
    const vliRGBImageRef whole(4, 2, im.allocArray);
    im.set(whole);  // grows: copies from the old store before releasing it
    EXPECT_EQ(im.pixelCount, 8);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(im.getPixel(i).getRed(), i);
}

TEST(vliRGBImage, SetFromNonRGBSourceTakesSizeOnly) {
    Bytes yuvStore(2 * 6, 3);
    vliYUVImageRef yuv(3, 2, yuvStore.data());
    vliRGBImage im(1, 1);
    // The cast to the base type builds the RGB view from an untyped record whose pixels have two
    // bytes. The image must take the size, keep four bytes per pixel and use its own store; the
    // pixel values are left unchecked.
    im.set(vliRGBImageRef(static_cast<const vliImageRef&>(yuv)));
    EXPECT_EQ(im.pixelCount, 6);
    EXPECT_EQ(im.width, 3);
    EXPECT_EQ(im.bytesPerPixel, 4);
    EXPECT_EQ(im.data, im.allocArray);
}

// Raw RGB round trips through both record kinds, over sizes that cross the
// reader's internal chunks.
class RawRGBRoundTrip : public ::testing::TestWithParam<int> {};

TEST_P(RawRGBRoundTrip, RGBRecordGivesTheSameBytes) {
    const int n = GetParam();
    const Bytes file = randomBytes(3 * n, 100 + n);
    // The fill 0xEE makes it visible that byte 0 of a pixel is not set by reading. The file has
    // three bytes per pixel and nothing to put there.
    Bytes store(4 * n + 4, 0xEE);
    vliRGBImageRef im(n, 1, store.data());
    std::istringstream in(asString(file));
    im.readRawRGB(in);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(im.getPixel(i).xbgr[0], 0xEE) << "byte 0 is left as it was";
        // The file holds red, green and blue in that order, while the record stores them reversed
        // after byte 0.
        EXPECT_EQ(im.getPixel(i).getRed(), file[3 * i]);
        EXPECT_EQ(im.getPixel(i).getGreen(), file[3 * i + 1]);
        EXPECT_EQ(im.getPixel(i).getBlue(), file[3 * i + 2]);
    }
    std::ostringstream out;
    im.writeRawRGB(out);
    EXPECT_EQ(out.str(), asString(file));
}

TEST_P(RawRGBRoundTrip, YUVRecordConvertsEachPair) {
    // Doubling the parameter gives an even pixel count, so the data divides into whole pairs: the
    // sizes run from 2 to 2050 pixels.
    const int n = 2 * GetParam();
    const Bytes file = randomBytes(3 * n, 200 + n);
    Bytes store(2 * n);
    vliYUVImageRef im(n, 1, store.data());
    std::istringstream in(asString(file));
    im.readRawRGB(in);
    Bytes expectFile;
    for (int i = 0; i < n; i += 2) {
        const unsigned char* s = &file[3 * i];
        unsigned char u, y1, v, y2;
        // Two RGB pixels are reduced to four bytes with one U and one V. The reader must produce
        // the same bytes as this direct conversion.
        vliPixel::rgb2ToUyvy(s[0], s[1], s[2], s[3], s[4], s[5], u, y1, v, y2);
        ASSERT_EQ(store[2 * i], u);
        ASSERT_EQ(store[2 * i + 1], y1);
        ASSERT_EQ(store[2 * i + 2], v);
        ASSERT_EQ(store[2 * i + 3], y2);
        unsigned char rgb[6];
        // The expected output is rebuilt from the stored bytes and not taken from the input,
        // because both pixels now share chroma and the original colours are generally lost.
        vliPixel::yuvToRgb(y1, u, v, rgb[0], rgb[1], rgb[2]);
        vliPixel::yuvToRgb(y2, u, v, rgb[3], rgb[4], rgb[5]);
        expectFile.insert(expectFile.end(), rgb, rgb + 6);
    }
    std::ostringstream out;
    im.writeRawRGB(out);
    EXPECT_EQ(out.str(), asString(expectFile));
}

INSTANTIATE_TEST_SUITE_P(Sizes, RawRGBRoundTrip, ::testing::Values(1, 2, 7, 511, 512, 513, 1025));

TEST(RawRGB, GreyPairReadsAsFullRangeLumaWithFixedChroma) {
    const Bytes file = {0, 0, 0, 128, 128, 128};
    Bytes store(4);
    vliYUVImageRef im(2, 1, store.data());
    std::istringstream in(asString(file));
    im.readRawRGB(in);
    // Black gives luma 0, not 16, and grey 128 gives luma 128. Both share the chroma 113 and 89,
    // so black read from a file differs from what black() writes.
    EXPECT_EQ(store, (Bytes{113, 0, 89, 128}));
}

TEST(RawRGB, ShortFileStopsAndKeepsTheRest) {
    // Four pixels; the file holds two and a half.
    const Bytes file = {1, 2, 3, 4, 5, 6, 7, 8};
    Bytes store(16, 0xCC);
    vliRGBImageRef im(4, 1, store.data());
    std::istringstream in(asString(file));
    im.readRawRGB(in);
    EXPECT_TRUE(in.eof());
    // The two leftover bytes 7 and 8 do not make a pixel and must not be stored, not even in part.
    // Pixels 2 and 3 keep the fill in all their bytes.
    EXPECT_EQ(store, (Bytes{0xCC, 3, 2, 1, 0xCC, 6, 5, 4, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC,
                            0xCC}));
}

TEST(RawRGB, ShortFileIntoYUVStoresWholePairsOnly) {
    // Two pairs; the file holds one pair and five bytes of the next.
    const Bytes file = {0, 0, 0, 0, 0, 0, 9, 9, 9, 9, 9};
    Bytes store(8, 0xCC);
    vliYUVImageRef im(4, 1, store.data());
    std::istringstream in(asString(file));
    im.readRawRGB(in);
    EXPECT_TRUE(in.eof());
    EXPECT_EQ(store, (Bytes{113, 0, 89, 0, 0xCC, 0xCC, 0xCC, 0xCC}));
}

TEST(RawRGB, EmptyFileLeavesPixels) {
    Bytes store(8, 0xCC);
    vliRGBImageRef im(2, 1, store.data());
    // The first read already meets the end of the file, so there is not even one pixel to store.
    std::istringstream in("");
    im.readRawRGB(in);
    EXPECT_EQ(store, Bytes(8, 0xCC));
}

// A stream that has already failed (not at end of file) stores nothing.
TEST(RawRGB, FailedInputStreamLeavesPixels) {
    std::istringstream in(asString(Bytes(24, 7)));
    // The 24 bytes are still unread, so it is the stream state alone that must stop the readers.
    in.setstate(std::ios::failbit);
    Bytes rgbStore(16, 0xCC), yuvStore(8, 0xCC);
    vliRGBImageRef rgb(4, 1, rgbStore.data());
    vliYUVImageRef yuv(4, 1, yuvStore.data());
    rgb.readRawRGB(in);
    yuv.readRawRGB(in);
    EXPECT_EQ(rgbStore, Bytes(16, 0xCC));
    EXPECT_EQ(yuvStore, Bytes(8, 0xCC));
}

TEST(RawRGB, EmptyRecordsReadNothingAndStillFlush) {
    vliYUVImageRef yuv;
    vliRGBImageRef rgb;
    std::istringstream in("abcdef");
    yuv.readRawRGB(in);
    rgb.readRawRGB(in);
    // tellg would return -1 on a failed stream, so 0 shows both that no byte was taken and that
    // the stream is still usable.
    EXPECT_EQ(in.tellg(), 0);

    SyncCounter yuvBuf, rgbBuf;
    std::ostream yuvOut(&yuvBuf), rgbOut(&rgbBuf);
    yuv.writeRawRGB(yuvOut);
    rgb.writeRawRGB(rgbOut);
    EXPECT_EQ(yuvBuf.str(), "");
    EXPECT_EQ(rgbBuf.str(), "");
    // A writer must flush once even when it has no pixels to write; an early return before the
    // flush would leave this at 0.
    EXPECT_EQ(yuvBuf.syncs, 1);
    EXPECT_EQ(rgbBuf.syncs, 1);
}

TEST(RawRGB, BaseRecordReadsAndWritesNothing) {
    Bytes store(12, 0xCC);
    vliImageRef base(3, 3, 4, store.data());
    std::istringstream in("abcdefghi");
    std::ostringstream out;
    vliImageRef& asBase = base;
    // The returned reference must be the stream passed in, so that calls can be chained even on a
    // record that does no reading.
    EXPECT_EQ(&asBase.readRawRGB(in), &in);
    EXPECT_EQ(&asBase.writeRawRGB(out), &out);
    EXPECT_EQ(in.tellg(), 0);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(store, Bytes(12, 0xCC));
}

TEST(RawRGB, FailedStreamWritesNothing) {
    Bytes store(8, 1);
    vliRGBImageRef im(2, 1, store.data());
    std::ostringstream out;
    out.setstate(std::ios::failbit);
    im.writeRawRGB(out);
    // str() reads the buffer whatever the stream state is, so an empty result means that no byte
    // got through.
    EXPECT_EQ(out.str(), "");
    EXPECT_TRUE(out.fail());
}

TEST(RawRGB, VirtualDispatchThroughBase) {
    Bytes rgbStore(8);
    vliRGBImageRef rgb(2, 1, rgbStore.data());
    // Calls through this reference must reach the RGB overrides. The base versions would leave the
    // input unread and the output empty, as BaseRecordReadsAndWritesNothing shows.
    vliImageRef& asBase = rgb;
    std::istringstream in(asString(Bytes{1, 2, 3, 4, 5, 6}));
    asBase.readRawRGB(in);
    std::ostringstream out;
    asBase.writeRawRGB(out);
    EXPECT_EQ(out.str(), asString(Bytes{1, 2, 3, 4, 5, 6}));
}

}  // namespace
