// Colour expressions: tokens, the base, modifiers and hyphen mixes, and the
// colour model's conversion to RGB.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "attributes/color_expressions.h"
#include "attributes/textures.h"
#include "database/name_utils.h"
#include "database/segments.h"
#include "runtime/world.h"
#include "tolvar.h"

namespace {

// Evaluates expressions directly, with no segment open. Each value that a test fills through
// evaluate() has to be handed to release_color_value afterwards.
class ColorExpressionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TC_Reset_System();
        enter_routine("Color_Expression_Test");
    }
    void TearDown() override { TC_Reset_System(); }

    /* Evaluates `text`; answers true when every token was consumed. */
    static bool evaluate(const std::string &text, tt_color_value *value, const tt_texture_context *context = nullptr)
    {
        // The tokenizer returns the last token of a chain linked backwards, or null for text it
        // cannot split. The evaluator also needs the first one, so the chain is walked back to its
        // start.
        tt_color_token *last = tokenize_color_expression(text.data(), static_cast<int32_t>(text.size()));
        if (!last)
            return false;
        tt_color_token *first = last;
        while (first->previous)
            first = first->previous;
        // The evaluator returns the token at which it stopped, or null when it used them all. The
        // tokens are freed before the return, so `stop` may only be compared with null, not
        // followed.
        tt_color_token *stop = evaluate_color_expression(first, last, context, value);
        free_color_tokens(last);
        return stop == nullptr;
    }

    static std::string name(const tt_color_value &v)
    {
        return v.name.length ? std::string(v.name.text, static_cast<size_t>(v.name.length)) : std::string();
    }
};

void expect_triple(const float *got, float a, float b, float c, float tolerance = 1e-5f)
{
    EXPECT_NEAR(got[0], a, tolerance);
    EXPECT_NEAR(got[1], b, tolerance);
    EXPECT_NEAR(got[2], c, tolerance);
}

TEST_F(ColorExpressionTest, RedIsHueZeroHalfLightFullChromaWithItsName)
{
    tt_color_value v{};
    ASSERT_TRUE(evaluate("red", &v));
    EXPECT_EQ(v.contents, VALUE_COLOR);
    // The triple is hue in degrees, lightness and chroma, not RGB. That is why it goes through
    // hls_to_rgb before the check against 1, 0, 0.
    expect_triple(v.color, 0.0f, 0.5f, 1.0f);
    EXPECT_EQ(name(v), "red");
    float rgb[3];
    hls_to_rgb(rgb, v.color);
    expect_triple(rgb, 1.0f, 0.0f, 0.0f);
    release_color_value(&v);
}

TEST_F(ColorExpressionTest, NumericFormsOfOneColourAgree)
{
    tt_color_value a{}, b{};
    ASSERT_TRUE(evaluate("r=1 g=0 b=0", &a));
    ASSERT_TRUE(evaluate("h=0 l=0.5 s=1", &b));
    EXPECT_EQ(a.contents, VALUE_COLOR);
    EXPECT_EQ(b.contents, VALUE_COLOR);
    // Both spellings end as the same triple, 0, 0.5, 1. Neither uses a colour name, so the value's
    // name stays empty.
    expect_triple(a.color, b.color[0], b.color[1], b.color[2]);
    EXPECT_EQ(a.name.length, 0);
    release_color_value(&a);
    release_color_value(&b);
}

TEST_F(ColorExpressionTest, TextThatIsNoColourNamesATexture)
{
    // Text that fails as a colour is kept whole as the name of a placeholder texture. "r=2" is out
    // of range, and 0.6 is more than lightness 0.25 allows, as twice that is 0.5. "red gloss=5"
    // has the gloss behind the colour, where it does not join it.
    struct Case {
        const char *text;
    } cases[] = {{"h=0 l=0.25 s=0.6"}, {"red gloss=5"}, {"r=2 g=0 b=0"}, {"brick"}, {"gloss=0"}, {"index=200"}};
    for (const Case &c : cases) {
        tt_color_value v{};
        ASSERT_TRUE(evaluate(c.text, &v)) << c.text;
        EXPECT_EQ(v.contents, VALUE_TEXTURE) << c.text;
        ASSERT_NE(v.texture, nullptr) << c.text;
        EXPECT_TRUE(v.texture->options & TEXTURE_PLACEHOLDER) << c.text;
        EXPECT_EQ(std::string(v.texture->name.text, static_cast<size_t>(v.texture->name.length)), c.text);
        EXPECT_EQ(name(v), c.text);
        release_color_value(&v);
    }
}

