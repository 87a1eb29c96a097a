#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "codec/zov2_encoder.h"
#include "codec/zov2_quality.h"
#include "codec/zov2_tables.h"
#include "simcard/sample_pictures.h"

using namespace vistrel::codec;

namespace {

std::vector<uint8_t> Encode(const Zov2Encoder& enc, const std::vector<uint8_t>& pic, int w, int h,
                            bool field = false) {
    std::vector<uint8_t> out(Zov2Encoder::MaxPayloadSize(w, h, field));
    out.resize(enc.Encode(pic.data(), w * 2, w, h, field, out.data(), out.size()));
    return out;
}

std::vector<uint8_t> Flat(int w, int h, uint8_t y, uint8_t u, uint8_t v) {
    std::vector<uint8_t> pic(size_t(w) * h * 2);
    for (size_t i = 0; i < pic.size(); i += 4) {
        pic[i] = u;
        pic[i + 1] = y;
        pic[i + 2] = v;
        pic[i + 3] = y;
    }
    return pic;
}

bool Bit(const std::vector<uint8_t>& payload, size_t i) {
    return payload[i / 8] >> (i % 8) & 1;
}

std::string Written(BitCode c) {
    std::string s;
    for (int i = 0; i < c.length; ++i) s += (c.bits >> i & 1) ? '1' : '0';
    return s;
}

} // namespace

TEST(Zov2Codes, LevelCodesAndEscape) {
    struct Case {
        int level;
        const char* written;
    } cases[] = {
        {1, "10"},
        {-1, "11"},
        {5, "001100"},
        {-3, "0111"},
        {31, "0000111110"},
        {-31, "0000111111"},
        {32, "0000000000100"},
        {-128, "0000000000001"},
        {127, "0000011111110"},
        {-32, "0000000000111"},
    };
    for (const Case& c : cases) EXPECT_EQ(Written(LevelCode(c.level)), c.written) << c.level;
    EXPECT_EQ(LevelCode(31).length, 10);
    EXPECT_EQ(LevelCode(32).length, 13);
}

TEST(Zov2Codes, MultipliersFollowTheFormula) {
    EXPECT_EQ(QuantMultiplier(4, 0, 0), 512);
    EXPECT_EQ(QuantMultiplier(32, 0, 0), 512);
    // Q 0 means 10.
    EXPECT_EQ(QuantMultiplier(0, 3, 1), QuantMultiplier(10, 3, 1));
    const double expected = 0.5 + 32768.0 * 24 / 8 / (8 * AanScale(1) * AanScale(2)) / kIntraMatrix[2][1];
    EXPECT_EQ(QuantMultiplier(24, 1, 2), int(expected));
    EXPECT_EQ(LastGroup(40), 9);
    EXPECT_EQ(LastGroup(52), 12);
    EXPECT_EQ(LastGroup(64), 15);
    EXPECT_EQ(LastGroup(10), 9); // clamped to 40
    EXPECT_EQ(LastGroup(99), 15);
}

TEST(Zov2Encoder, BlackBlockIsFourteenBitsAndPaddingOnlyWhenNeeded) {
    Zov2Encoder enc;
    // Y 0 and U = V = 0: all six blocks black. 6 x 14 = 84 bits -> three words.
    const auto one = Encode(enc, Flat(16, 16, 0, 0, 0), 16, 16);
    ASSERT_EQ(one.size(), 12u);
    for (size_t i = 0; i < 96; ++i) EXPECT_EQ(Bit(one, i), i < 84 && i % 14 == 13) << i;
    // 16 such macroblocks are 1344 bits = exactly 42 words: no padding word.
    EXPECT_EQ(Encode(enc, Flat(64, 64, 0, 0, 0), 64, 64).size(), 168u);
}

