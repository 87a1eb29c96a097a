/*
 * Drives the global TunerProject against a scripted card, scripted windows and audio, and a
 * scripted clock, then checks the traces it leaves. Calls under test add records, such as the
 * bytes in card_.tunerWrites or the strings in windows_.events, and the tests compare these with
 * exact expected lists. Expected words come from a TTunerTable built with the matching arguments
 * or from fixed numbers. Settings go in through MainInfo, so a test sets them before the call that
 * reads them. Records pile up within a test, which is why ClearRecords separates its phases.
 */
#include "tuner_fixture.h"

#include "platform/prefix/prefix.h"

#include <cstring>

using namespace vistrel;
using vistrel::test::TunerTest;

namespace {

using Bytes = std::array<uint8_t, 3>;

// 45.75 MHz in units of 10 kHz, the unit of the carrier tables. Carrier plus IF is the oscillator
// frequency: channel 2 gives 5525 + 4575 = 10100.
constexpr int kNtscIF = 4575;

// Oscillator of a USA channel (air table) for the scripted card.
int UsaAirOscillator(int channel) {
    // Country 55, air, no band offsets, standard IF. The result is an oscillator frequency because
    // card_.stations is compared with what the tuner is set to, not with the carrier.
    return TTunerTable(55, false, false, true).Frequencies[channel] + kNtscIF;
}

} // namespace

// A word leaves as two writes, high half first, each led by the address byte 0xC0. The fine tune
// is added to the divider in the upper half: 0x0650 - 3 = 0x064D, while the lower half stays
// 0x8EA0. One divider step is 62.5 kHz, so -3 moves the oscillator down by 187.5 kHz.
TEST_F(TunerTest, TuneChannelSendsTheWordWithItsFineTune) {
    TunerProject.TuneChannel(2);
    TunerProject.ChannelFineTune[2] = -3;
    TunerProject.TuneChannel(2);
    EXPECT_EQ(card_.tunerWrites, (std::vector<Bytes>{{0xC0, 0x06, 0x50},
                                                     {0xC0, 0x8E, 0xA0}, // fine tune 0
                                                     {0xC0, 0x06, 0x4D},
                                                     {0xC0, 0x8E, 0xA0}})); // fine tune -3
    ClearRecords();
    // Four different bytes make a swapped order visible. The fine tune of -3 still set for channel
    // 2 must not show up in this raw write.
    TunerProject.WriteTunerWord(0x12345678);
    EXPECT_EQ(card_.tunerWrites, (std::vector<Bytes>{{0xC0, 0x12, 0x34}, {0xC0, 0x56, 0x78}}));
}

// Slot 9 supplies the word, the fine tune and the name, while the channel the user sees stays 5.
TEST_F(TunerTest, ChannelMapChoosesTheSlotThatPlays) {
    TunerProject.ChannelWord[9] = 0x0A008E90;
    TunerProject.ChannelFineTune[9] = 2;
    TunerProject.ChannelFineTune[5] = 7; // slot 5 is not played any more
    std::strcpy(TunerProject.ChannelName[9], "NINE");
    TunerProject.ChannelMap[5] = 9;

    ASSERT_TRUE(TuneToChannel(5, false));
    // A tuning is recorded as divider and band byte: 0x0A00 plus slot 9's fine tune 2, then the
    // last byte of the word. Slot 5's fine tune would have given 0x0A07.
    EXPECT_EQ(card_.Tunings(), (std::vector<std::pair<int, int>>{{0x0A02, 0x90}}));
    EXPECT_EQ(MainInfo->CHANNELINDEX, 5);
    EXPECT_EQ(windows_.Count("label [NINE 5 "), 1);

    // A map entry from a damaged file plays the channel's own slot instead of reading past the arrays.
    ClearRecords();
    TunerProject.ChannelMap[5] = 5000;
    TunerProject.TuneChannel(5);
    // The fine tune 7 set above for slot 5 counts now, which proves that the fallback uses the
    // slot's fine tune as well as its word.
    EXPECT_EQ(card_.Tunings()[0].first, (TunerProject.ChannelWord[5] >> 16) + 7);
    TunerProject.TuneChannel(131); // not a channel
    TunerProject.TuneChannel(-1);
    // One tuning takes two writes, so the count of 2 belongs to channel 5 alone and the two
    // invalid channels sent nothing.
    EXPECT_EQ(card_.tunerWrites.size(), 2u);
}

