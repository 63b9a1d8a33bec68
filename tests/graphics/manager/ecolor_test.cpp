/*
 * ecolor_test.cpp - EColor clamping, proportions, packed layouts and the
 * grey level.
 */
#include "graphics/manager/EColor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Expected components are held as plain ints in the order red, green, blue, alpha, so a brace list
// such as {255, 0, 255, 255} states the stored result after any clamping.
struct Rgba {
    int r, g, b, a;
};

// Reads the four components back through the integer getters. The checks do not stop at the first
// mismatch, so one call can report several wrong components. A failure names a line in this
// helper, which is why the looping tests set a trace first.
void expect_rgba(EColor const &c, Rgba want)
{
    EXPECT_EQ(c.GetRed(), want.r);
    EXPECT_EQ(c.GetGreen(), want.g);
    EXPECT_EQ(c.GetBlue(), want.b);
    EXPECT_EQ(c.GetAlpha(), want.a);
}

TEST(EColorConstruct, Constructors)
{
    // The argument types pick the overload: int literals are components from 0 to 255, float
    // literals are proportions from 0 to 1. Proportions are cut off, not rounded, so 0.5f gives
    // 127 (from 127.5) and 0.999f gives 254 (from 254.745). An f suffix lost from every argument
    // of a row would test the other constructor.
    struct Case {
        const char *name;
        EColor color;
        Rgba want;
    } cases[] = {
        {"default is transparent black", EColor(), {0, 0, 0, 0}},
        {"three ints are opaque", EColor(0, 0, 0), {0, 0, 0, 255}},
        {"four ints", EColor(1, 2, 3, 4), {1, 2, 3, 4}},
        {"ints clamp", EColor(300, -5, 256, 255), {255, 0, 255, 255}},
        {"three proportions are opaque", EColor(1.0f, 0.5f, 0.0f), {255, 127, 0, 255}},
        {"four proportions", EColor(0.999f, 2.0f, -0.5f, 0.2f), {254, 255, 0, 51}},
        {"packed colorref", EColor(0x12FF8040u, EColor::ColorRefFormat), {0x40, 0x80, 0xFF, 255}},
        {"packed win32", EColor(0x80102030u, EColor::Win32BitFormat), {0x10, 0x20, 0x30, 0x80}},
        {"packed opengl", EColor(0x80102030u, EColor::OpenGLFormat), {0x30, 0x20, 0x10, 0x80}},
        {"packed unknown format", EColor(0xFFFFFFFFu, static_cast<EColor::EColorDataFormat>(3)), {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expect_rgba(c.color, c.want);
    }
}

TEST(EColorComponents, SettersClamp)
{
    // One input goes through all four setters, so each channel must clamp alike. The extremes of
    // int are included because they must end at 0 and 255 without wrapping.
    struct Case {
        int in, stored;
    } cases[] = {{300, 255}, {256, 255}, {255, 255}, {128, 128}, {0, 0}, {-5, 0},
                 {std::numeric_limits<int>::min(), 0}, {std::numeric_limits<int>::max(), 255}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        EColor col;
        col.SetRed(c.in);
        col.SetGreen(c.in);
        col.SetBlue(c.in);
        col.SetAlpha(c.in);
        expect_rgba(col, {c.stored, c.stored, c.stored, c.stored});
    }
}

TEST(EColorComponents, ProportionToComponent)
{
    // Infinities and 1e30f must be limited before the conversion to int, since converting a float
    // that int cannot hold is undefined. NaN fails every ordered comparison, so it needs a path
    // that ends at 0. The input 0.003921569f, about 1/255, must give 1 and not be cut down to 0.
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float in;
        int stored;
    } cases[] = {{0.999f, 254}, {0.5f, 127}, {1.0f, 255}, {0.0f, 0}, {-0.5f, 0}, {2.0f, 255},
                 {1e30f, 255}, {-1e30f, 0}, {inf, 255}, {-inf, 0},
                 {std::numeric_limits<float>::quiet_NaN(), 0}, {0.2f, 51}, {0.003921569f, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        EColor col;
        col.SetRedProp(c.in);
        col.SetGreenProp(c.in);
        col.SetBlueProp(c.in);
        col.SetAlphaProp(c.in);
        expect_rgba(col, {c.stored, c.stored, c.stored, c.stored});
    }
}

TEST(EColorComponents, ComponentToProportion)
{
    // The factor 0.003921569f is 1/255 rounded to a float, so 128 reads back as roughly 0.50196.
    // Zero can be compared exactly; the other values are allowed a few units in the last place.
    EColor c(255, 0, 128, 1);
    EXPECT_FLOAT_EQ(c.GetRedProp(), 1.0f);
    EXPECT_EQ(c.GetGreenProp(), 0.0f);
    EXPECT_FLOAT_EQ(c.GetBlueProp(), 128 * 0.003921569f);
    EXPECT_FLOAT_EQ(c.GetAlphaProp(), 0.003921569f);
}

TEST(EColorComponents, ProportionRoundTripKeepsEveryComponent)
{
    // Because conversion back to a component cuts off the fraction, a proportion that landed
    // slightly below k/255 could return k - 1; running all 256 values shows that none does. Since
    // 255 is odd, k and 255 - k always differ, so a mix-up between neighbouring channels shows as
    // well.
    for (int k = 0; k <= 255; ++k) {
        SCOPED_TRACE(k);
        EColor c(k, 255 - k, k, 255 - k);
        EColor d;
        d.SetRedProp(c.GetRedProp());
        d.SetGreenProp(c.GetGreenProp());
        d.SetBlueProp(c.GetBlueProp());
        d.SetAlphaProp(c.GetAlphaProp());
        expect_rgba(d, {k, 255 - k, k, 255 - k});
        // The constructor taking four proportions must agree with the separate setters for the
        // same values.
        EColor e(c.GetRedProp(), c.GetGreenProp(), c.GetBlueProp(), c.GetAlphaProp());
        expect_rgba(e, {k, 255 - k, k, 255 - k});
    }
}

TEST(EColorComponents, WholeColourSetters)
{
    // Starting from 9 in every component makes a leftover visible: the three-argument setter must
    // replace the alpha of 9 with 255, not keep it.
    EColor c(9, 9, 9, 9);
    c.SetColor(1, 2, 3);
    expect_rgba(c, {1, 2, 3, 255});
    c.SetColor(-1, 256, 7, 8);
    expect_rgba(c, {0, 255, 7, 8});
    // The proportion form also resets alpha when it is left out, here from 8 to 255.
    c.SetColorProp(0.0f, 1.0f, 0.5f);
    expect_rgba(c, {0, 255, 127, 255});
    c.SetColorProp(1.0f, 0.0f, 0.5f, 0.0f);
    expect_rgba(c, {255, 0, 127, 0});
    EColor d;
    d = c;
    expect_rgba(d, {255, 0, 127, 0});
}

/* ---- packed forms ---- */

TEST(EColorPacked, ColorRef)
{
    // The start alpha of 4 must become 255, as this layout carries no alpha. Red sits in the
    // lowest byte, so 0x12FF8040 reads as red 0x40, green 0x80, blue 0xFF. The top byte 0x12 is
    // dropped, and it is written back as zero although alpha is 255.
    EColor c(1, 2, 3, 4);
    c.SetFromColorRef(0x12FF8040u);
    expect_rgba(c, {0x40, 0x80, 0xFF, 255});
    EXPECT_EQ(c.GetAsColorRef(), 0x00FF8040u);
    EXPECT_EQ(c.GetAsPackedInt(EColor::ColorRefFormat), 0x00FF8040u);
}

TEST(EColorPacked, Win32AndOpenGL)
{
    EColor c;
    // Here alpha is the top byte and blue the lowest. The OpenGL form keeps alpha and green in
    // place and swaps red with blue, giving 0x80302010; the colorref form has that same order with
    // the top byte cleared.
    c.SetFromWin32BitFormat(0x80102030u);
    expect_rgba(c, {0x10, 0x20, 0x30, 0x80});
    EXPECT_EQ(c.GetAsOpenGLFormat(), 0x80302010u);
    EXPECT_EQ(c.GetAsWin32BitFormat(), 0x80102030u);
    EXPECT_EQ(c.GetAsPackedInt(EColor::Win32BitFormat), 0x80102030u);
    EXPECT_EQ(c.GetAsPackedInt(EColor::OpenGLFormat), 0x80302010u);
    EXPECT_EQ(c.GetAsColorRef(), 0x00302010u);

    c.SetFromOpenGLFormat(0x11223344u);
    expect_rgba(c, {0x44, 0x33, 0x22, 0x11});
    EXPECT_EQ(c.GetAsWin32BitFormat(), 0x11443322u);
}

TEST(EColorPacked, RoundTripsThroughEveryLayout)
{
    // Words with differing bytes, such as 0x12345678, show a swapped channel that all zeros or all
    // ones would hide.
    const unsigned int words[] = {0x00000000u, 0xFFFFFFFFu, 0x80102030u, 0x7F00FF01u, 0x12345678u};
    const EColor::EColorDataFormat formats[] = {EColor::Win32BitFormat, EColor::OpenGLFormat};
    for (unsigned int w : words) {
        for (auto f : formats) {
            SCOPED_TRACE(::testing::Message() << std::hex << w << " format " << f);
            EColor c(w, f);
            EXPECT_EQ(c.GetAsPackedInt(f), w);
        }
        // This layout is kept out of the loop above because it cannot return the whole word:
        // 0x80102030 comes back as 0x00102030, with alpha forced to 255.
        EColor c(w, EColor::ColorRefFormat);
        EXPECT_EQ(c.GetAsColorRef(), w & 0x00FFFFFFu);
        EXPECT_EQ(c.GetAlpha(), 255);
    }
}

TEST(EColorPacked, UnknownFormat)
{
    EColor c(10, 20, 30, 40);
    // The value 3 matches none of the three layouts. Packing with it yields 0, and setting from it
    // must leave the colour untouched instead of clearing it.
    const auto bad = static_cast<EColor::EColorDataFormat>(3);
    EXPECT_EQ(c.GetAsPackedInt(bad), 0u);
    c.SetFromPackedInt(0xFFFFFFFFu, bad);
    expect_rgba(c, {10, 20, 30, 40});
}

/* ---- grey ---- */

TEST(EColorGrey, GetBWVal)
{
    // The results fit weights near 0.299, 0.587 and 0.114 with the fraction cut off: pure green
    // gives about 149.7 and is stored as 149. The weights must still add up to enough that {1, 1,
    // 1} gives 1, not 0.
    struct Case {
        Rgba c;
        int grey;
    } cases[] = {
        {{255, 255, 255, 255}, 255},
        {{1, 1, 1, 255}, 1},
        {{100, 150, 200, 255}, 140},
        {{0, 0, 255, 255}, 29},
        {{208, 30, 107, 255}, 91}, // 91.99999934: the sum must not round up
        {{0, 0, 0, 0}, 0},
        {{255, 0, 0, 0}, 76},
        {{0, 255, 0, 17}, 149},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.c.r << "," << c.c.g << "," << c.c.b);
        EXPECT_EQ(EColor(c.c.r, c.c.g, c.c.b, c.c.a).GetBWVal(), c.grey);
    }
}

TEST(EColorGrey, AlphaPlaysNoPart)
{
    // Even with alpha 0 the grey level stays 140, so the components are not scaled by alpha first.
    for (int a : {0, 100, 255})
        EXPECT_EQ(EColor(100, 150, 200, a).GetBWVal(), 140);
}

} // namespace
