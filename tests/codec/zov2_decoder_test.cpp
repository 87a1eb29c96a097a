#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codec/zov2_encoder.h"
#include "codec/zov2_quality.h"
#include "codec/zov2_decoder.h"
#include "simcard/sample_pictures.h"
#include "tests/support/test_support.h"

#include "platform/profile/profile.h"

using namespace vistrel;
using namespace vistrel::codec;

namespace {

std::vector<uint8_t> Encode(const Quality& q, const std::vector<uint8_t>& pic, int w, int h,
                            bool field = false) {
    Zov2Encoder enc;
    enc.SetQuality(q.q, q.f);
    std::vector<uint8_t> out(Zov2Encoder::MaxPayloadSize(w, h, field));
    out.resize(enc.Encode(pic.data(), w * 2, w, h, field, out.data(), out.size()));
    return out;
}

std::vector<uint8_t> Decode(int q, const std::vector<uint8_t>& payload, int w, int h, bool field = false,
                            bool* ok = nullptr) {
    vfw::Zov2Decoder dec(q);
    std::vector<uint8_t> out(size_t(w) * h * 2);
    const bool good = dec.Decode(payload.data(), payload.size(), w, h, field, out.data(), w * 2);
    if (ok) *ok = good;
    return out;
}

} // namespace

// Y PSNR floors per preset, measured on these pictures with some margin: a change of the transform,
// the quantiser or the decoder that loses quality shows here.
TEST(Zov2RoundTrip, EveryPresetKeepsQualityAndTheFrameCode) {
    constexpr double kNaturalFloor[10] = {35.4, 35.9, 36.2, 36.7, 37.0, 37.3, 37.5, 38.0, 38.5, 39.1};
    const int w = 352, h = 288;
    const auto natural = test::NaturalPicture(w, h, 1);
    for (int preset = 0; preset < 10; ++preset) {
        const Quality q = kPresets[preset];
        bool ok = false;
        const auto back = Decode(q.q, Encode(q, natural, w, h), w, h, false, &ok);
        ASSERT_TRUE(ok);
        const double psnr = test::PsnrY(natural.data(), back.data(), w, h);
        EXPECT_GE(psnr, kNaturalFloor[preset]) << "preset " << preset;
        for (uint32_t k : {0u, 1u, 0x2AAAAu, 0x3FFFFu, 12345u}) {
            for (auto [fw, fh] : {std::pair{704, 576}, std::pair{352, 240}}) {
                const auto frame = test::CardFrame(fw, fh, k);
                const auto decoded = Decode(q.q, Encode(q, frame, fw, fh), fw, fh);
                EXPECT_EQ(test::ReadFrameCode(decoded.data(), fw, fh), int64_t(k)) << "preset " << preset;
            }
        }
    }
}

TEST(Zov2RoundTrip, FieldModeInterleavesBandsAndLeavesTheRestBlack) {
    const int w = 704, h = 240; // seven bands of 32 rows; the last 16 rows are not coded
    const auto pic = test::NaturalPicture(w, h, 2);
    const Quality q = kPresets[9];
    const auto fieldPayload = Encode(q, pic, w, h, true);
    EXPECT_NE(fieldPayload, Encode(q, pic, w, h, false));
    bool ok = false;
    const auto back = Decode(q.q, fieldPayload, w, h, true, &ok);
    ASSERT_TRUE(ok);
    EXPECT_GE(test::PsnrY(pic.data(), back.data(), w, 224), 38.0);
    for (int x = 0; x < w; ++x) EXPECT_EQ(back[(size_t(230) * w + x) * 2 + 1], 16);
    // Read as frames, the same payload is wrong: the decoder must be told.
    const auto wrong = Decode(q.q, fieldPayload, w, h, false);
    EXPECT_LT(test::PsnrY(pic.data(), wrong.data(), w, 224), 30.0);
}

