/*
 * Checks how channels are chosen: directly, by stepping up and down, by skipping to selected ones,
 * by typed digits and by starting a scan. The calls act on shared globals such as MainInfo,
 * TunerProject and ChannelTyping, while the fixture's windows_ and card_ record what was shown and
 * what was written to the tuner. ClearRecords separates the phases of a test, so that an empty
 * record proves the last calls did nothing.
 */
#include "tuner_fixture.h"

#include <cstring>

using namespace vistrel;
using vistrel::test::TunerTest;

namespace {

// Only enters the digits; tuning waits for FinishTypedChannel, which the tests call in place of
// the timer.
void Type(const std::string& digits) {
    ChannelTyping = true; // the video window starts typing on the first digit key
    for (char d : digits) AddTypedDigit(d);
}

} // namespace

TEST_F(TunerTest, TuneToChannelShowsNameNumberAndReception) {
    std::strcpy(TunerProject.ChannelName[12], "NEWS");
    audio_.status = 2;
    ASSERT_TRUE(TuneToChannel(12, false));
    // Compares the whole list, so the order counts too: the old text is hidden before the new
    // number and label appear. "Stereo" in the label comes from audio status 2 set above.
    EXPECT_EQ(windows_.events,
              (std::vector<std::string>{"hide", "number 12", "refresh", "label [NEWS 12 Stereo] timer"}));
    EXPECT_EQ(MainInfo->CHANNELINDEX, 12);

    // Only-selected refuses an unselected channel and changes nothing; so does a number that is no channel.
    ClearRecords();
    // Channel 13 is a valid number, so only the selection can refuse it. 0 and 131 lie just
    // outside the range 1 to 130 and are refused even with the selection ignored.
    TunerProject.ChannelSelected[13] = 0;
    EXPECT_FALSE(TuneToChannel(13, true));
    EXPECT_FALSE(TuneToChannel(0, false));
    EXPECT_FALSE(TuneToChannel(131, false));
    EXPECT_TRUE(windows_.events.empty());
    EXPECT_TRUE(card_.tunerWrites.empty());
    EXPECT_EQ(MainInfo->CHANNELINDEX, 12);
    EXPECT_EQ(TunerProject.CurrentChannel, 12);
}