// A change of country replaces words and frequencies, but names, selections, fine tunes and the
// map belong to the user and must survive it.
TEST_F(TunerTest, SetCountryTakesTheTableAndKeepsTheUserData) {
    std::strcpy(TunerProject.ChannelName[4], "MINE");
    TunerProject.ChannelSelected[4] = 0;
    TunerProject.ChannelFineTune[4] = -2;
    TunerProject.ChannelMap[4] = 6;

    TunerProject.SetCountry(16, 1); // Germany, cable
    // The expected table has no band offsets and the standard IF, because neither model code 5 nor
    // USELOCALIF has been set yet.
    TTunerTable germanyCable(16, true, false, true);
    for (int n = 1; n <= 130; ++n) {
        // ASSERT ends the test at the first channel that differs, so a wrong table does not report
        // up to 260 failures.
        ASSERT_EQ(TunerProject.ChannelWord[n], germanyCable.Words[n]) << n;
        ASSERT_EQ(TunerProject.ChannelFrequency[n], germanyCable.Frequencies[n]) << n;
    }
    EXPECT_STREQ(TunerProject.ChannelName[4], "MINE");
    EXPECT_EQ(TunerProject.ChannelSelected[4], 0);
    EXPECT_EQ(TunerProject.ChannelFineTune[4], -2);
    EXPECT_EQ(TunerProject.ChannelMap[4], 6);
    EXPECT_EQ(TunerProject.Country, 16);
    EXPECT_EQ(TunerProject.TunerMode, 1);
    EXPECT_EQ(TunerProject.TunerDisplayText(), "Germany CATV");
    // Before the main window exists nothing is applied or tuned.
    EXPECT_TRUE(windows_.events.empty());
    EXPECT_TRUE(card_.tunerWrites.empty());

    // The card model and the IF choice of the settings reach the table.
    MainInfo->ModelCode = 5;
    // The setting is the inverse of the table's last argument: USELOCALIF true means standardIF
    // false.
    MainInfo->USELOCALIF = true;
    TunerProject.SetCountry(26, 0);
    // The expected Japan table is built without offsets although the model code is 5, so a band
    // offset added for this country would fail here.
    EXPECT_EQ(TunerProject.ChannelWord[1], TTunerTable(26, false, false, false).Words[1]);
    TunerProject.SetCountry(16, 0);
    EXPECT_EQ(TunerProject.ChannelWord[1], TTunerTable(16, false, true, false).Words[1]);
    // Channel 1 lies in the low band, so its band byte is 0xA0 plus the offset 9 that PAL B/G gets
    // on model 5.
    EXPECT_EQ(TunerProject.ChannelWord[1] & 0xFF, 0xA9);
}

TEST_F(TunerTest, SetCountryWithTheMainWindowAppliesTheStandardAndRetunes) {
    windows_.mainWindow = true;
    // Assigning the field tunes nothing. It just tells SetCountry which channel to retune.
    TunerProject.CurrentChannel = 7;
    struct Case {
        int country;
        // Compared with the whole event list, so an extra window event fails the case as much as a
        // wrong standard does.
        std::vector<std::string> standard;
    } cases[] = {
        {55, {"standard 0"}}, {16, {"standard 3"}}, {54, {"standard 3"}},
        {8, {"standard 3"}},  {4, {"standard 4"}}, // PAL-M (Brazil) gets the PAL-M decoder standard
        {15, {"standard 7"}}, {13, {"standard 7"}}, {52, {"standard 7"}},
    };
    for (const Case& c : cases) {
        // Without this the second country would see two standards and two tunings, and the exact
        // comparisons below would fail.
        ClearRecords();
        TunerProject.SetCountry(c.country, 0);
        EXPECT_EQ(windows_.events, c.standard) << c.country;
        ASSERT_EQ(card_.Tunings().size(), 1u);
        // No fine tune is set in this test, so the divider sent equals the upper half of the new
        // country's word for channel 7.
        EXPECT_EQ(card_.Tunings()[0].first, TunerProject.ChannelWord[7] >> 16);
        EXPECT_EQ(TunerProject.CurrentChannel, 7);
    }
}

