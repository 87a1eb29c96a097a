// The broadcast environment of the virtual card: the stations its tuner can receive.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vistrel::simcard {

struct Station {
    int carrier10kHz = 0; // picture carrier, 10 kHz units (5525 = 55.25 MHz)
    int standard = 0;     // colour standard index 0..7 (0 "NTSC-M" ... 7 "SECAM")
    std::string name;     // at most 15 characters are kept
    bool stereo = false;  // the stereo decoder sees a stereo pilot
    bool sap = false;     // ... and a second-language carrier
    bool on = true;       // a station switched off sends nothing
};

// The tuner's intermediate frequency for a station of this standard (10 kHz units): receivers of the
// 525-line systems use 45.75 MHz, those of the 625-line systems 38.90 MHz.
int StationIf10kHz(int standard);

// Whether a standard index is one of the 525-line (59.94 Hz) standards 0, 1, 2, 4.
bool Is525Line(int standard);

// The default environment: a handful of NTSC stations on the USA air and cable channels and a few PAL-B/G
// stations on the channels of the western European air table. No two stations have oscillators (carrier +
// their IF) within 3 MHz of each other.
std::vector<Station> DefaultStations();

// Reads a station list. One station per line, fields separated by blanks or commas:
//     CARRIER_MHZ STANDARD NAME [stereo] [sap] [off]
// e.g. "55.25 NTSC-M KVTS stereo". STANDARD is a standard name ("NTSC-M", "PAL-BGHI" ...) or its index.
// '#' starts a comment. On a bad line nothing is changed and `err` says which line and why.
bool ParseStations(std::string_view text, std::vector<Station>& out, std::string* err);

// The file <prefix>/simcard/stations.txt, when present, replaces the default environment at start.
std::string StationsFileName();

} // namespace vistrel::simcard