TEST(Zov2Encoder, GroupBeyondLastGroupIsDropped) {
    // One cosine at (u, v) = (2, 6), group 12: coded with F 52, dropped with F 40.
    std::vector<uint8_t> pic = Flat(16, 16, 128, 128, 128);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const double c = std::cos((2 * x + 1) * 2 * M_PI / 16) * std::cos((2 * y + 1) * 6 * M_PI / 16);
            pic[(y * 16 + x) * 2 + 1] = uint8_t(std::lround(128 + 100 * c));
        }
    Zov2Encoder enc;
    enc.SetQuality(32, 52);
    const auto coded = Encode(enc, pic, 16, 16);
    EXPECT_EQ(coded[0] & 0xF, 12); // n of the first block
    enc.SetQuality(32, 40);
    const auto dropped = Encode(enc, pic, 16, 16);
    EXPECT_EQ(dropped[0] & 0xF, 0);
    // ... and codes exactly like the flat picture.
    EXPECT_EQ(dropped, Encode(enc, Flat(16, 16, 128, 128, 128), 16, 16));
}

TEST(Zov2Layout, EdgeMacroblocksComeAfterTheCompleteOnes) {
    struct Place {
        int x, y, cols, rows;
    };
    auto places = [](int w, int h, bool field) {
        std::vector<Place> v;
        ForEachMacroblock(w, h, field, [&](const MacroblockPlace& m) {
            v.push_back({m.x, m.y, m.cols, m.rows});
        });
        return v;
    };
    // Width 88: five complete columns and one right-edge macroblock of 8 pixels.
    auto w88 = places(88, 16, false);
    ASSERT_EQ(w88.size(), 6u);
    EXPECT_EQ(w88[5].x, 80);
    EXPECT_EQ(w88[5].cols, 8);
    // 40 x 40: complete ones row by row, right edges top to bottom, bottom edges left to right, corner.
    const std::vector<std::array<int, 4>> expected = {
        {0, 0, 16, 16},  {16, 0, 16, 16}, {0, 16, 16, 16}, {16, 16, 16, 16}, {32, 0, 8, 16},
        {32, 16, 8, 16}, {0, 32, 16, 8},  {16, 32, 16, 8}, {32, 32, 8, 8},
    };
    auto p = places(40, 40, false);
    ASSERT_EQ(p.size(), expected.size());
    for (size_t i = 0; i < p.size(); ++i)
        EXPECT_EQ((std::array<int, 4>{p[i].x, p[i].y, p[i].cols, p[i].rows}), expected[i]) << i;
    // Field mode at 704: even rows of a 32-row band, then its odd rows; the rest of the rows is not coded.
    auto f = places(704, 80, true);
    ASSERT_EQ(f.size(), size_t(2 * 2 * 44));
    EXPECT_EQ(MacroblockCount(704, 80, true), 176);
    EXPECT_EQ(f[44].y, 1);
    EXPECT_EQ(f[88].y, 32);
    // Field mode asked for at another width codes frames.
    EXPECT_EQ(MacroblockCount(352, 240, true), MacroblockCount(352, 240, false));
}

TEST(Zov2Encoder, PartialMacroblocksArePaddedWithBlack) {
    // 88 x 24 has one complete row, so its order equals that of 96 x 32 padded with Y 0, U V 128.
    auto pic = vistrel::test::NaturalPicture(88, 24, 5);
    std::vector<uint8_t> padded = Flat(96, 32, 0, 128, 128);
    for (int y = 0; y < 24; ++y) std::copy_n(pic.begin() + y * 176, 176, padded.begin() + y * 192);
    Zov2Encoder enc;
    enc.SetQuality(16, 64);
    EXPECT_EQ(Encode(enc, pic, 88, 24), Encode(enc, padded, 96, 32));
}