// The fields are first moved away from their defaults where that matters, so that a field Reset
// forgets keeps a visibly wrong value.
TEST_F(TunerTest, ResetGivesTheDefaults) {
    MainInfo->NATIONCODE = 16;
    MainInfo->CABLEMODE = 1;
    MainInfo->CHANNELINDEX = 40;
    MainInfo->VIDEOSTANDARD = 3;
    TunerProject.SetCountry(16, 1);
    TunerProject.ChannelSelected[3] = 0;
    TunerProject.ChannelMap[3] = 8;
    TunerProject.CurrentChannel = 40;

    TunerProject.Reset();
    EXPECT_EQ(MainInfo->NATIONCODE, 55);
    EXPECT_EQ(MainInfo->CABLEMODE, 0);
    EXPECT_EQ(MainInfo->CHANNELINDEX, 1);
    EXPECT_EQ(MainInfo->VIDEOSTANDARD, 0);
    EXPECT_EQ(TunerProject.CurrentChannel, 1);
    EXPECT_EQ(TunerProject.RecallChannel, 1);
    EXPECT_EQ(TunerProject.Country, 55);
    EXPECT_EQ(TunerProject.TunerDisplayText(), "U.S.A. AIR");
    EXPECT_EQ(TunerProject.ChannelSelected[3], 1);
    EXPECT_EQ(TunerProject.ChannelMap[3], 3);
    // An unnamed channel holds one space, not an empty string.
    EXPECT_STREQ(TunerProject.ChannelName[3], " ");
    EXPECT_EQ(TunerProject.ChannelOrder[3], 3);
    EXPECT_EQ(TunerProject.ChannelFrequency[2], 5525);
    // (5525 + 4575) * 16 / 100 = 1616 = 0x0650 is the divider. The oscillator, 101.00 MHz, lies
    // under the 160 MHz limit, hence the band byte 0xA0.
    EXPECT_EQ(TunerProject.ChannelWord[2], 0x06508EA0);
}

TEST_F(TunerTest, PresenceAndInputPort) {
    EXPECT_TRUE(TunerProject.IsTunerPresent());
    // An answer at either address, 0xC2 or 0xC0, is enough for the tuner to count as present.
    card_.present = {0xC2};
    EXPECT_TRUE(TunerProject.IsTunerPresent());
    card_.present = {0xC0};
    EXPECT_TRUE(TunerProject.IsTunerPresent());
    card_.present = {};
    EXPECT_FALSE(TunerProject.IsTunerPresent());

    TunerProject.SelectInputPort(2);
    TunerProject.SelectInputPort(0);
    TunerProject.SelectInputPort(1);
    // The bytes are listed in call order, 2, 0, 1. Ports 0 and 1 write the same value.
    EXPECT_EQ(card_.portWrites, (std::vector<uint8_t>{0xFE, 0xFC, 0xFC}));

    TunerProject.I2CPort = nullptr; // no decoder bound: nothing to talk to
    EXPECT_FALSE(TunerProject.IsTunerPresent());
    // Tuning without a port has to return quietly, and the lock query then reports false.
    TunerProject.TuneChannel(2);
    EXPECT_FALSE(TunerProject.TunerLocked());
}

TEST_F(TunerTest, VolumeMuteAndChannelChange) {
    TunerProject.SetVolume(250);
    TunerProject.SetMute(true);
    TunerProject.SetVolume(240); // stored, not sent while muted
    // Adds no call of its own to the list below, so turning the audio on must not undo the mute.
    TunerProject.SetAudioOn(true);
    TunerProject.SetMute(false);
    // The volume 240 is sent once, by the unmute. Had it gone out while muted, the sound would
    // have come back early and the list would hold it twice.
    EXPECT_EQ(audio_.calls, (std::vector<std::string>{"volume 250", "mute", "volume 240"}));
    EXPECT_EQ(TunerVolume, 240);

    ClearRecords();
    // The scripted clock moves on when the code waits, so the difference measures the waits
    // exactly, without real time passing.
    const int64_t before = clock_.Micros();
    TunerProject.SetChannel(9);
    // Sound goes off before the tuning and returns with the stored volume, so the volume last set
    // must outlive the mute.
    EXPECT_EQ(audio_.calls, (std::vector<std::string>{"mute", "volume 240"}));
    EXPECT_EQ(clock_.Micros() - before, 200000); // the PLL settles with the sound off
    // The channel left behind, 1, becomes the one to recall.
    EXPECT_EQ(TunerProject.RecallChannel, 1);
    EXPECT_EQ(TunerProject.CurrentChannel, 9);

    audio_.processor = false; // without an audio processor the audio steps are skipped
    ClearRecords();
    TunerProject.SetMute(true);
    TunerProject.SetChannel(3);
    EXPECT_TRUE(audio_.calls.empty());
}

