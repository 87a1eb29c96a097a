/*
 * Supplies the stations the virtual tuner can receive, either from a built-in table or parsed from
 * text with one station per line. ParseStations cleans and splits each line, then has ParseMHz and
 * ParseStandard turn the first two words into numbers. Carriers are whole numbers of 10 kHz
 * throughout, which avoids floating-point comparison.
 */
#include "simcard/stations.h"

#include "platform/video/video_facts.h"

#include "platform/prefix/prefix.h"

#include <cctype>
#include <charconv>
#include <sstream>

namespace vistrel::simcard {

bool Is525Line(int standard) {
    return video::Is525Line(standard);
}

// In the carriers' unit: 45.75 MHz for 525-line standards, 38.90 MHz for the others.
int StationIf10kHz(int standard) {
    return Is525Line(standard) ? 4575 : 3890;
}

std::vector<Station> DefaultStations() {
    return {
        // carrier, standard, name, stereo, sap
        {5525, 0, "KVTS 2", true, false},     // USA air and cable 2
        {6725, 0, "WNEW 4", false, false},    // USA 4
        {17525, 0, "KCIT 7", true, true},     // USA 7
        {21125, 0, "WLAK 13", false, true},   // USA 13
        {50125, 0, "KUHF 19", true, false},   // USA air 19
        {7325, 0, "CABLE 1", false, false},   // USA cable 1 only
        {21725, 0, "CABLE 23", true, false},  // USA cable 23 only
        {4825, 3, "ERSTE 2", true, false},    // western European air 2
        {19625, 3, "ZWEITE 8", false, false}, // 8
        {51125, 3, "DRITTE 26", true, false}, // 26
    };
}

std::string StationsFileName() {
    return (prefix::Root() / "simcard" / "stations.txt").string();
}

namespace {

// The position in the name table is the standard's number. Names match in any letter case, and a
// single digit 0 to 7 is taken as the number itself.
bool ParseStandard(const std::string& word, int& standard) {
    for (int i = 0; i < 8; ++i) {
        std::string a = video::kStandardNames[size_t(i)], b = word;
        for (auto& c : a) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        for (auto& c : b) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (a == b) {
            standard = i;
            return true;
        }
    }
    if (word.size() == 1 && word[0] >= '0' && word[0] <= '7') {
        standard = word[0] - '0';
        return true;
    }
    return false;
}

// "55.25" -> 5525, with at most two decimals, 1.00 .. 999.99 MHz.
bool ParseMHz(const std::string& word, int& carrier) {
    auto dot = word.find('.');
    std::string whole = word.substr(0, dot), frac = dot == std::string::npos ? "" : word.substr(dot + 1);
    // The length and digit checks must come before std::stoi, which throws on text without digits
    // or on overflow.
    if (whole.empty() || whole.size() > 3 || frac.size() > 2) return false;
    for (char c : whole + frac)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    while (frac.size() < 2) frac += '0';
    // "55.2" is padded to "20" and gives 5520; "7" without a dot gives 700.
    carrier = std::stoi(whole) * 100 + std::stoi(frac);
    return carrier >= 100;
}

} // namespace

bool ParseStations(std::string_view text, std::vector<Station>& out, std::string* err) {
    // Collected aside so that a bad line leaves the caller's list as it was.
    std::vector<Station> result;
    std::istringstream in{std::string(text)};
    std::string line;
    int lineNo = 0;
    auto fail = [&](const std::string& why) {
        if (err) *err = "line " + std::to_string(lineNo) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++lineNo;
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        // Commas work as separators, and dropping '\r' lets files with Windows line ends parse.
        for (auto& c : line)
            if (c == ',' || c == '\t' || c == '\r') c = ' ';
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string x; words >> x;) w.push_back(x);
        if (w.empty()) continue;
        if (w.size() < 3) return fail("expected CARRIER_MHZ STANDARD NAME");
        Station s;
        if (!ParseMHz(w[0], s.carrier10kHz)) return fail("bad carrier \"" + w[0] + "\"");
        if (!ParseStandard(w[1], s.standard)) return fail("unknown standard \"" + w[1] + "\"");
        // A name is a single word, cut to 15 characters; a second word would be read as a flag and
        // refused.
        s.name = w[2].substr(0, 15);
        for (size_t i = 3; i < w.size(); ++i) {
            if (w[i] == "stereo")
                s.stereo = true;
            else if (w[i] == "sap")
                s.sap = true;
            else if (w[i] == "off")
                s.on = false;
            else
                return fail("unknown flag \"" + w[i] + "\"");
        }
        result.push_back(std::move(s));
    }
    // Text with no stations succeeds and empties the list.
    out = std::move(result);
    return true;
}

} // namespace vistrel::simcard