TEST_F(TunerTest, AudioReceptionTexts) {
    // Status acts as two bits, 1 for SAP and 2 for stereo. Stereo mode looks at the stereo bit
    // alone, so 1 gives "Mono" and 3 gives "Stereo"; the other mode names both for 3. Without a
    // decoder the status says nothing: 3 gives an empty text in stereo mode and 0 still gives
    // "SAP" in the other.
    struct Case {
        bool decoder;
        int status;
        bool stereoMode;
        const char* text;
    } cases[] = {
        {true, 0, true, "Mono"},    {true, 1, true, "Mono"},
        {true, 2, true, "Stereo"},  {true, 3, true, "Stereo"},
        {true, 0, false, "No SAP"}, {true, 1, false, "SAP"},
        {true, 2, false, "No SAP"}, {true, 3, false, "SAP and Stereo"},
        {false, 3, true, ""},       {false, 0, false, "SAP"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tuner::AudioReceptionText(c.decoder, c.status, c.stereoMode), c.text)
            << c.decoder << " " << c.status << " " << c.stereoMode;
}

TEST_F(TunerTest, UpDownWrapsPastUnselectedEnds) {
    // Channels 130, 1 and 129 are all unselected here, so reaching them shows that false steps by
    // one and ignores the selection.
    SelectOnly({5});
    MainInfo->CHANNELINDEX = 130;
    NextChannel(false);
    EXPECT_EQ(MainInfo->CHANNELINDEX, 1);
    PreviousChannel(false);
    EXPECT_EQ(MainInfo->CHANNELINDEX, 130);
    PreviousChannel(false);
    EXPECT_EQ(MainInfo->CHANNELINDEX, 129);
    EXPECT_EQ(windows_.Count("skip off"), 3);

    // Only with the tuner input.
    MainInfo->VIDEOCONNECTOR = 1;
    ClearRecords();
    NextChannel(false);
    PreviousChannel(true);
    EXPECT_EQ(MainInfo->CHANNELINDEX, 129);
    EXPECT_TRUE(windows_.events.empty());
}

TEST_F(TunerTest, SkipGoesThroughTheSelectedChannels) {
    SelectOnly({5, 9, 20});
    struct Step {
        int from;
        bool next;
        // Starting points need not be selected: 7 goes up to 9 and down to 5. Past the ends the
        // search wraps, so 25 up gives 5 and 1 down gives 20.
        int to;
    } steps[] = {
        {20, true, 5},  {5, false, 20}, {9, true, 20}, {9, false, 5}, {5, true, 9},
        {20, false, 9}, {7, true, 9},   {7, false, 5}, {25, true, 5}, {1, false, 20},
    };
    for (const Step& s : steps) {
        MainInfo->CHANNELINDEX = s.from;
        if (s.next)
            NextChannel(true);
        else
            PreviousChannel(true);
        EXPECT_EQ(MainInfo->CHANNELINDEX, s.to) << s.from << (s.next ? " up" : " down");
    }

    // A single selected channel that is current: nothing happens either way.
    SelectOnly({9});
    MainInfo->CHANNELINDEX = 9;
    ClearRecords();
    NextChannel(true);
    PreviousChannel(true);
    EXPECT_EQ(card_.tunerWrites.size(), 0u);
    EXPECT_EQ(windows_.Count("number"), 0);

    // Nothing selected: the searches end on an unselected channel, which is refused.
    SelectOnly({});
    MainInfo->CHANNELINDEX = 40;
    NextChannel(true);
    PreviousChannel(true);
    EXPECT_EQ(MainInfo->CHANNELINDEX, 40);
    EXPECT_EQ(card_.tunerWrites.size(), 0u);
}

TEST_F(TunerTest, TypedChannelNumbers) {
    Type("71");
    EXPECT_EQ(windows_.events, (std::vector<std::string>{"label [7]", "label [71]"}));
    EXPECT_TRUE(card_.tunerWrites.empty()); // nothing is tuned before the timer ends
    FinishTypedChannel();
    EXPECT_EQ(card_.Tunings().size(), 1u);
    EXPECT_EQ(MainInfo->CHANNELINDEX, 71);
    EXPECT_EQ(windows_.Count("updown 71"), 1);
    EXPECT_FALSE(ChannelTyping);
    EXPECT_EQ(TypedChannel, "");

    // "135" and "999" are above 130 and "0" is below 1. "0071" is refused although its value is
    // 71, the current channel; the index would read 71 either way, so the empty tuner record and
    // the final "hide" are what show the refusal.
    for (const char* typed : {"135", "0", "0071", "999"}) {
        ClearRecords();
        Type(typed);
        FinishTypedChannel();
        EXPECT_TRUE(card_.tunerWrites.empty()) << typed;
        EXPECT_EQ(windows_.events.back(), "hide") << typed;
        EXPECT_EQ(MainInfo->CHANNELINDEX, 71);
        EXPECT_EQ(TypedChannel, "");
    }

    // Digits outside typing are ignored.
    ClearRecords();
    // AddTypedDigit is called directly because Type would turn typing on first.
    ChannelTyping = false;
    AddTypedDigit('4');
    EXPECT_EQ(TypedChannel, "");
    EXPECT_TRUE(windows_.events.empty());
}

TEST_F(TunerTest, StartChannelScanChoosesTheSearch) {
    windows_.progress.abortAfterStatus = 1;
    StartChannelScan(55);
    EXPECT_EQ(windows_.progress.maximum, 130);
    EXPECT_EQ(TunerProject.TunerMode, 1);
    // Assigning a fresh progress record also clears abortAfterStatus, so it has to be set again
    // before the second scan.
    windows_.progress = {};
    windows_.progress.abortAfterStatus = 1;
    StartChannelScan(1003);
    EXPECT_EQ(windows_.progress.maximum, 850);
    EXPECT_EQ(TunerProject.TunerMode, 2);
}