TEST_F(TunerTest, StereoModeFollowsTheInput) {
    MainInfo->VIDEOCONNECTOR = 0; // composite: only a beep, but the flag is stored
    TunerProject.SetStereoMode(false);
    EXPECT_EQ(windows_.events, (std::vector<std::string>{"beep"}));
    EXPECT_TRUE(audio_.calls.empty());
    EXPECT_TRUE(card_.portWrites.empty());
    EXPECT_EQ(TunerProject.StereoMode, 0);

    ClearRecords();
    MainInfo->VIDEOCONNECTOR = 2;
    TunerProject.SetStereoMode(false);
    TunerProject.SetStereoMode(true);
    // False selects SAP with stereo and true selects stereo alone, in the order of the two calls.
    EXPECT_EQ(audio_.calls, (std::vector<std::string>{"sap+stereo", "stereo"}));

    audio_.decoder = false; // without a stereo decoder the card port's SAP line switches
    TunerProject.SetStereoMode(false);
    TunerProject.SetStereoMode(true);
    // The two bytes differ in the lowest bit alone, which is set for false and cleared for true.
    EXPECT_EQ(card_.portWrites, (std::vector<uint8_t>{0xFF, 0xFE}));
    EXPECT_TRUE(windows_.events.empty());
}

TEST_F(TunerTest, SelectionQueries) {
    SelectOnly({5, 9, 20});
    EXPECT_EQ(TunerProject.CountSelected(), 3);
    EXPECT_EQ(TunerProject.NthSelected(1), 5);
    // Counting starts at 1, and 0 means that there is no such selected channel, as the cases 4 and
    // 0 show.
    EXPECT_EQ(TunerProject.NthSelected(3), 20);
    EXPECT_EQ(TunerProject.NthSelected(4), 0);
    EXPECT_EQ(TunerProject.NthSelected(0), 0);
    EXPECT_EQ(TunerProject.FirstSelected(), 5);
    EXPECT_EQ(TunerProject.LastSelected(), 20);
    SelectOnly({});
    EXPECT_EQ(TunerProject.CountSelected(), 0);
    // With nothing selected the two queries return the opposite ends of the range, so first is
    // greater than last. Check CountSelected before using either as a channel.
    EXPECT_EQ(TunerProject.FirstSelected(), 130);
    EXPECT_EQ(TunerProject.LastSelected(), 1);
}

// The scan visits channels 1 to 130, keeps those whose oscillator frequency finds a station, then
// goes to the lowest one. Channels without a carrier are stepped through as well, which is why 130
// - 3 = 127 of them count as silent.
TEST_F(TunerTest, ScanSelectsTheChannelsThatLockAndTunesTheFirst) {
    card_.stations = {UsaAirOscillator(3), UsaAirOscillator(10), UsaAirOscillator(50)};
    const int64_t before = clock_.Micros();
    TunerProject.ScanChannels();

    std::vector<int> selected;
    for (int n = 1; n <= 130; ++n)
        if (TunerProject.ChannelSelected[n]) selected.push_back(n);
    EXPECT_EQ(selected, (std::vector<int>{3, 10, 50}));
    EXPECT_EQ(TunerProject.CurrentChannel, 3);
    EXPECT_EQ(MainInfo->CHANNELINDEX, 3);
    // The last tuning must be channel 3, since the sweep itself ends on channel 130.
    EXPECT_EQ(card_.Tunings().back().first, TunerProject.ChannelWord[3] >> 16);
    EXPECT_EQ(windows_.progress.maximum, 130);
    EXPECT_EQ(windows_.progress.steps, 130);
    EXPECT_TRUE(windows_.progress.finished);
    // The windows are disabled before anything else happens and enabled again as the very last
    // event.
    EXPECT_EQ(windows_.events.front(), "disable");
    EXPECT_EQ(windows_.events.back(), "enable");
    EXPECT_EQ(windows_.Count("updown 3"), 1);
    EXPECT_EQ(responder_.CountShown("dlgShowErrorMessage"), 0);
    // Every wait went through the clock: 127 silent channels × 900 ms, 3 found × 100 ms, the settle.
    EXPECT_EQ(clock_.Micros() - before, (127 * 900 + 3 * 100 + 200) * 1000LL);
}