TEST_F(ColorExpressionTest, GlossInFrontOfAColourJoinsIt)
{
    tt_color_value v{};
    ASSERT_TRUE(evaluate("gloss=5 red", &v));
    // The contents are a set of bits, so one value can carry a colour and a gloss together.
    EXPECT_EQ(v.contents, VALUE_COLOR | VALUE_GLOSS);
    EXPECT_FLOAT_EQ(v.gloss, 5.0f);
    expect_triple(v.color, 0.0f, 0.5f, 1.0f);
    EXPECT_EQ(v.texture, nullptr);
    release_color_value(&v);
}

TEST_F(ColorExpressionTest, UnknownWordInFrontIsDroppedWithoutContext)
{
    tt_color_value v{};
    // Without a texture context "foo" cannot be looked up, and as a colour follows it, the word is
    // skipped and no placeholder is made.
    ASSERT_TRUE(evaluate("foo red", &v));
    EXPECT_EQ(v.contents, VALUE_COLOR);
    EXPECT_EQ(v.texture, nullptr);
    expect_triple(v.color, 0.0f, 0.5f, 1.0f);
    release_color_value(&v);
}

TEST_F(ColorExpressionTest, ModifiersAndHyphensMixInTheModel)
{
    // light = white (lightness 1, no saturation of its own): red keeps its
    // hue and saturation 1; lightness moves 0.35 of the way to 1.
    const float light_l = 0.5f + 0.35f * 0.5f;
    // blue has hue 240; red lies 120 degrees further round the short way.
    struct Case {
        // The weight of the left-hand colour is 0.35 for "light" and "-er", 0.2 for "-ish" and 0.5
        // for a plain hyphen. From blue at 240 towards red at 360 this gives 264 for "-ish", 282
        // for "-er" and 300 for the hyphen. For "light red" the lightness is 0.675, and full
        // saturation there allows a chroma of 2 - 2 * 0.675 = 0.65.
        const char *text;
        float h, l, c;
    } cases[] = {
        {"light red", 0.0f, light_l, 1.0f * (2.0f - 2.0f * light_l)},
        {"reddish blue", 240.0f + 0.2f * 120.0f, 0.5f, 1.0f},
        {"red-ish blue", 240.0f + 0.2f * 120.0f, 0.5f, 1.0f},
        {"red-blue", 300.0f, 0.5f, 1.0f},
        {"red-er blue", 240.0f + 0.35f * 120.0f, 0.5f, 1.0f},
    };
    for (const Case &c : cases) {
        tt_color_value v{};
        ASSERT_TRUE(evaluate(c.text, &v)) << c.text;
        EXPECT_EQ(v.contents, VALUE_COLOR) << c.text;
        expect_triple(v.color, c.h, c.l, c.c, 1e-4f);
        EXPECT_EQ(v.name.length, 0) << c.text;  // a mix drops the name
        release_color_value(&v);
    }
}

TEST_F(ColorExpressionTest, ThreeWayHyphenMixesTheRightmostWithTheMixOfTheOthers)
{
    tt_color_value mixed{}, green{};
    ASSERT_TRUE(evaluate("red-blue-green", &mixed));
    ASSERT_TRUE(evaluate("green", &green));
    const float red_blue[3] = {300.0f, 0.5f, 1.0f};
    // The second argument is changed in place, so green.color becomes the expected result. Green
    // at 120 and the red-blue mix at 300 lie exactly opposite, so neither way round is shorter;
    // calling the same function keeps the test from depending on which one is taken.
    mix_hls(0.5f, green.color, red_blue);
    expect_triple(mixed.color, green.color[0], green.color[1], green.color[2], 1e-4f);
    release_color_value(&mixed);
    release_color_value(&green);
}

TEST_F(ColorExpressionTest, MixingWithGreyKeepsTheHue)
{
    float a[3] = {123.0f, 0.4f, 0.5f};
    const float grey[3] = {300.0f, 0.7f, 0.0f};
    // Grey has a chroma of 0, so the 300 in its hue field means nothing and must not pull the
    // result away from 123.
    mix_hls(0.35f, a, grey);
    EXPECT_FLOAT_EQ(a[0], 123.0f);
}

