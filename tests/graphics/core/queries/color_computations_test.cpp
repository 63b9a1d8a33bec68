// Colour computations: specifications to values in a colour space, and
// values converted between spaces with their ranges, hue turns and NaN.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "tolvar.h"

namespace {

using Triple = std::array<float, 3>;

class ColorComputationsTest : public ::testing::Test {
protected:
    void SetUp() override { TC_Reset_System(); }
    void TearDown() override { TC_Reset_System(); }
};

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

void expect_near(const Triple &got, const Triple &want, const std::string &what, float tol = 1e-5f)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(got[i], want[i], tol) << what << ", value " << i;
}

TEST_F(ColorComputationsTest, SpecificationsInASpace)
{
    // Red is hue 0, lightness (max + min) / 2 = 0.5 and chroma max - min
    // = 1 in the core's model; "hsv" writes (H, S, L + S / 2) and "hic"
    // (H, L, S / (2 L)).
    const struct {
        const char *color, *space;
        bool ok;
        Triple values;
    } rows[] = {
        {"red", "rgb", true, {1, 0, 0}},
        {"red", "hls", true, {0, 0.5f, 1}},
        {"red", "HIS", true, {0, 0.5f, 1}},
        {"red", "hsv", true, {0, 1, 1}},
        {"red", "hic", true, {0, 0.5f, 1}},
        {"  Red  ", "RGB values", true, {1, 0, 0}},
        {"diffuse=red", "rgb", true, {1, 0, 0}},
        {"R=0.25 G=0.5 B=1", "\t rgb", true, {0.25f, 0.5f, 1}},
        {"white", "hls", true, {0, 1, 0}},
        {"red", "hxy", false, {}},
        {"red", "", false, {}},
        {"red", "rg", false, {}},
        {"", "rgb", false, {}},
        {"   ", "rgb", false, {}},
        {"brick", "rgb", false, {}},                       // a texture name
        {"diffuse=red, specular=white", "rgb", false, {}},  // another channel
        {"diffuse color=red", "rgb", false, {}},            // the colour without the texture list
        {"R=2 G=0 B=0", "rgb", false, {}},                  // not a colour: a texture name
    };
    for (const auto &r : rows) {
        Triple out{-7, -7, -7};
        const int32_t answer = TC_Compute_Color(r.color, r.space, out.data());
        const std::string what = std::string("\"") + r.color + "\" in \"" + r.space + "\"";
        EXPECT_EQ(answer, r.ok ? -1 : 0) << what;
        if (r.ok)
            expect_near(out, r.values, what);
    }
}

TEST_F(ColorComputationsTest, DefinedColorNamesAreFound)
{
    TC_Define_Color_Name("signal", "signals", "signalish", "R=0 G=0.5 B=1");
    Triple out{};
    ASSERT_EQ(TC_Compute_Color("signal", "rgb", out.data()), -1);
    expect_near(out, {0, 0.5f, 1}, "a defined name");
}