TEST_F(TunerTest, ScanAbortsAndReportsNothingFound) {
    windows_.progress.abortAfterStatus = 5;
    TunerProject.ScanChannels();
    // A retune after the abort would make this six, so a scan that found nothing leaves the tuner
    // where it stopped.
    EXPECT_EQ(card_.Tunings().size(), 5u); // channels 1..5, then the abort
    EXPECT_EQ(TunerProject.CountSelected(), 0);
    EXPECT_EQ(responder_.CountShown("dlgShowErrorMessage"), 1);
    EXPECT_TRUE(windows_.progress.finished);
    // The abort path has to enable the windows too, or the user would be locked out.
    EXPECT_EQ(windows_.events.back(), "enable");
}

TEST_F(TunerTest, AutoFindRecordsEachStationOnceAndWritesTheMap) {
    // NTSC sweep from 45.25 MHz: stations 6 MHz apart and one on UHF.
    const std::vector<int> carriers = {6125, 6725, 19325, 68725};
    // The card wants oscillator frequencies, so the IF is added to each carrier.
    for (int c : carriers) card_.stations.push_back(c + kNtscIF);
    TunerProject.AutoFind(1001);

    // The loop below indexes by station, so a wrong count stops the test here.
    ASSERT_EQ(TunerProject.CountSelected(), 4);
    for (int m = 1; m <= 4; ++m) {
        SCOPED_TRACE(m);
        EXPECT_EQ(TunerProject.ChannelSelected[m], 1);
        // The first probe that locks lies at most 1 MHz below the carrier.
        EXPECT_GE(TunerProject.ChannelFrequency[m], carriers[m - 1] - 100);
        EXPECT_LE(TunerProject.ChannelFrequency[m], carriers[m - 1]);
        const int osc = TunerProject.ChannelFrequency[m] + kNtscIF;
        // The word is made from the frequency that was found, with the NTSC limits 160 and 454
        // MHz. The stations cover all three bands: oscillators near 107 and 113 MHz are low, 239
        // MHz is middle and 733 MHz is high.
        EXPECT_EQ(TunerProject.ChannelWord[m], tuner::TunerWord(osc, tuner::BandByte(osc, {16000, 45400})));
    }
    // Slots after the last station are emptied, so nothing of the former country table remains
    // there.
    EXPECT_EQ(TunerProject.ChannelFrequency[5], 0);
    EXPECT_EQ(TunerProject.TunerMode, 2);
    EXPECT_EQ(TunerProject.TunerDisplayText(), "Auto");
    EXPECT_EQ(TunerProject.CurrentChannel, 1);
    // Event 0 is the disabling of the windows, so the standard comes second.
    EXPECT_EQ(windows_.events[1], "standard 0");
    EXPECT_EQ(windows_.progress.steps, 850);

    std::string map;
    ASSERT_TRUE(prefix::ReadWholeFile(prefix::MapPath("c:\\FreqMap.cfg"), map));
    const std::string rule(43, '=');
    // A search backwards limited to position 0 is a test for the beginning of the text. The date
    // that follows varies and is not compared.
    EXPECT_EQ(map.rfind("Auto Find - Scan code:1001  Scan Date: ", 0), 0u);
    char first[80];
    // The word is printed in upper-case hex without leading zeros: 0x06508EA0 would appear as
    // 6508EA0.
    std::snprintf(first, sizeof first, "CH 1 Freq=%d  I2C value=%X\r\n", TunerProject.ChannelFrequency[1],
                  unsigned(TunerProject.ChannelWord[1]));
    EXPECT_NE(map.find("\r\n" + rule + "\r\n" + first), std::string::npos);
    EXPECT_NE(map.find("CH 4 Freq="), std::string::npos);
    // 43 signs plus CR and LF make the 45 characters taken from the end.
    EXPECT_EQ(map.substr(map.size() - 45), rule + "\r\n");
}

