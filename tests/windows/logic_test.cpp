// The windows' plain rules: geometry, sizes, OSD layout and values, status texts, key maps, the
// remote control's table and repeat rule, and the agent commands.
#include "app/key_map.h"
#include "app/mode_controls.h"
#include "app/osd.h"
#include "app/remote_control.h"
#include "app/video_geometry.h"

#include <gtest/gtest.h>

using namespace vistrel::app;
using namespace vistrel::ui;

// Calls the windows' calculating functions directly with fixed inputs, without building a window
// or a card. Many checks are tables of arguments and expected results, and values on both sides of
// a limit are often given together, so a shifted limit shows at once. Some results feed the next
// call, such as a window size turned back into its panel or an item stepped all the way round.
TEST(VideoGeometry, TelevisionFrameAndPanel) {
    // The frame grows with the picture. 414 to 828 is the same doubling as 352 to 704; of the
    // height 40 pixels stay fixed and the rest scales: (295 - 40) * 576 / 240 = 612, and 612 + 40
    // = 652.
    EXPECT_EQ(ClientSizeForPicture(352, 240), QSize(414, 295));
    EXPECT_EQ(ClientSizeForPicture(704, 576), QSize(828, 652));
    EXPECT_EQ(VideoPanelRect(414, 295), QRect(31, 5, 352, 240));
    // Truncation, not rounding: 500 x 400 gives 37.4 / 7.05 / 425.1 / 338.8.
    EXPECT_EQ(VideoPanelRect(500, 400), QRect(37, 7, 425, 338));
    // The window made for a picture holds a panel of exactly that picture: the panel's size becomes the
    // picture size again, so anything less shrank the picture by a pixel on every full screen and back.
    for (int w = 80; w <= 1280; ++w) {
        const int h = w * 3 / 4;
        const QSize c = ClientSizeForPicture(w, h);
        ASSERT_EQ(VideoPanelRect(c.width(), c.height()).size(), QSize(w, h)) << w;
    }
}

TEST(VideoGeometry, ZoomSizesAndStandardChanges) {
    // The second argument is added to the width and the height follows in proportion: 690 * 288 /
    // 352 = 564.5, cut to 564. With false the factor is 240 / 352, so 650 gives 443. True thus
    // stands for the taller pictures here, while in the calls below true leads to the 480-line
    // sizes.
    EXPECT_EQ(ZoomedSize(640, 50, true, 1920, 1080), QSize(690, 564));
    EXPECT_EQ(ZoomedSize(640, 10, false, 1920, 1080), QSize(650, 443));
    EXPECT_EQ(ZoomedSize(1900, 50, true, 1920, 1080), QSize(1920, 1080)); // limited by the screen
    EXPECT_EQ(ZoomedSize(90, -50, false, 1920, 1080), QSize(80, 60));     // and never below 80 x 60
    // Capture size index across line standards: 704x576 becomes 704x480 and back.
    EXPECT_EQ(CaptureSizeIndexAfterStandardChange(3, true), 2);
    EXPECT_EQ(CaptureSizeIndexAfterStandardChange(1, true), 0);
    EXPECT_EQ(CaptureSizeIndexAfterStandardChange(2, false), 3);
    EXPECT_EQ(CaptureSizeIndexAfterStandardChange(0, false), 1);
    // Entry 5 keeps its place and means 704 x 576 under a 625-line standard.
    EXPECT_EQ(SizeBoxEntry(true, 5).height, 480);
    EXPECT_EQ(SizeBoxEntry(false, 5).height, 576);
    // -1 means there is no further step. The two tables are not inverse: up from entry 3 is 4, but
    // down from 4 is 2, so going up and down again can end on another entry.
    const int up[] = {2, 3, 4, 4, 5, -1}, down[] = {-1, -1, 0, 1, 2, 4};
    for (int e = 0; e < 6; ++e) {
        EXPECT_EQ(SizeStepUpEntry(e), up[e]);
        EXPECT_EQ(SizeStepDownEntry(e), down[e]);
    }
}