// The plain coder (scalar transform, codes written one by one) is the reference: every transform variant
// with the fast writer codes the same bits, down to saturated levels, escapes and long runs of zero groups.
TEST(Zov2Encoder, EveryVariantMatchesThePlainCoder) {
    struct Size {
        int w, h;
        bool field;
    } sizes[] = {{88, 37, false}, {362, 243, false}, {18, 9, false}, {704, 112, true}, {704, 71, true}};
    const Quality qualities[] = {{4, 40}, {10, 52}, {24, 64}, {32, 64}};
    Zov2Encoder plain, fast;
    plain.SetIsa(Isa::Scalar);
    plain.SetPath(Zov2Encoder::Path::Reference);
    int compared = 0;
    for (const Size& s : sizes)
        for (uint32_t seed = 0; seed < 2; ++seed) {
            // Random bytes push every level to saturation and the escape; the natural picture is typical;
            // the card's frame has flat areas (long runs of zero groups) next to sharp edges.
            const std::vector<uint8_t> pictures[] = {vistrel::test::RandomPicture(s.w, s.h, seed),
                                                     vistrel::test::NaturalPicture(s.w, s.h, seed),
                                                     vistrel::test::CardFrame(s.w, s.h, seed * 5)};
            for (const auto& pic : pictures)
                for (const Quality& q : qualities) {
                    plain.SetQuality(q.q, q.f);
                    fast.SetQuality(q.q, q.f);
                    const auto reference = Encode(plain, pic, s.w, s.h, s.field);
                    ASSERT_FALSE(reference.empty());
                    for (Isa isa : {Isa::Scalar, Isa::Sse2, Isa::Avx2}) {
                        if (fast.SetIsa(isa) != isa) continue;
                        EXPECT_EQ(Encode(fast, pic, s.w, s.h, s.field), reference)
                            << IsaName(isa) << " " << s.w << "x" << s.h << " q" << q.q;
                        ++compared;
                    }
                }
        }
    EXPECT_GT(compared, 60);
}

TEST(Zov2Encoder, LevelsStayWithinOneOfTheExactTransform) {
    // Random blocks through the scalar kernel against a double-precision DCT and the same quantiser.
    QuantTables t{};
    const int q = 32;
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) t.rNat[v * 8 + u] = t.rT[u * 8 + v] = int16_t(QuantMultiplier(q, u, v));
    std::mt19937 rng(7);
    int worst = 0;
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<uint8_t> mb(16 * 32);
        const bool sparse = trial % 2;
        for (auto& b : mb) b = sparse ? uint8_t(120 + rng() % 16) : uint8_t(rng());
        BlockLevels out[6];
        MacroblockScalar(mb.data(), 32, t, out);
        // Block 0: Y of rows 0-7, pixels 0-7.
        for (int v = 0; v < 8; ++v)
            for (int u = 0; u < 8; ++u) {
                if (u >= 6 && v >= 4) continue;
                double sum = 0;
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x)
                        sum += mb[y * 32 + x * 2 + 1] * std::cos((2 * x + 1) * u * M_PI / 16) *
                               std::cos((2 * y + 1) * v * M_PI / 16);
                const double F = 0.25 * (u ? 1 : M_SQRT1_2) * (v ? 1 : M_SQRT1_2) * sum;
                const double x16 = 16 * F * AanScale(u) * AanScale(v);
                const int exact = std::clamp(int(std::floor((x16 * t.rNat[v * 8 + u] + 32768) / 65536)),
                                             u + v ? -128 : 0, u + v ? 127 : 255);
                int got = 0;
                for (int g = 0; g < 16; ++g)
                    for (int m = 0; m < 4; ++m)
                        if (MemberIndex(g, m) == v * 8 + u)
                            got = int8_t(out[0].sq[GroupSquare(g)] >> (8 * m));
                if (u == 0 && v == 0) got = out[0].dc;
                worst = std::max(worst, std::abs(got - exact));
            }
    }
    EXPECT_LE(worst, 1);
}

TEST(Zov2Encoder, NeverWritesPastASmallBuffer) {
    const int w = 64, h = 64;
    auto pic = vistrel::test::RandomPicture(w, h, 3);
    Zov2Encoder enc;
    enc.SetQuality(32, 64);
    const auto full = Encode(enc, pic, w, h);
    ASSERT_GT(full.size(), 64u);
    // Exactly enough room works; one word less fails without touching the guard bytes.
    for (auto path : {Zov2Encoder::Path::Fast, Zov2Encoder::Path::Reference}) {
        enc.SetPath(path);
        for (size_t room : {full.size(), full.size() - 4, size_t(100)}) {
            std::vector<uint8_t> out(room + 64, 0xEE);
            const size_t n = enc.Encode(pic.data(), w * 2, w, h, false, out.data(), room);
            if (room >= full.size()) {
                EXPECT_EQ(n, full.size());
                EXPECT_TRUE(std::equal(full.begin(), full.end(), out.begin()));
            } else {
                EXPECT_EQ(n, 0u);
            }
            for (size_t i = room; i < out.size(); ++i)
                ASSERT_EQ(out[i], 0xEE) << "room " << room << " byte " << i;
        }
    }
    // Sizes the format cannot carry.
    std::vector<uint8_t> out(1024);
    EXPECT_EQ(enc.Encode(pic.data(), 15 * 2, 15, 16, false, out.data(), out.size()), 0u); // odd width
    EXPECT_EQ(enc.Encode(pic.data(), 0, 0, 16, false, out.data(), out.size()), 0u);
    EXPECT_EQ(Zov2Encoder::MaxPayloadSize(0, 10, false), 0u);
}