TEST_F(ColorComputationsTest, ConversionsBetweenSpaces)
{
    const struct {
        const char *from;
        Triple in;
        const char *to;
        bool ok;
        Triple out;
    } rows[] = {
        // Ranges of "hls": S at most 2 L up to L = 0.5, 2 - 2 L above.
        {"hls", {0, 0.25f, 0.6f}, "hls", false, {}},
        {"hls", {0, 0.25f, 0.5f}, "hls", true, {0, 0.25f, 0.5f}},
        {"hls", {0, 0.75f, 0.5f}, "hls", true, {0, 0.75f, 0.5f}},
        {"hls", {0, 0.75f, 0.51f}, "hls", false, {}},
        {"hls", {0, 1.5f, 0}, "hls", false, {}},
        {"hls", {0, 0.5f, -0.1f}, "hls", false, {}},
        // Hues: whole turns taken off, a magnitude beyond 100000 refused.
        {"hls", {720, 0.5f, 1}, "hls", true, {0, 0.5f, 1}},
        {"hls", {-30, 0.5f, 1}, "hls", true, {330, 0.5f, 1}},
        {"his", {400, 0.5f, 1}, "hls", true, {40, 0.5f, 1}},
        {"hls", {200000, 0.5f, 1}, "hls", false, {}},
        {"hls", {-200000, 0.5f, 1}, "hls", false, {}},
        {"hls", {inf, 0.5f, 1}, "hls", false, {}},
        // "hsv": L = v - s / 2, S = s; s at most v.
        {"hsv", {120, 0.5f, 1}, "hls", true, {120, 0.75f, 0.5f}},
        {"hsv", {120, 0.6f, 0.5f}, "hls", false, {}},
        {"hls", {200, 0.3f, 0.4f}, "hsv", true, {200, 0.4f, 0.5f}},
        // "hic": L = i, S = 2 i c up to i = 0.5, c (2 - 2 i) above.
        {"hic", {0, 0.25f, 0.5f}, "hls", true, {0, 0.25f, 0.25f}},
        {"hic", {0, 0.75f, 0.5f}, "hls", true, {0, 0.75f, 0.25f}},
        {"hls", {0, 0.25f, 0.25f}, "hic", true, {0, 0.25f, 0.5f}},
        {"hls", {0, 0.0005f, 0.0005f}, "hic", true, {0, 0.0005f, 0}},
        {"hic", {0, 0.5f, 1.5f}, "hls", false, {}},
        // "rgb": each in 0 .. 1; "rgb" to "rgb" copies.
        {"rgb", {0.2f, 0.4f, 0.6f}, "RGB", true, {0.2f, 0.4f, 0.6f}},
        {"rgb", {1, 0, 0}, "hls", true, {0, 0.5f, 1}},
        {"hls", {0, 0.5f, 1}, "rgb", true, {1, 0, 0}},
        {"rgb", {1.5f, 0, 0}, "rgb", false, {}},
        {"rgb", {0, -inf, 0}, "hls", false, {}},
        // Words.
        {"rgb", {1, 0, 0}, "hxy", false, {}},
        {"xyz", {1, 0, 0}, "rgb", false, {}},
        {"  \t", {1, 0, 0}, "rgb", false, {}},
        {"rgb", {1, 0, 0}, "", false, {}},
        {" \tRGB", {0, 1, 0}, "rgbish", true, {0, 1, 0}},
    };
    for (const auto &r : rows) {
        Triple out{-7, -7, -7};
        const int32_t answer = TC_Compute_Color_By_Value(r.from, r.in.data(), r.to, out.data());
        const std::string what = std::string(r.from) + " (" + std::to_string(r.in[0]) + ", " +
                                 std::to_string(r.in[1]) + ", " + std::to_string(r.in[2]) + ") to " + r.to;
        EXPECT_EQ(answer, r.ok ? -1 : 0) << what;
        if (r.ok)
            expect_near(out, r.out, what, 1e-4f);
    }
}

TEST_F(ColorComputationsTest, RgbToRgbCopiesTheBits)
{
    const Triple in{0.1f, 1.0f / 3.0f, 0.7f};
    Triple out{};
    ASSERT_EQ(TC_Compute_Color_By_Value("rgb", in.data(), "RGB", out.data()), -1);
    EXPECT_EQ(out, in);
}

TEST_F(ColorComputationsTest, RoundTripsThroughTheModel)
{
    for (const char *space : {"hls", "hsv", "hic"})
        for (const Triple rgb : {Triple{0.9f, 0.3f, 0.1f}, Triple{0.2f, 0.6f, 0.55f}, Triple{0.4f, 0.4f, 0.8f}}) {
            Triple there{}, back{};
            ASSERT_EQ(TC_Compute_Color_By_Value("rgb", rgb.data(), space, there.data()), -1) << space;
            ASSERT_EQ(TC_Compute_Color_By_Value(space, there.data(), "rgb", back.data()), -1) << space;
            expect_near(back, rgb, std::string("through ") + space, 1e-5f);
        }
}

TEST_F(ColorComputationsTest, NaNInputsAnswerFalse)
{
    // Every range is written as "below or above gives false", which a NaN
    // passes: it must be refused on its own.
    for (const char *space : {"rgb", "hls", "hsv", "hic"})
        for (int position = 0; position < 3; ++position) {
            Triple in{0, 0.5f, 0.5f};
            if (std::string(space) == "rgb")
                in = {0.5f, 0.5f, 0.5f};
            in[static_cast<size_t>(position)] = nan;
            Triple out{-7, -7, -7};
            EXPECT_EQ(TC_Compute_Color_By_Value(space, in.data(), "rgb", out.data()), 0)
                << space << " with NaN at " << position;
            EXPECT_EQ(TC_Compute_Color_By_Value(space, in.data(), space, out.data()), 0)
                << space << " with NaN at " << position << " to itself";
        }
}

} // namespace