TEST(Osd, LayoutForAPanel) {
    const auto places = LayoutOsd(352, 240, false);
    auto find = [&](const char* name) {
        for (const auto& p : places)
            if (QLatin1String(p.name) == QLatin1String(name)) return p;
        ADD_FAILURE() << name;
        return places[0];
    };
    // The expected places fit a grid of 16 columns and 14 rows, cut to whole pixels only after
    // multiplying. Row 9 starts at 9 * 240 / 14 = 154.3, so 154; a row height cut to 17 first
    // would give 153.
    EXPECT_EQ(find("panelBrightness").rect, QRect(0, 51, 88, 17));
    EXPECT_EQ(find("panelBarContrast").rect, QRect(110, 85, 176, 17));
    EXPECT_EQ(find("panelValueHue").rect, QRect(308, 154, 22, 17));
    EXPECT_EQ(find("panelSVideo").rect, QRect(198, 188, 66, 17));
    EXPECT_EQ(find("labelChannelName").rect, QRect(66, 25, 264, 17));
    EXPECT_EQ(find("panelDisplayStatus").rect, QRect(0, 188, 352, 17));
    EXPECT_EQ(find("panelBrightness").fontPixels, 10);
    EXPECT_EQ(find("panelTuner").fontPixels, 9);
    EXPECT_EQ(find("panelDisplayStatus").fontPixels, 12);
    EXPECT_EQ(LayoutOsd(352, 240, true)[0].fontPixels, 9);
}

TEST(Osd, ValuesSelectionAndDecoderBytes) {
    EXPECT_EQ(OsdStep(250, true), 255);
    EXPECT_EQ(OsdValueText(255), "31");
    EXPECT_EQ(OsdStep(5, false), 0);
    // The hue byte has its top bit flipped, which makes it a signed value centred on 128: 0
    // becomes 0x80 and 255 becomes 0x7F. Contrast is halved, 255 to 127, and brightness goes
    // through unchanged.
    EXPECT_EQ(OsdDecoderValue(kOsdHue, 0), 0x80);
    EXPECT_EQ(OsdDecoderValue(kOsdHue, 255), 0x7F);
    EXPECT_EQ(OsdDecoderValue(kOsdContrast, 255), 127);
    EXPECT_EQ(OsdDecoderValue(kOsdBrightness, 200), 200);
    int item = 0;
    for (int expected : {4, 3, 2, 1, 0}) EXPECT_EQ(item = OsdPreviousItem(item), expected);
    EXPECT_EQ(OsdNextItem(4), 0);
    EXPECT_EQ(OsdNextInput(2, true), 0);
    EXPECT_EQ(OsdNextInput(0, false), 2);
    EXPECT_EQ(OsdFillWidth(128, 176), 88);
}