TEST_F(ColorExpressionTest, MalformedExpressionsFailOrStopEarly)
{
    // A hyphen needs a colour on both sides, so a leading one, a doubled one and one after a gloss
    // all fail. The value starts zeroed, which lets it be released even when evaluation gave up
    // early.
    for (const char *text : {"-red", "gloss=5-red", "red--blue"}) {
        tt_color_value v{};
        EXPECT_FALSE(evaluate(text, &v)) << text;
        release_color_value(&v);
    }
    tt_color_value v{};
    EXPECT_FALSE(evaluate("=red", &v));  // the "=" in front is not consumed
    release_color_value(&v);
    // Two quoted strings with nothing between them are refused by the tokenizer itself, so there
    // is no chain to free.
    const std::string doubled = "\"a\"\"b\"";
    EXPECT_EQ(tokenize_color_expression(doubled.data(), static_cast<int32_t>(doubled.size())), nullptr);
}

TEST_F(ColorExpressionTest, TokensHashWithSingleBlanks)
{
    const std::string text = "dark   blue";
    tt_color_token *last = tokenize_color_expression(text.data(), static_cast<int32_t>(text.size()));
    ASSERT_NE(last, nullptr);
    ASSERT_NE(last->previous, nullptr);
    EXPECT_EQ(last->previous->followed_by_blank, -1);
    // A hash is the plain sum of the characters, so the hash of a run of words is the sum of their
    // hashes plus 32 for each blank between them. The three blanks in the text count as one, which
    // makes the run equal to "dark blue".
    const int32_t run = last->previous->hash + last->hash + 32;
    int32_t single = 0;
    for (char ch : std::string("dark blue"))
        single += static_cast<int8_t>(ch);
    EXPECT_EQ(run, single);
    free_color_tokens(last);
}

TEST_F(ColorExpressionTest, HlsToRgbInvertsRgbToHls)
{
    // The fixed seed gives the same 2000 colours on every run, so a failure can be repeated. The
    // tolerance is wider than elsewhere because rounding adds up over two conversions.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int i = 0; i < 2000; ++i) {
        const float rgb[3] = {unit(random), unit(random), unit(random)};
        float hls[3], back[3];
        rgb_to_hls(rgb, hls);
        hls_to_rgb(back, hls);
        expect_triple(back, rgb[0], rgb[1], rgb[2], 2e-4f);
    }
    float out[3];
    // A hue this far out is not wrapped round: 200000 less 555 full turns is 200, a blue with some
    // green in it, but the result expected is magenta, the colour of hue 300.
    const float wild[3] = {200000.0f, 0.5f, 1.0f};
    hls_to_rgb(out, wild);
    expect_triple(out, 1.0f, 0.0f, 1.0f);
}

TEST_F(ColorExpressionTest, ColourSpacesCheckTheirRanges)
{
    float rgb[3];
    EXPECT_TRUE(color_space_to_rgb("RGB", 1, 0, 0, rgb));
    // The limit itself is allowed: with lightness 0.5 the chroma may reach 2 * 0.5 = 1. Names of
    // spaces are matched in either case, and the refused calls include an unknown space.
    EXPECT_TRUE(color_space_to_rgb("hls", 0, 0.5f, 1, rgb));
    expect_triple(rgb, 1, 0, 0);
    EXPECT_TRUE(color_space_to_rgb("HSV", 0, 1, 1, rgb));
    expect_triple(rgb, 1, 0, 0);
    EXPECT_FALSE(color_space_to_rgb("hsv", 0, 0.8f, 0.5f, rgb));  // s above v
    EXPECT_FALSE(color_space_to_rgb("hls", 0, 0.25f, 0.6f, rgb)); // chroma above 2 l
    EXPECT_FALSE(color_space_to_rgb("rgb", 1.5f, 0, 0, rgb));
    EXPECT_FALSE(color_space_to_rgb("cmy", 0, 0, 0, rgb));
}

TEST_F(ColorExpressionTest, ATextureOfTheContextIsFoundAsTheBase)
{
    TC_Define_Texture("wood", "source=oak");
    tt_texture_context context{};
    // No segment is open in this fixture, so the definition is looked for on the root. With this
    // context "wood" resolves as a defined name, while "brick" above had none and became a
    // placeholder.
    collect_texture_context(root_segment(true), &context);
    ASSERT_EQ(context.count, 1);
    tt_color_value v{};
    ASSERT_TRUE(evaluate("wood", &v, &context));
    EXPECT_EQ(v.contents, VALUE_TEXTURE);
    ASSERT_NE(v.texture, nullptr);
    EXPECT_EQ(name(v), "wood");
    release_color_value(&v);
    free_texture_context(&context);
}

} // namespace