TEST(Zov2Decoder, DamagedPayloadsFailWithoutHarm) {
    const int w = 96, h = 64;
    const auto pic = test::NaturalPicture(w, h, 3);
    const auto payload = Encode(kPresets[7], pic, w, h);
    bool ok = true;
    // Cut short: the decoder notices that it read past the end.
    for (size_t cut : {size_t(0), size_t(4), payload.size() / 2, payload.size() - 4}) {
        std::vector<uint8_t> shortened(payload.begin(), payload.begin() + long(cut));
        Decode(16, shortened, w, h, false, &ok);
        EXPECT_FALSE(ok) << cut;
    }
    vfw::Zov2Decoder dec(16);
    std::vector<uint8_t> out(size_t(w) * h * 2);
    EXPECT_FALSE(dec.Decode(nullptr, 0, w, h, false, out.data(), w * 2));
    EXPECT_FALSE(dec.Decode(payload.data(), payload.size(), 0, h, false, out.data(), w * 2));
    EXPECT_FALSE(dec.Decode(payload.data(), payload.size(), w, h, false, out.data(), w)); // stride too small
    // Random and mutated bytes: any result, no crash, no read or write outside (the sanitizer build
    // watches). A few thousand of them stand in for the fuzz target (fuzz/zov2_decoder_fuzz.cpp) in CI.
    std::mt19937 rng(11);
    for (int i = 0; i < 4000; ++i) {
        std::vector<uint8_t> junk = payload;
        if (i % 2) {
            junk.resize(rng() % 4096);
            for (auto& b : junk) b = uint8_t(rng());
        } else {
            for (int k = 0; k < 8; ++k) junk[rng() % junk.size()] ^= uint8_t(1u << (rng() % 8));
        }
        dec.Decode(junk.data(), junk.size(), w, h, i % 4 == 0, out.data(), w * 2);
    }
}

// The fast path reads groups by table and transforms blocks in fixed pairs; whatever the picture, the
// size, the mode or the damage, its output and verdict are those of the reference decoder, byte for byte.
TEST(Zov2Decoder, FastPathMatchesTheReference) {
    auto expectSame = [](int q, const std::vector<uint8_t>& payload, int w, int h, bool field,
                         const std::string& what) {
        vfw::Zov2Decoder fast(q), fastSse2(q), reference(q);
        fastSse2.SetAvx2(false);
        reference.SetPath(vfw::Zov2Decoder::Path::Reference);
        // Rows wider than the picture: the bytes between pictures rows must stay untouched alike.
        const ptrdiff_t stride = ptrdiff_t(w) * 2 + 6;
        std::vector<uint8_t> a(size_t(stride) * h, 0x5A), b(a), c(a);
        const bool okA = fast.Decode(payload.data(), payload.size(), w, h, field, a.data(), stride);
        const bool okB = reference.Decode(payload.data(), payload.size(), w, h, field, b.data(), stride);
        const bool okC = fastSse2.Decode(payload.data(), payload.size(), w, h, field, c.data(), stride);
        EXPECT_EQ(okA, okB) << what;
        EXPECT_EQ(okC, okB) << what;
        EXPECT_TRUE(a == b) << what;
        EXPECT_TRUE(c == b) << what << " (SSE2 transform)";
        // Decoded over a picture already there, every path writes the same bytes and marks exactly the
        // rows that differ from what was there: over a few rows changed by a byte, and over other bytes.
        std::vector<uint8_t> nearly = b;
        for (int y : {0, h / 2, h - 1}) nearly[size_t(y) * stride + size_t(y * 7 + 3) % (size_t(w) * 2)] ^= 1;
        for (const std::vector<uint8_t>& before : {nearly, std::vector<uint8_t>(b.size(), 0x5A)}) {
            std::vector<uint8_t> expected(static_cast<size_t>(h));
            for (int y = 0; y < h; ++y)
                expected[size_t(y)] =
                    std::memcmp(&before[size_t(y) * stride], &b[size_t(y) * stride], size_t(w) * 2) != 0;
            for (const vfw::Zov2Decoder* d : {&fast, &fastSse2, &reference}) {
                std::vector<uint8_t> over = before, changed(size_t(h), 0xEE);
                EXPECT_EQ(d->Decode(payload.data(), payload.size(), w, h, field, over.data(), stride,
                                    changed.data()),
                          okB)
                    << what;
                EXPECT_TRUE(over == b) << what << ", decoded over a picture";
                EXPECT_EQ(changed, expected) << what << ", the rows it changed";
            }
        }
    };
    struct Size {
        int w, h;
        bool field;
    };
    constexpr Size kSizes[] = {
        {704, 96, false}, {704, 100, true}, {88, 40, false}, {2, 1, false}, {46, 17, false}};
    for (int preset = 0; preset < 10; ++preset) {
        const Quality q = kPresets[preset];
        for (const Size& s : kSizes) {
            const std::vector<uint8_t> pictures[] = {test::NaturalPicture(s.w, s.h, preset),
                                                     test::CardFrame(s.w, s.h, uint32_t(preset) * 7),
                                                     test::RandomPicture(s.w, s.h, uint32_t(preset))};
            for (const auto& pic : pictures)
                expectSame(q.q, Encode(q, pic, s.w, s.h, s.field), s.w, s.h, s.field,
                           "preset " + std::to_string(preset) + " " + std::to_string(s.w) + "x" +
                               std::to_string(s.h));
        }
    }
    // Damaged payloads: codes that run past 12 bits, escapes in odd places, groups the coder never
    // writes, endings in the middle of a block.
    const int w = 96, h = 64;
    const auto payload = Encode(kPresets[9], test::NaturalPicture(w, h, 5), w, h);
    std::mt19937 rng(5);
    for (int i = 0; i < 3000; ++i) {
        std::vector<uint8_t> junk = payload;
        if (i % 3 == 0) {
            junk.resize(rng() % 3000);
            for (auto& b : junk) b = uint8_t(rng() & rng()); // mostly zero bits: long runs, escapes
        } else if (i % 3 == 1) {
            for (int k = 0; k < 6; ++k) junk[rng() % junk.size()] ^= uint8_t(1u << (rng() % 8));
        } else {
            junk.resize(rng() % junk.size());
        }
        expectSame(4 + i % 29, junk, w, h, false, "damaged " + std::to_string(i));
        if (HasFailure()) break;
    }
}

