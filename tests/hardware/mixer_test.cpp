/*
 * Sets up a recording selector and a list of speaker sources on a simulated card, calls
 * MuteRecordSources and reads back which sources are muted. The function works on the mixer
 * installed through SetMixer, so each test lays out the card first.
 */
#include "hardware/mixer.h"

#include "simcard/card.h"

#include <gtest/gtest.h>

namespace {

using vistrel::simcard::Card;

struct Mixer : ::testing::Test {
    Card card; // a card of its own: the mixer state is all this test touches
    void SetUp() override { vistrel::hardware::SetMixer(vistrel::hardware::OpenVirtualCardMixer(card)); }
    // Uninstalls the mixer while the card it works on still exists, since the member is destroyed
    // only after TearDown.
    void TearDown() override { vistrel::hardware::SetMixer(nullptr); }
    void Layout(std::vector<std::string> items, std::vector<bool> selected, std::vector<std::string> sources,
                std::vector<bool> hasMute) {
        // Items pair with selected by index, and sources with hasMute. The last list starts empty,
        // yet Muted() later holds one entry per source.
        card.SetMixer({items, selected, sources, hasMute, {}});
    }
    std::vector<bool> Muted() { return card.Mixer().speakerMuted; }
};

TEST_F(Mixer, MutesSelectedSourcesByExactName) {
    // The lists are ordered differently on purpose: matching by position would mute source 3
    // instead of 4.
    Layout({"Mic", "Line", "CD", "Line"}, {false, true, true, true}, {"Wave", "Line", "CD", "Mic", "Line"},
           {true, true, false, true, true});
    EXPECT_TRUE(MuteRecordSources(true));
    // Line -> source 1, the second Line item -> source 4; CD has no mute control; Mic is not selected.
    EXPECT_EQ(Muted(), (std::vector<bool>{false, true, false, false, true}));
    EXPECT_TRUE(MuteRecordSources(true));
    EXPECT_TRUE(MuteRecordSources(false)); // muting twice and un-muting once leaves them un-muted
    EXPECT_EQ(Muted(), (std::vector<bool>(5, false)));
}

TEST_F(Mixer, DifferentNamesMuteNothingAndStillSucceed) {
    // "Line In" begins with "Line", so a prefix match would wrongly mute source 0.
    Layout({"Line In", "CD Audio"}, {true, true}, {"Line", "CD"}, {true, true});
    EXPECT_TRUE(MuteRecordSources(true));
    EXPECT_EQ(Muted(), (std::vector<bool>{false, false}));
}

TEST_F(Mixer, NoSelectorOrNoSpeakersFails) {
    Layout({}, {}, {"Line"}, {true});
    EXPECT_FALSE(MuteRecordSources(true));
    Layout({"Line"}, {true}, {}, {});
    EXPECT_FALSE(MuteRecordSources(true));
    vistrel::hardware::SetMixer(nullptr);
    EXPECT_FALSE(MuteRecordSources(true));
}

TEST_F(Mixer, OnlyThirtyTwoItemsAreHandled) {
    std::vector<std::string> items(40, "x"), sources(40, "x");
    items[35] = sources[35] = "late";
    std::vector<bool> selected(40, false);
    selected[35] = true;
    Layout(items, selected, sources, std::vector<bool>(40, true));
    EXPECT_TRUE(MuteRecordSources(true));
    // Item 35 is selected, has a matching source and can be muted, but lies past index 31, so it
    // is skipped while the call still succeeds.
    EXPECT_FALSE(Muted()[35]);
}

} // namespace
