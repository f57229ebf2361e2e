/*
 * Drives the preferences dialog by keys and checks the settings it would hand back. Each dialog
 * starts from a Settings value, takes its keys through Type or Key, and is read with Result(),
 * which works at any point, before the dialog is accepted or cancelled. Most tests run a table of
 * cases with a new dialog for each, so no case depends on the one before.
 */
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "ui/PreferencesDialog.h"

namespace {

// Drops what Key returns, so the tests of Return, which need that answer, call Key themselves.
void Type(PreferencesDialog& dialog, const std::vector<SDLKey>& keys)
{
    for (SDLKey key : keys)
        dialog.Key(KeyEvent(key).key.keysym);
}

}  // namespace

TEST(PreferencesDialog, EachCheckBoxTogglesItsField)
{
    struct Case {
        SDLKey letter;
        // A pointer to member, so that one loop can read the same field from both the starting
        // settings and the result.
        bool Settings::*field;
    };
    const Case cases[] = {
        {SDLK_m, &Settings::DisplayMultiplexed},
        {SDLK_a, &Settings::Autoload},         {SDLK_c, &Settings::Autoconfigure},
        {SDLK_u, &Settings::StartFullScreen},  {SDLK_o, &Settings::AllowOverlay},
        {SDLK_f, &Settings::FirstByte},        {SDLK_1, &Settings::Plus1},
        {SDLK_d, &Settings::Plus3},            {SDLK_w, &Settings::Drive1WriteProtect},
        {SDLK_r, &Settings::Drive2WriteProtect},
    };
    const Settings start;
    for (const Case& c : cases) {
        PreferencesDialog dialog(start);
        Type(dialog, {c.letter});
        const Settings result = dialog.Result();
        // Compared with the starting value and not with true, so the case holds whichever way the
        // field is set by default.
        EXPECT_NE(result.*(c.field), start.*(c.field)) << "key " << char(c.letter);
        Type(dialog, {c.letter});
        EXPECT_EQ(dialog.Result().*(c.field), start.*(c.field)) << "key " << char(c.letter);
    }
}

TEST(PreferencesDialog, TheTvShapeAndIntegerScalingAreTwoTicks)
{
    Settings start;
    PreferencesDialog dialog(start);
    EXPECT_EQ(dialog.Result().Aspect, Settings::PictureAspect::Full);
    EXPECT_EQ(dialog.Result().Scaling, Settings::PictureScaling::Stretch);
    Type(dialog, {SDLK_v});
    EXPECT_EQ(dialog.Result().Aspect, Settings::PictureAspect::Tv);
    EXPECT_EQ(dialog.Result().Scaling, Settings::PictureScaling::Stretch);
    // The keys add up within one dialog: V has already chosen Tv, and N must change the scaling
    // alone.
    Type(dialog, {SDLK_n});
    EXPECT_EQ(dialog.Result().Scaling, Settings::PictureScaling::Integer);
    // Opened on those, it holds them: N turns only the scaling back.
    start.Aspect = Settings::PictureAspect::Tv;
    start.Scaling = Settings::PictureScaling::Integer;
    PreferencesDialog again(start);
    Type(again, {SDLK_n});
    EXPECT_EQ(again.Result().Aspect, Settings::PictureAspect::Tv);
    EXPECT_EQ(again.Result().Scaling, Settings::PictureScaling::Stretch);
}

TEST(PreferencesDialog, SloggerModesByWhatTheBoardDoes)
{
    struct Case {
        int start;
        std::vector<SDLKey> keys;
        int mode;
    };
    // Keys apply in order to the starting mode. From 0, S gives 1 and then 4 gives 3; from 0, 4
    // alone leaves 0, because the board must be on before its other keys count.
    const Case cases[] = {
        {0, {}, 0},
        {0, {SDLK_s}, 1},               // the board on: turbo RAM first
        {0, {SDLK_s, SDLK_4}, 3},       // 4 MHz: no memory waits
        {0, {SDLK_s, SDLK_h}, 2},       // shadow RAM
        {0, {SDLK_4}, 0},               // greyed while the board is off
        {2, {}, 2},
        {3, {SDLK_t}, 1},
        {2, {SDLK_s}, 0},               // the board off
    };
    for (const Case& c : cases) {
        Settings start;
        start.SloggerMRB = c.start;
        PreferencesDialog dialog(start);
        Type(dialog, c.keys);
        EXPECT_EQ(dialog.Result().SloggerMRB, c.mode) << "from " << c.start << " with " << c.keys.size() << " keys";
    }
}

TEST(PreferencesDialog, VolumeStepsStopAtTheEndsAndReturnOnCancelRefuses)
{
    Settings start;
    start.Volume = 250;
    PreferencesDialog dialog(start);
    Type(dialog, {SDLK_DOWN});  // to Volume
    EXPECT_EQ(dialog.Labels()[dialog.Focus()], "Volume");
    // A step is 16 and is cut off at the end of the range: 250 + 16 would be 266, so the volume
    // becomes 255. The step back starts from the cut-off value, giving 255 - 16 = 239 and not 234.
    Type(dialog, {SDLK_RIGHT});
    EXPECT_EQ(dialog.Result().Volume, 255);
    Type(dialog, {SDLK_LEFT});
    EXPECT_EQ(dialog.Result().Volume, 239);
    // The focus is still on Volume, so Return accepts without first moving to a button.
    EXPECT_TRUE(dialog.Key(KeyEvent(SDLK_RETURN).key.keysym));
    EXPECT_TRUE(dialog.Accepted());
    // Return with Cancel focused cancels.
    PreferencesDialog other(start);
    Type(other, {SDLK_UP});
    EXPECT_EQ(other.Labels()[other.Focus()], "Cancel");
    EXPECT_TRUE(other.Key(KeyEvent(SDLK_RETURN).key.keysym));
    // Key returned true here just as it did for the accepted dialog, so only Accepted() tells the
    // two endings apart.
    EXPECT_FALSE(other.Accepted());
}

TEST(PreferencesDialog, TapeSpeedIsOneOfThree)
{
    using Speed = Settings::TapeSpeed;
    struct Case {
        Speed start;
        SDLKey key;
        Speed chosen;
    };
    const Case cases[] = {
        {Speed::Accelerated, SDLK_UNKNOWN, Speed::Accelerated}, {Speed::Accelerated, SDLK_i, Speed::Instant},
        {Speed::Instant, SDLK_e, Speed::Accelerated},           {Speed::Instant, SDLK_5, Speed::RealTime},
        {Speed::RealTime, SDLK_i, Speed::Instant},
    };
    for (const Case& c : cases) {
        Settings start;
        start.SetTapeSpeed(c.start);
        PreferencesDialog dialog(start);
        // SDLK_UNKNOWN marks the case with no key press, which checks that an untouched dialog
        // returns the speed it was given.
        if (c.key != SDLK_UNKNOWN)
            Type(dialog, {c.key});
        const Settings result = dialog.Result();
        EXPECT_EQ(result.GetTapeSpeed(), c.chosen) << Settings::TapeSpeedName(c.start) << " with " << char(c.key);
        // The two keys that hold it never say two things at once.
        EXPECT_FALSE(result.FastTape && result.RealTimeTape);
    }
}
