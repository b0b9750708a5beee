// The SDL2 display edge: the layouts it reports, and opening and presenting
// on SDL's offscreen driver, which needs no X server.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/frame_buffer.h"
#include "display/display.h"
#include "sdl_display.h"

namespace {

// Each tried format must map to masks that choosePixelConverter accepts. The 24-bit array formats
// are named by byte order: BGR24 stores B,G,R, which is the "24 red high" layout of convertRgb24.
TEST(SdlDisplay, EveryTriedFormatReportsALayoutWithAConverter) {
    struct Case {
        uint32_t format;
        PixelConverter expected;
    };
    const Case cases[] = {
        {SDL_PIXELFORMAT_RGB888, convertRgb32},   {SDL_PIXELFORMAT_ARGB8888, convertRgb32},
        {SDL_PIXELFORMAT_BGR888, convertBgr32},   {SDL_PIXELFORMAT_ABGR8888, convertBgr32},
        {SDL_PIXELFORMAT_BGR24, convertRgb24},    {SDL_PIXELFORMAT_RGB24, convertBgr24},
        {SDL_PIXELFORMAT_RGB565, convertRgb565},  {SDL_PIXELFORMAT_BGR565, convertBgr565},
        {SDL_PIXELFORMAT_RGB555, convertRgb555},  {SDL_PIXELFORMAT_BGR555, convertBgr555},
    };
    // The table and this list must keep the same length, so a format added to only one of them
    // fails here.
    ASSERT_EQ(std::size(cases), static_cast<size_t>(sdlTextureFormatCount));
    for (int32_t i = 0; i < sdlTextureFormatCount; ++i) {
        SCOPED_TRACE(SDL_GetPixelFormatName(cases[i].format));
        EXPECT_EQ(sdlTextureFormats[i], cases[i].format) << "tried in this order";
        PixelLayout layout{};
        ASSERT_TRUE(sdlPixelLayout(cases[i].format, &layout));
        // No alpha is passed, so the alpha bits of ARGB8888 and ABGR8888 play no part in the
        // choice.
        EXPECT_EQ(choosePixelConverter(layout.bitCount, layout.redMask, layout.greenMask, layout.blueMask),
                  cases[i].expected);
    }
    PixelLayout layout{};
    // Palette and planar formats have no masks to report.
    EXPECT_FALSE(sdlPixelLayout(SDL_PIXELFORMAT_INDEX8, &layout));
    EXPECT_FALSE(sdlPixelLayout(SDL_PIXELFORMAT_YV12, &layout));
}

TEST(SdlDisplay, KeysBecomeTheShowsKeysEnterOnlyWithAlt) {
    struct Case {
        SDL_Keycode key;
        Uint16 modifiers;
        ShowKey expected;
    };
    const Case cases[] = {
        {SDLK_ESCAPE, KMOD_NONE, ShowKey::escape},  {SDLK_ESCAPE, KMOD_LALT, ShowKey::escape},
        {SDLK_F11, KMOD_NONE, ShowKey::f11},        {SDLK_F11, KMOD_RALT, ShowKey::f11},
        {SDLK_RETURN, KMOD_LALT, ShowKey::altEnter}, {SDLK_KP_ENTER, KMOD_RALT, ShowKey::altEnter},
        {SDLK_RETURN, KMOD_NONE, ShowKey::other},   {SDLK_KP_ENTER, KMOD_LCTRL, ShowKey::other},
        {SDLK_F4, KMOD_LALT, ShowKey::other},       {SDLK_a, KMOD_NONE, ShowKey::other},
        {SDLK_SPACE, KMOD_NONE, ShowKey::other},    {SDLK_F10, KMOD_NONE, ShowKey::other},
    };
    for (const Case& c : cases) {
        // The keysym is zeroed so that only `sym` and `mod` carry values.
        SDL_Keysym key{};
        key.sym = c.key;
        key.mod = c.modifiers;
        EXPECT_EQ(sdlShowKey(key), c.expected) << SDL_GetKeyName(c.key) << " with modifiers 0x" << std::hex
                                               << c.modifiers;
    }
}

TEST(SdlDisplay, RefusesAnInvisibleDriverUnlessAskedFor) {
    // This is set before opening, while SDL still reads its driver choice from the environment.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    unsetenv("LUMEN_ALLOW_OFFSCREEN");
    // With the allowance unset, the offscreen driver is refused.
    EXPECT_FALSE(openDisplay("quorbel::lumen", frameWidth, frameHeight));
    // The display is closed before the second attempt, so that attempt starts without a session.
    closeDisplay();

    setenv("LUMEN_ALLOW_OFFSCREEN", "1", 1);
    ASSERT_TRUE(openDisplay("quorbel::lumen", frameWidth, frameHeight));
    // A 32-bit layout was chosen.
    EXPECT_EQ(displaySession.bytesPerPixel, 4);

    // Frames are presented once the window counts as active, which comes
    // from the pump even where no focus event ever arrives.
    static FrameBuffer frame;
    int32_t presented = 0;
    for (int i = 0; i < 5; ++i) {
        // Each call counts 1 when the frame was presented, so 5 means even the first call found
        // the window active.
        presented += presentFrame(frame.pixels);
    }
    EXPECT_EQ(presented, 5);
    EXPECT_EQ(displaySession.active, 1);
    closeDisplay();
    EXPECT_FALSE(displaySession.open);
    // The variables are cleared so that later tests in this process do not inherit the offscreen
    // driver or the allowance.
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("LUMEN_ALLOW_OFFSCREEN");
}

}  // namespace