TEST_F(TunerTest, AutoFindWantsThreeMegahertzBetweenStations) {
    card_.captureRange10kHz = 0; // lock on the exact probe only
    // Probes lie on a 250 kHz grid from 45.25 MHz.
    card_.stations = {10000 + kNtscIF, 10275 + kNtscIF /* off grid */, 10250 + kNtscIF, 10300 + kNtscIF,
                      10550 + kNtscIF};
    TunerProject.AutoFind(1001);
    // The distance counts from the station last recorded. From 100.00 MHz, those 2.50 and 2.75 MHz
    // above are dropped and 103.00 is taken. 105.50 is then dropped because it is 2.50 MHz above
    // 103.00, although it is 5.50 above the first.
    EXPECT_EQ(TunerProject.CountSelected(), 2);
    EXPECT_EQ(TunerProject.ChannelFrequency[1], 10000);
    EXPECT_EQ(TunerProject.ChannelFrequency[2], 10300); // 2.50 MHz above is ignored, 3.00 MHz taken
}

TEST_F(TunerTest, AutoFindOnAModelFiveCardAddsTheOffset) {
    MainInfo->ModelCode = 5;
    windows_.progress.abortAfterStatus = 1; // one probe is enough
    TunerProject.AutoFind(1004);
    // First probe of SECAM L: oscillator 45.75 + 38.90 MHz, band byte 0xA0 + 11.
    ASSERT_FALSE(card_.Tunings().empty());
    // The divider is 8465 * 16 / 100 = 1354, rounded down from 1354.4.
    EXPECT_EQ(card_.Tunings()[0], std::make_pair((4575 + 3890) * 16 / 100, 0xAB));
    EXPECT_EQ(windows_.events[1], "standard 7");
    EXPECT_EQ(responder_.CountShown("dlgShowErrorMessage"), 1); // nothing found

    MainInfo->ModelCode = 2;
    ClearRecords();
    TunerProject.AutoFind(1004);
    // The same probe on another model has the bare band byte, so the 11 came from model code 5.
    EXPECT_EQ(card_.Tunings()[0].second, 0xA0);
}

TEST_F(TunerTest, ChannelConfigurationRoundTripsThroughTheSettings) {
    // Comes first because it rewrites the words and frequencies that are saved below.
    TunerProject.SetCountry(16, 1);
    std::strcpy(TunerProject.ChannelName[12], "Twelve");
    std::strcpy(TunerProject.ChannelPassword[12], "secret");
    TunerProject.ChannelFineTune[12] = -4;
    TunerProject.ChannelMap[7] = 12;
    TunerProject.ChannelSelected[8] = 0;
    MainInfo->SaveChannelConfig();
    std::string saved;
    ASSERT_TRUE(prefix::ReadWholeFile(MainInfo->ConfigFile, saved));
    // The channel data is the start of the file and more may follow, hence at least this size and
    // a comparison of just the first part.
    ASSERT_GE(saved.size(), sizeof(TChannelData));
    EXPECT_EQ(std::memcmp(saved.data(), &TunerProject.Channels, sizeof(TChannelData)), 0);

    TunerProject.Reset();
    // Reset has put the country back to 55 and air, so the settings must name Germany and cable
    // again before the load.
    MainInfo->NATIONCODE = 16;
    MainInfo->CABLEMODE = 1;
    MainInfo->LoadChannelConfig();
    EXPECT_EQ(TunerProject.Country, 16);
    // Comparing the whole structure shows that the saved names, map, selections and fine tunes win
    // over any defaults set in between.
    EXPECT_EQ(std::memcmp(saved.data(), &TunerProject.Channels, sizeof(TChannelData)), 0);
    // Slot resolves channel 7 through the restored map to 12.
    EXPECT_STREQ(TunerProject.ChannelName[TunerProject.Slot(7)], "Twelve");
}