TEST(Osd, StatusTextsByWidth) {
    // The width decides how much is shown: nothing at 250, the standard at 251, the input at 321
    // and the tuner's country at 401. Connector 1 stays short even at 704, and mode 7 shows none
    // of these parts.
    struct Case {
        int mode, connector, width;
        const char* text;
    } cases[] = {
        {0, 0, 250, "  "},
        {0, 0, 251, "  NTSC-M"},
        {0, 0, 321, "  NTSC-M (Composite)"},
        {0, 2, 321, "  NTSC-M (Tuner  CH=7)"},
        {0, 2, 401, "  NTSC-M (Tuner=USA Cable  CH=7)"},
        {3, 1, 704, "  NTSC-M (Composite)"},
        {7, 2, 704, "Playback  "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VideoStatusText(c.mode, c.connector, c.width, "NTSC-M",
                                  c.connector == 2 ? "Tuner" : "Composite", "7", "USA Cable"),
                  c.text)
            << c.width;
    EXPECT_EQ(StatusAudioPart(true, false, false, false), "MTS     ");
    EXPECT_EQ(StatusAudioPart(false, true, false, false), "SAP (No Sound)");
    EXPECT_EQ(StatusMutePart(false, "Mute"), "        ");
    EXPECT_EQ(StatusVolumePart("Volume", 20, 0, 20), "Volume:  100%");
    EXPECT_EQ(StatusVolumePart("Volume", 5, 5, 5), "Volume:  0%"); // no limits: no division by zero
}

TEST(KeyMap, PlaybackKeys) {
    // Space depends on two things: while playing it pauses with or without Ctrl, while stopped
    // Ctrl turns Play into ReversePlay. Offsets count from the first key, so VK_F1 + 4 is F5.
    struct Case {
        uint16_t vk;
        ShiftState shift;
        bool playing;
        KeyAction action;
    } cases[] = {
        {VK_TAB, 0, false, KeyAction::Forward},
        {VK_TAB, ssShift, false, KeyAction::Backward},
        {VK_SPACE, 0, true, KeyAction::Pause},
        {VK_SPACE, ssCtrl, true, KeyAction::Pause},
        {VK_SPACE, 0, false, KeyAction::Play},
        {VK_SPACE, ssCtrl, false, KeyAction::ReversePlay},
        {VK_END, 0, false, KeyAction::GoToEnd},
        {VK_HOME, 0, false, KeyAction::GoToStart},
        {VK_SUBTRACT, 0, false, KeyAction::StepBackward},
        {VK_RIGHT, 0, false, KeyAction::StepForward},
        {VK_NUMPAD0 + 2, 0, false, KeyAction::TwoSpeed},
        {VK_NUMPAD0 + 2, ssCtrl, false, KeyAction::HalfSpeed},
        {VK_NUMPAD0 + 4, ssCtrl, false, KeyAction::QuarterSpeed},
        {VK_F1 + 4, 0, false, KeyAction::Snapshot},
        {VK_F1 + 1, 0, false, KeyAction::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MapPlaybackKey(c.vk, c.shift, c.playing, 7).action, c.action) << c.vk;
}

TEST(KeyMap, LiveKeys) {
    EXPECT_EQ(MapLiveKey(VK_ESCAPE, 0, 2, false, 0).action, KeyAction::FullScreenToggle);
    EXPECT_EQ(MapLiveKey(VK_ESCAPE, 0, 0, false, 0).action, KeyAction::None);
    EXPECT_EQ(MapLiveKey(VK_LEFT, 0, 0, true, 0).action, KeyAction::OsdKey);
    EXPECT_EQ(MapLiveKey(VK_LEFT, 0, 0, false, 0).action, KeyAction::None);
    auto digit = MapLiveKey(VK_NUMPAD0 + 7, 0, 0, false, 2);
    EXPECT_EQ(digit.action, KeyAction::ChannelDigit);
    EXPECT_EQ(digit.digit, 7);
    EXPECT_FALSE(digit.clearsTyping);
    EXPECT_EQ(MapLiveKey(VK_0 + 7, 0, 0, false, 1).action, KeyAction::None); // digits need the tuner
    EXPECT_EQ(MapLiveKey(VK_ADD, ssCtrl, 0, false, 2).zoomStep, 10);
    EXPECT_EQ(MapLiveKey(VK_SUBTRACT, ssAlt, 0, false, 2).zoomStep, -50);
    EXPECT_EQ(MapLiveKey(VK_ADD, 0, 0, false, 2).zoomStep, 0);
    EXPECT_EQ(MapLiveKey(VK_A + ('S' - 'A'), ssCtrl, 0, false, 0).action, KeyAction::FullScreenToggle);
    EXPECT_EQ(MapLiveKey(VK_A + ('S' - 'A'), 0, 0, false, 0).action, KeyAction::None);
    EXPECT_EQ(MapLiveKey(VK_A + ('W' - 'A'), ssCtrl, 0, false, 0).action, KeyAction::WallpaperToggle);
    auto mute = MapLiveKey(VK_A + ('Q' - 'A'), ssCtrl, 0, false, 0);
    EXPECT_EQ(mute.action, KeyAction::MuteToggle);
    EXPECT_TRUE(mute.withCtrl && mute.needsTunerPanel && mute.clearsTyping);
    EXPECT_EQ(MapLiveKey(VK_F1 + 2, 0, 0, false, 0).action, KeyAction::CaptureMode);
    EXPECT_EQ(MapLiveKey(VK_F1 + 8, 0, 0, false, 0).action, KeyAction::SetupDialog);
    EXPECT_EQ(MapLiveKey(VK_OEM_PERIOD, ssCtrl, 0, false, 0).action, KeyAction::VolumeUp);
    EXPECT_EQ(MapLiveKey(VK_F1, 0, 0, false, 0).action, KeyAction::None);
}

TEST(RemoteControl, PortByteTableAndRepeat) {
    // The key number sits in the upper five bits: 0x60 >> 3 = 12. In 0x64 bit 2 is set as well,
    // which means no key is pressed.
    EXPECT_EQ(RemoteKeyFromPortByte(0x60), 12);
    EXPECT_EQ(RemoteKeyToCommand(12), kRcChannelUp);
    EXPECT_EQ(RemoteKeyFromPortByte(0x64), -1);
    const int table[][2] = {{0, 6},   {9, 15},  {10, 3},  {11, 0},  {13, 2},  {14, 18}, {15, 19},
                            {16, 16}, {17, 20}, {18, 38}, {19, 32}, {23, 36}, {24, 0},  {25, 21},
                            {26, 17}, {27, 27}, {28, 0},  {31, 0},  {32, 0},  {-1, 0}};
    for (const auto& row : table) EXPECT_EQ(RemoteKeyToCommand(row[0]), row[1]) << row[0];
    // Arguments are the key, the last key, the last time and the current time. A held key needs
    // more than 300 ms, so 1300 is too early and 1301 acts; another key acts after 1 ms. 0xFF as
    // the last key must wait although it differs.
    EXPECT_FALSE(RemoteKeyActs(12, 12, 1000, 1300));
    EXPECT_TRUE(RemoteKeyActs(12, 12, 1000, 1301));
    EXPECT_TRUE(RemoteKeyActs(13, 12, 1000, 1001));
    EXPECT_FALSE(RemoteKeyActs(12, 0xFF, 1000, 1200)); // just after an input switch
}

TEST(AgentCommands, Decoding) {
    // The thousands choose the kind and the rest the value: 4071 is channel 71. Country codes
    // split again at 3500, so 3501 is cable country 1. 1009 falls back to standard 0, whereas 2003
    // is refused as a whole.
    struct Case {
        uint32_t w;
        AgentKind kind;
        int value;
    } cases[] = {
        {1003, AgentKind::Standard, 3}, {1009, AgentKind::Standard, 0},    {2001, AgentKind::Input, 1},
        {2003, AgentKind::None, 0},     {3055, AgentKind::AirCountry, 55}, {3501, AgentKind::CableCountry, 1},
        {4071, AgentKind::Channel, 71}, {5020, AgentKind::Volume, 20},     {6002, AgentKind::SoundMode, 16},
        {999, AgentKind::None, 0},      {7000, AgentKind::None, 0},
    };
    for (const auto& c : cases) {
        auto a = DecodeAgentCommand(c.w);
        EXPECT_EQ(a.kind, c.kind) << c.w;
        if (c.kind != AgentKind::None) {
            EXPECT_EQ(a.value, c.value) << c.w;
        }
    }
}

TEST(TimeLabels, NeighboursNeverShareAMomentAndFollowTheRange) {
    // A 6-second recording: whole seconds would repeat, so tenths are shown.
    auto shortOne = TimeLabelTexts(1, 10000, 10000, 6.0);
    EXPECT_EQ(shortOne[0], "00:00.0");
    EXPECT_EQ(shortOne[1], "00:00.6");
    EXPECT_EQ(shortOne[9], "00:05.4");
    // At 9.9 seconds the labels are 0.99 apart and whole seconds would repeat; at 10.0 they are
    // exactly one second apart.
    for (const auto& texts : {shortOne, TimeLabelTexts(1, 10000, 10000, 9.9),
                              TimeLabelTexts(1, 10000, 10000, 10.0), TimeLabelTexts(1, 10000, 10000, 3725.0)})
        for (size_t i = 1; i < texts.size(); ++i) EXPECT_NE(texts[i - 1], texts[i]) << texts[i];
    // Longer recordings keep whole seconds.
    auto hour = TimeLabelTexts(1, 10000, 10000, 3725.0);
    EXPECT_EQ(hour[0], "00:00");
    EXPECT_EQ(hour[9], "55:53");
    // A project entry that covers the second half of the slider starts its labels there.
    auto entry = TimeLabelTexts(5001, 10000, 10000, 200.0);
    // Position 5001 of 10000 is half of 200 seconds, so the labels start at 100 and the remaining
    // 100 seconds give steps of 10: 1:40 up to 3:10.
    EXPECT_EQ(entry[0], "1:40");
    EXPECT_EQ(entry[9], "3:10");
}
