#include "simcard/frame_code.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace vistrel::simcard {

namespace {

constexpr double kMid = 128; // between the code's black (16) and white (235)
constexpr double kWhiteMin = 160;
constexpr double kBlackMax = 96;

void RowLuma(const PictureView& p, int y, std::vector<double>& out) {
    const uint8_t* row = p.pixels + ptrdiff_t(y) * p.pitch;
    out.resize(p.width);
    for (int x = 0; x < p.width; ++x) {
        switch (p.format) {
        case PixelFormat::UYVY:
            out[x] = row[2 * x + 1];
            break;
        case PixelFormat::YUY2:
            out[x] = row[2 * x];
            break;
        case PixelFormat::Gray8:
            out[x] = row[x];
            break;
        case PixelFormat::BGR24:
        case PixelFormat::BGRX32:
        case PixelFormat::RGB24: {
            const int bpp = p.format == PixelFormat::BGRX32 ? 4 : 3;
            const uint8_t* px = row + bpp * x;
            const int r = p.format == PixelFormat::RGB24 ? px[0] : px[2], g = px[1],
                      b = p.format == PixelFormat::RGB24 ? px[2] : px[0];
            // Studio-range luma, so that white 255 reads 235 and black 0 reads 16 as in the UYVY picture.
            out[x] = 16 + (65.738 * r + 129.057 * g + 25.064 * b) / 256;
            break;
        }
        }
    }
}

// Where the row crosses the middle level, with sub-pixel interpolation, from x onwards.
std::vector<double> Crossings(const std::vector<double>& y, int from) {
    std::vector<double> c;
    for (int x = std::max(1, from); x < int(y.size()); ++x) {
        const bool a = y[x - 1] >= kMid, b = y[x] >= kMid;
        if (a != b) c.push_back(x - 1 + (kMid - y[x - 1]) / (y[x] - y[x - 1]));
    }
    return c;
}

// Reads one row of cells: `lead` cells of a fixed pattern (leadWhite), then `bits` cells of a number.
// The first white run is `firstRun` cells long and gives the first estimate of the cell width; every
// black/white edge of the row then refines it, and an edge that lies off the cell grid rejects the row.
std::optional<uint32_t> ReadRow(const std::vector<double>& y, const std::vector<bool>& leadWhite,
                                int firstRun, int bits) {
    const int width = int(y.size());
    int x = 0;
    while (x < width && y[x] < kMid) {
        if (y[x] > kBlackMax) return std::nullopt; // the code sits on a black strip
        ++x;
    }
    if (x >= width) return std::nullopt;
    std::vector<double> edges = Crossings(y, x == 0 ? 1 : x);
    // Edge positions are in pixel-centre coordinates; a row that starts white starts half a pixel left.
    const double left = x == 0 ? -0.5 : edges.front();
    const size_t firstEnd = x == 0 ? 0 : 1;
    if (edges.size() <= firstEnd) return std::nullopt;
    double cell = (edges[firstEnd] - left) / firstRun;
    if (cell < 1.5) return std::nullopt;
    const int cells = int(leadWhite.size()) + bits;
    // Every edge must fall on the cell grid; the grid is refitted (least squares of edge position against
    // cell index) as the edges come, so that a scale that is not a whole number still reads to the end.
    double sm = 0, st = 0, smm = 0, smt = 0;
    int n = 0;
    double origin = left;
    auto add = [&](double m, double t) {
        sm += m, st += t, smm += m * m, smt += m * t, ++n;
        if (n >= 2 && smm * n - sm * sm > 0) {
            cell = (smt * n - sm * st) / (smm * n - sm * sm);
            origin = (st - cell * sm) / n;
        }
    };
    add(0, left);
    for (size_t i = firstEnd; i < edges.size(); ++i) {
        const double e = edges[i];
        const double m = std::round((e - origin) / cell);
        if (m > cells) break;
        if (m < 1 || std::fabs(e - (origin + m * cell)) > cell / 3) return std::nullopt;
        add(m, e);
    }
    if (origin + cells * cell > width + cell / 4) return std::nullopt; // the row is cut off
    uint32_t value = 0;
    for (int i = 0; i < cells; ++i) {
        const double c = origin + (i + 0.5) * cell;
        const int a = std::max(0, int(std::floor(c - cell / 4))),
                  b = std::min(width - 1, int(std::ceil(c + cell / 4)));
        double sum = 0;
        for (int j = a; j <= b; ++j) sum += y[j];
        const double v = sum / (b - a + 1);
        const bool white = v >= kWhiteMin;
        if (!white && v > kBlackMax) return std::nullopt;
        if (i < int(leadWhite.size())) {
            if (white != leadWhite[i]) return std::nullopt;
        } else if (white) {
            value |= 1u << (i - leadWhite.size());
        }
    }
    return value;
}

std::optional<uint32_t> Vote(const PictureView& p, const std::vector<bool>& lead, int firstRun, int bits) {
    if (!p.pixels || p.width < 8 || p.height < 1) return std::nullopt;
    std::map<uint32_t, int> votes;
    int total = 0;
    std::vector<double> luma;
    for (int row = 0; row < p.height; ++row) {
        RowLuma(p, row, luma);
        if (auto v = ReadRow(luma, lead, firstRun, bits)) {
            ++votes[*v];
            ++total;
        }
    }
    if (votes.empty()) return std::nullopt;
    auto best =
        std::max_element(votes.begin(), votes.end(), [](auto& a, auto& b) { return a.second < b.second; });
    // A clear majority of the rows that read at all, so that a picture woven from two frames reads as
    // neither.
    if (best->second * 2 <= total) return std::nullopt;
    return best->first;
}

} // namespace

std::optional<uint32_t> ReadFrameCode(const PictureView& picture) {
    return Vote(picture, {true, false}, 1, 18);
}

std::optional<int> ReadSourceCode(const PictureView& picture) {
    auto v = Vote(picture, {true, true, false, true}, 2, 8);
    if (!v) return std::nullopt;
    return int(*v);
}

} // namespace vistrel::simcard
