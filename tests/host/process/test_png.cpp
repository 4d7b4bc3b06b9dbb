// The screenshot PNG writer and reader.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/process/zvn_png.hpp"

using namespace ZVNSDL;

namespace {

// Writes a 300 x 250 picture, reads it back and compares size and bytes, then checks that the
// reader refuses a file that is no PNG.
TEST(Png, ScreenshotRoundTripsAndRejectsOtherFiles) {
    const std::string path = std::string(ZVN_TEST_BIN_DIR) + "/test_png_roundtrip.png";
    std::vector<uint8_t> rgb(300 * 250 * 3); // more than one stored block
    for (size_t i = 0; i < rgb.size(); i++) rgb[i] = uint8_t(i * 7);
    ASSERT_TRUE(write_png_rgb(path, 300, 250, rgb.data()));
    int w = 0, h = 0;
    std::vector<uint8_t> back;
    ASSERT_TRUE(read_png_rgb(path, w, h, back));
    EXPECT_EQ(300, w);
    EXPECT_EQ(250, h);
    EXPECT_EQ(rgb, back);
    // Opening with "wb" replaces the picture under the same path, so the refusal below comes from
    // the content and not from a missing file.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs("not a picture", f);
    std::fclose(f);
    EXPECT_FALSE(read_png_rgb(path, w, h, back));
    std::remove(path.c_str());
}

} // namespace
