// PNG files of RGB records: a picture of odd size comes back exactly, and
// every path or file that cannot be used is an error that says why.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "testsupport/RunProgram.h"
#include "vlImage/vliPngFile.h"
#include "vlImage/vliRGBImage.h"

namespace {

TEST(vliPngFile, WritesAndReadsBackEveryPixel) {
    tl::TempDir dir;
    const std::string path = dir.path() + "/odd.png";
    vliRGBImage image(5, 3);
    // Each channel runs its own way, up by 17, down by 13 and in wrapping steps of 97, so swapped
    // channels or shifted pixels show up: pixel 14 is 238, 73, 78.
    for (int i = 0; i < 15; ++i)
        image.setPixel(i, vliRGBPixel(17 * i, 255 - 13 * i, (i * 97) % 256));
    std::string why;
    ASSERT_EQ(vliPngFile::write(path.c_str(), image, why), 0) << why;
    // Starts empty, so the size checked below can only come from the file.
    vliRGBImage back(0, 0);
    ASSERT_EQ(vliPngFile::read(path.c_str(), back, why), 0) << why;
    // Width 5 with 15 pixels fixes the height at 3; the asserts stop the test before the loop
    // could index a smaller picture.
    ASSERT_EQ(back.width, 5);
    ASSERT_EQ(back.pixelCount, 15);
    for (int i = 0; i < 15; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(back.getPixel(i).getRed(), image.getPixel(i).getRed());
        EXPECT_EQ(back.getPixel(i).getGreen(), image.getPixel(i).getGreen());
        EXPECT_EQ(back.getPixel(i).getBlue(), image.getPixel(i).getBlue());
    }
}

// One unusable input for read. The name becomes the test's suffix, so it must be unique and made
// of letters and digits.
struct BadFile {
    const char* name;
    const char* file;     // under the test's folder
    const char* content;  // written first when not null
    const char* message;
};

class vliPngFileBadRead : public testing::TestWithParam<BadFile> {};

TEST_P(vliPngFileBadRead, FailsWithTheReasonAndLeavesTheImage) {
    tl::TempDir dir;
    const std::string path = dir.path() + "/" + GetParam().file;
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before read opens it; null content leaves the path absent.
    if (GetParam().content) std::ofstream(path) << GetParam().content;
    vliRGBImage image(2, 2);
    std::string why;
    EXPECT_EQ(vliPngFile::read(path.c_str(), image, why), 1);
    EXPECT_NE(why.find(path + ": " + GetParam().message), std::string::npos) << why;
    EXPECT_EQ(image.width, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, vliPngFileBadRead,
    testing::Values(BadFile{"Missing", "none.png", nullptr, "No such file or directory"},
                    BadFile{"NotAPicture", "text.png", "not a picture", "not a PNG picture"},
                    BadFile{"Empty", "empty.png", "", "not a PNG picture"}),
    [](const testing::TestParamInfo<BadFile>& i) { return i.param.name; });

TEST(vliPngFile, AnUnwritablePathIsAnErrorAndLeavesNoFile) {
    tl::TempDir dir;
    const std::string path = dir.path() + "/no/such/dir/p.png";
    vliRGBImage image(4, 4);
    image.black();
    std::string why;
    EXPECT_EQ(vliPngFile::write(path.c_str(), image, why), 1);
    EXPECT_EQ(why, path + ": No such file or directory");
    // The folder exists this time, so the failure comes from the picture having no pixels, not
    // from the path.
    vliRGBImage empty(0, 0);
    EXPECT_EQ(vliPngFile::write((dir.path() + "/e.png").c_str(), empty, why), 1);
    EXPECT_NE(why.find("no picture to write"), std::string::npos) << why;
    EXPECT_FALSE(std::ifstream(dir.path() + "/e.png").good());
}

}  // namespace
