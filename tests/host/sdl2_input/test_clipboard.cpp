// The clipboard bridge over SDL's clipboard (dummy video driver).
#include "host/sdl2_input/zvn_clipboard.hpp"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <string>

namespace {

// Each test gets its own clipboard bridge and starts SDL's video subsystem, which SDL's clipboard
// calls need. Text goes in through past_from_clip or hand_over and is read back through drain or
// SDL itself.
class ClipboardTest : public ::testing::Test {
protected:
    ZVN::zvn_clipboard clip;
    void SetUp() override { ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError(); }
    void TearDown() override { SDL_QuitSubSystem(SDL_INIT_VIDEO); }
    std::string drain() {
        std::string s;
        // take() gives a negative value once the queue is empty, which ends the loop.
        for (int c; (c = clip._paste.take()) >= 0;) s += char(c);
        return s;
    }
};

} // namespace

TEST_F(ClipboardTest, PasteKeepsEveryByteAndWaitsBehindTheOneBefore) {
    std::string text;
    for (int i = 0; i < 3000; i++) text += char('a' + i % 26);
    ASSERT_EQ(SDL_SetClipboardText(text.c_str()), 0);
    clip._paste.past_from_clip();
    // Bytes of any value go through, UTF-8 as it is.
    SDL_SetClipboardText("\xC3\xA9\xE6\x97\xA5");
    clip._paste.past_from_clip();
    // 3000 letters plus five UTF-8 bytes, two for the first character and three for the second.
    EXPECT_EQ(3005u, clip._paste.pending());
    EXPECT_EQ(drain(), text + "\xC3\xA9\xE6\x97\xA5");
}

TEST_F(ClipboardTest, CopyHandedOverGoesOnTheClipboardOnServe) {
    clip._copy.set_request();
    EXPECT_FALSE(clip._copy.serve()); // nothing captured yet
    EXPECT_TRUE(clip._copy.is_requested());
    clip._copy.hand_over("line1\r\nline2");
    EXPECT_TRUE(clip._copy.serve());
    EXPECT_FALSE(clip._copy.is_requested());
    char* t = SDL_GetClipboardText();
    EXPECT_STREQ(t, "line1\r\nline2");
    // SDL allocates the returned text, so the caller has to free it.
    SDL_free(t);
    EXPECT_FALSE(clip._copy.serve());
}