TEST(Zov2FrameDecoder, QualityComesFromTheFormatWord) {
    test::TempPrefix prefix;
    const int w = 352, h = 240;
    const auto pic = test::NaturalPicture(w, h, 4);
    const auto payload = Encode({24, 64}, pic, w, h);
    auto psnrWith = [&](uint32_t word) {
        vfw::Zov2FrameDecoder dec;
        const auto format = vfw::BuildZov2Format(w, h, word, vfw::FourCC('Z', 'O', 'V', 'A'));
        EXPECT_TRUE(dec.Begin(format.data(), format.size()));
        std::vector<uint8_t> out(size_t(w) * h * 2);
        EXPECT_TRUE(dec.DecodeFrame(payload.data(), payload.size(), vfw::DecodedFormat::Uyvy, out.data(),
                                    out.size()));
        return test::PsnrY(pic.data(), out.data(), w, h);
    };
    const double right = psnrWith(ConcreteQualityWord({24, 64}, false));
    EXPECT_GE(right, 38.0);
    EXPECT_NEAR(psnrWith(kQualityWordPreset + 9), right, 0.01); // preset 9 is Q 24
    EXPECT_LT(psnrWith(kQualityWordPreset + 0), right - 3);     // Q 4 is not
    // Preset 10 and 0x9999 resolve through the driver section, as the driver would.
    ASSERT_TRUE(profile::WriteString("system.ini", "Zovacap.drv", "ZOV2Q", "24"));
    ASSERT_TRUE(profile::WriteString("system.ini", "Zovacap.drv", "ZOV2FQ", "64"));
    EXPECT_NEAR(psnrWith(kQualityWordPreset + 10), right, 0.01);
    EXPECT_LT(psnrWith(kQualityWordCurrent), right - 1); // the driver's start-up Q 10
    // Formats the decoder refuses.
    vfw::Zov2FrameDecoder dec;
    auto format = vfw::BuildZov2Format(w, h, 0x9909, 0);
    format[16] = 'X'; // another compression
    EXPECT_FALSE(dec.Begin(format.data(), format.size()));
    EXPECT_FALSE(dec.Begin(format.data(), 40));
    const auto odd = vfw::BuildZov2Format(351, h, 0x9909, 0);
    EXPECT_FALSE(dec.Begin(odd.data(), odd.size()));
}

TEST(Zov2FrameDecoder, BitmapOutputsAreBottomUp) {
    const int w = 64, h = 32;
    auto pic = test::CardFrame(w, h, 0);
    const auto payload = Encode(kPresets[9], pic, w, h);
    vfw::Zov2FrameDecoder dec;
    ASSERT_TRUE(dec.Begin(vfw::Zov2Format{w, h, ConcreteQualityWord(kPresets[9], false), 0}));
    std::vector<uint8_t> uyvy(size_t(w) * h * 2), bgr(size_t(w) * h * 3);
    ASSERT_TRUE(
        dec.DecodeFrame(payload.data(), payload.size(), vfw::DecodedFormat::Uyvy, uyvy.data(), uyvy.size()));
    ASSERT_TRUE(
        dec.DecodeFrame(payload.data(), payload.size(), vfw::DecodedFormat::Bgr24, bgr.data(), bgr.size()));
    // The top-left pixel (white bar) is the first pixel of the last bitmap row, its studio-range luma
    // expanded to 0-255.
    const size_t last = size_t(h - 1) * w * 3;
    EXPECT_NEAR(bgr[last], (uyvy[1] - 16) * 255 / 219, 4);
    EXPECT_FALSE(dec.DecodeFrame(payload.data(), payload.size(), vfw::DecodedFormat::Bgr24, bgr.data(),
                                 bgr.size() - 1));
}