TEST(Zov2Quality, PresetsAndFallback) {
    EXPECT_EQ(ChoosePreset(0, 0, 0).quality.q, 4);
    EXPECT_EQ(ChoosePreset(9, 0, 0).quality.q, 24);
    EXPECT_EQ(ChoosePreset(9, 0, 0).quality.f, 64);
    const PresetChoice custom = ChoosePreset(10, 20, 30);
    EXPECT_EQ(custom.preset, 10);
    EXPECT_EQ(custom.quality.q, 20);
    for (auto [q, f] : {std::pair{3, 52}, std::pair{10, 70}, std::pair{33, 40}, std::pair{10, 23}}) {
        const PresetChoice c = ChoosePreset(10, q, f);
        EXPECT_EQ(c.preset, 5) << q << " " << f;
        EXPECT_EQ(c.quality.q, 10);
        EXPECT_EQ(c.quality.f, 52);
    }
    EXPECT_EQ(ChoosePreset(11, 0, 0).preset, 5);
    EXPECT_EQ(ReadBackWord({10, 52}), 10u + 256u * 52u);
}

TEST(Zov2Quality, WordForms) {
    const QualityWord initial = ParseQualityWord(0x2808);
    EXPECT_EQ(initial.kind, QualityWord::Concrete);
    EXPECT_EQ(initial.quality.q, 8);
    EXPECT_EQ(initial.quality.f, 40);
    EXPECT_EQ(ParseQualityWord(0x9907).kind, QualityWord::Preset);
    EXPECT_EQ(ParseQualityWord(0x9907).preset, 7);
    EXPECT_EQ(ParseQualityWord(0x9999).kind, QualityWord::Current);
    const QualityWord field = ParseQualityWord(ConcreteQualityWord({24, 64}, true));
    EXPECT_EQ(field.kind, QualityWord::Concrete);
    EXPECT_EQ(field.quality.q, 24);
    EXPECT_TRUE(field.fieldMode);
    // Q 0 is reported as the 10 it means; F out of range as the clamped value.
    EXPECT_EQ(ConcreteQualityWord({0, 0}, false), 10u + 256u * 40u);
}

TEST(Zov2Encoder, CodesTheStreamItHasAlwaysCoded) {
    // Digests of streams the coder has always written: a faster coder must write every stored file
    // exactly as before.
    auto digest = [](const std::vector<uint8_t>& bytes) {
        uint64_t h = 1469598103934665603ull; // FNV-1a
        for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
        return h;
    };
    const struct {
        int w, h;
        bool field, noisy;
        Quality q;
        uint64_t expected;
    } cases[] = {
        {704, 576, false, false, {8, 40}, 9648572015401026351ull},
        {352, 240, false, true, {32, 64}, 13589630712932912115ull},
        {362, 243, true, false, {4, 52}, 10937506373123921787ull},
    };
    for (const auto& c : cases) {
        Zov2Encoder enc;
        enc.SetQuality(c.q.q, c.q.f);
        const auto pic =
            c.noisy ? vistrel::test::RandomPicture(c.w, c.h, 7) : vistrel::test::NaturalPicture(c.w, c.h, 7);
        EXPECT_EQ(digest(Encode(enc, pic, c.w, c.h, c.field)), c.expected) << c.w << "x" << c.h;
    }
}
