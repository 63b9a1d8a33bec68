// Playing a named animation through the animation tab's hook: a new
// behaviour manager with the animation, loop type and speed given to the
// view, and the explode animation marked not played. Restyling comments
// through the comment-appearance hook: only the current review's.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "graphics/manager/EColor.h"
#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/animation.h"
#include "platform/nevraview/review_info.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/addin/redline_hooks.h"
#include "redline/sections/animation_commands.h"
#include "tolvar.h"
#include "tests/redline/addin/addin_fixture.h"

namespace {

class PlayAnimationTest : public addin_test::ReviewSceneTest {};

TEST_F(PlayAnimationTest, HandsANewManagerToTheView)
{
    ASSERT_NE(Hooks().runPlayAnimation, nullptr);
    // Without animations the view only stops what it plays.
    view->SetAnimationMgr(nullptr);
    const int stops = view->BehaviorStopCount();
    Hooks().runPlayAnimation(document, EString("spin"), 1, 0.25f, 2);
    EXPECT_EQ(view->BehaviorStopCount(), stops + 1);
    EXPECT_EQ(view->GetAnimationBhvrManager(), nullptr);

    auto animations = std::make_unique<NevraAnimationMgr>();
    NevraConfigAnimationMgr *config = animations->MakeConfigAnimationMgr(view->GetCurrentConfigKey(0));
    config->AddAnimation(new NevraAnimation(EString("lift")));
    config->AddAnimation(new NevraAnimation(EString("spin")));
    NevraAnimation *explode = config->MakeExplodeAnimation();
    ASSERT_NE(explode, nullptr);
    explode->SetExplodePlayed(true);
    view->SetAnimationMgr(std::move(animations));

    Hooks().runPlayAnimation(document, EString("spin"), 1, 0.25f, 2);
    EXPECT_EQ(view->BehaviorStopCount(), stops + 2);
    NevraBehaviorManager *manager = view->GetAnimationBhvrManager();
    ASSERT_NE(manager, nullptr);
    ASSERT_NE(manager->GetAnimation(), nullptr);
    EXPECT_EQ(manager->GetAnimation()->GetName().Compare(EString("spin")), 0);
    EXPECT_EQ(manager->GetLoopType(), 1);
    EXPECT_FLOAT_EQ(manager->GetPlaybackSpeed(), 2.0f);
    EXPECT_FALSE(manager->IsReverse());
    EXPECT_FALSE(explode->GetExplodePlayed());

    // Another play replaces the manager.
    ECmdPlayAnimation command(document, EString("lift"), 0, 0, 3);
    command.Execute();
    ASSERT_NE(view->GetAnimationBhvrManager(), nullptr);
    EXPECT_NE(view->GetAnimationBhvrManager(), manager);
    EXPECT_EQ(view->GetAnimationBhvrManager()->GetAnimation()->GetName().Compare(EString("lift")), 0);
    EXPECT_FLOAT_EQ(view->GetAnimationBhvrManager()->GetPlaybackSpeed(), 3.0f);

    // No document: nothing.
    ECmdPlayAnimation none(nullptr, EString("spin"), 0, 0, 1);
    none.Execute();
    EXPECT_EQ(view->BehaviorStopCount(), stops + 3);
}

class ApplyCommentInfoTest : public addin_test::ReviewSceneTest {
protected:
    /* The comment's net face colour as 0..255 red, green, blue. */
    std::vector<int> FaceColor(TC_Key comment)
    {
        EColor c;
        if (!TolvarUtils::GetFaceColor(comment, c))
            return {};
        return {int(c.GetRedProp() * 255 + 0.5f), int(c.GetGreenProp() * 255 + 0.5f),
                int(c.GetBlueProp() * 255 + 0.5f)};
    }
};

TEST_F(ApplyCommentInfoTest, RestylesOnlyTheCurrentReviewsComments)
{
    ASSERT_NE(Hooks().runApplyCommentInfo, nullptr);
    MakeReview("review1", "Ann");
    MakeReview("review2", "Bob");
    const TC_Key ours = MakeComment("comment1", 1);
    const TC_Key theirs = MakeComment("comment2", 2);
    const TC_Key ours2 = MakeComment("comment3", 1);
    const std::vector<int> before = FaceColor(theirs);

    ECommentInfo info;
    info.color = 0x00FF8000; // blue 255, green 128, red 0
    info.lineWeight = 3;
    info.fontName = EString("Sans");
    info.fontSize = 0.01f;
    Hooks().runApplyCommentInfo(&info, document, -1);
    EXPECT_EQ(FaceColor(ours), (std::vector<int>{0, 128, 255}));
    EXPECT_EQ(FaceColor(ours2), (std::vector<int>{0, 128, 255}));
    EXPECT_EQ(FaceColor(theirs), before);
    EXPECT_TRUE(document->GetModel()->GetModified(0));
    EXPECT_TRUE(document->GetModel()->GetModified(1));

    // One comment alone; another review's comment named alone stays too.
    info.color = 0x000000FF;
    Hooks().runApplyCommentInfo(&info, document, ours2);
    Hooks().runApplyCommentInfo(&info, document, theirs);
    EXPECT_EQ(FaceColor(ours2), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(FaceColor(ours), (std::vector<int>{0, 128, 255}));
    EXPECT_EQ(FaceColor(theirs), before);

    // Without an appearance or a document: nothing.
    Hooks().runApplyCommentInfo(nullptr, document, -1);
    Hooks().runApplyCommentInfo(&info, nullptr, -1);
    EXPECT_EQ(FaceColor(ours), (std::vector<int>{0, 128, 255}));
}

/* A comment's look: line weight, packed colour, font face, effects, size. */
struct Look {
    int weight;
    uint32_t color;
    std::string font;
    int effects;
    float size;
};

/* The comment's own look as the scene holds it: its line weight, its face
 * colour packed (red in the low byte), and from its text font (as in
 * "name='courier-GDI-VECTOR-ITALIC', size=0.004 oru, ...") the face, the
 * effects (1 bold, 2 italic) and the size. */
Look look_of(TC_Key comment)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    Look look{0, 0, "", 0, 0.0f};
    EColor c;
    if (TolvarUtils::GetFaceColor(comment, c))
        look.color = uint32_t(c.GetRedProp() * 255 + 0.5f) | (uint32_t(c.GetGreenProp() * 255 + 0.5f) << 8) |
                     (uint32_t(c.GetBlueProp() * 255 + 0.5f) << 16);
    manager->TC_Open_Segment_By_Key(comment);
    float weight = 0;
    manager->TC_Show_Line_Weight(&weight);
    look.weight = int(weight);
    EString font;
    if (manager->TC_Show_Existence("text font"))
        manager->TC_Show_Text_Font(font);
    manager->TC_Close_Segment();
    std::string const text = font.GetAsUTF8();
    size_t const name = text.find("name=");
    if (name != std::string::npos) {
        // The core writes a name back between quotes of its own.
        size_t const from = text.find_first_not_of("'\"` (", name + 5);
        size_t const to = text.find_first_of("'\"`,)", from);
        std::string face = text.substr(from, to - from);
        std::string upper = face;
        for (char &ch : upper)
            ch = char(std::toupper(static_cast<unsigned char>(ch)));
        look.effects = (upper.find("-BOLD") != std::string::npos ? 1 : 0) |
                       (upper.find("-ITALIC") != std::string::npos ? 2 : 0);
        look.font = face.substr(0, upper.find("-GDI"));
    }
    size_t const size = text.find("size=");
    if (size != std::string::npos)
        look.size = std::strtof(text.c_str() + size + 5, nullptr);
    return look;
}

/* The look applied whole, as a new comment's is. */
void draw_with(RedlineHooks const &hooks, EDocument *document, TC_Key comment, Look const &look)
{
    ECommentInfo info;
    info.lineWeight = look.weight;
    info.color = look.color;
    info.fontName = EString(look.font.c_str());
    info.fontEffects = look.effects;
    info.fontSize = look.size;
    hooks.runApplyCommentInfo(&info, document, comment);
}

void expect_look(Look const &got, Look const &want, std::string const &why)
{
    EXPECT_EQ(got.weight, want.weight) << why;
    EXPECT_EQ(got.color, want.color) << why;
    EXPECT_EQ(got.font, want.font) << why;
    EXPECT_EQ(got.effects, want.effects) << why;
    EXPECT_FLOAT_EQ(got.size, want.size) << why;
}

/* Each setting of the properties dialog set alone, several together, all
 * and none: a comment takes exactly the settings named as changed and
 * keeps the rest of its look, its font's other parts included. */
TEST_F(ApplyCommentInfoTest, SetsOnlyTheSettingsNamedAsChanged)
{
    ASSERT_NE(Hooks().runApplyCommentInfo, nullptr);
    MakeReview("review1", "Ann");
    // The look the comment has: weight 2, blue, italic courier of 4 mm.
    Look const old{2, 0x00FF0000, "courier", 2, 0.004f};
    // What the dialog gives: weight 7, green, bold arial of 5 mm.
    ECommentInfo given;
    given.lineWeight = 7;
    given.color = 0x0000FF00;
    given.fontName = EString("arial");
    given.fontEffects = 1;
    given.fontSize = 0.005f;
    using S = ECommentInfo;
    struct Case {
        char const *name;
        unsigned changed;
        Look want;
    };
    Case const cases[] = {
        {"nothing", 0, old},
        {"line weight", S::kLineWeightSetting, {7, old.color, old.font, old.effects, old.size}},
        {"colour", S::kColorSetting, {old.weight, 0x0000FF00, old.font, old.effects, old.size}},
        {"font", S::kFontNameSetting, {old.weight, old.color, "arial", old.effects, old.size}},
        {"text height", S::kFontSizeSetting, {old.weight, old.color, old.font, old.effects, 0.005f}},
        {"bold", S::kBoldSetting, {old.weight, old.color, old.font, 3, old.size}},
        {"italic", S::kItalicSetting, {old.weight, old.color, old.font, 0, old.size}},
        {"bold and italic", S::kBoldSetting | S::kItalicSetting, {old.weight, old.color, old.font, 1, old.size}},
        {"font and text height", S::kFontNameSetting | S::kFontSizeSetting,
         {old.weight, old.color, "arial", old.effects, 0.005f}},
        {"colour, font, height and bold",
         S::kColorSetting | S::kFontNameSetting | S::kFontSizeSetting | S::kBoldSetting,
         {old.weight, 0x0000FF00, "arial", 3, 0.005f}},
        {"all", S::kAllSettings, {7, 0x0000FF00, "arial", 1, 0.005f}},
    };
    int number = 0;
    for (Case const &c : cases) {
        std::string const name = "comment" + std::to_string(++number);
        TC_Key const comment = MakeComment(name.c_str(), 1);
        draw_with(Hooks(), document, comment, old);
        expect_look(look_of(comment), old, std::string("as drawn, for ") + c.name);
        document->GetModel()->SetModified(0, false);
        given.changed = c.changed;
        Hooks().runApplyCommentInfo(&given, document, comment);
        expect_look(look_of(comment), c.want, c.name);
        EXPECT_EQ(document->GetModel()->GetModified(0), c.changed != 0) << c.name;
    }
}

/* A comment made where the review sets no font has a font without a name
 * and a height of 0: a height or an effect set alone sticks all the same,
 * and the comment's text keeps the face it is drawn with, the markup's
 * own "Arial" where nothing above names one (never a font without a name,
 * which draws with the thin stroked face). */
TEST_F(ApplyCommentInfoTest, AHeightOrAnEffectAloneSticksOnACommentWithoutAFontName)
{
    MakeReview("review1", "Ann");
    using S = ECommentInfo;
    struct Case {
        char const *name;
        unsigned changed;
        int effects;
        float size;
    };
    ECommentInfo given;
    given.fontEffects = 3;
    given.fontSize = 0.005f;
    for (Case const &c : {Case{"height", S::kFontSizeSetting, 0, 0.005f}, Case{"bold", S::kBoldSetting, 1, 0.0f},
                          Case{"italic", S::kItalicSetting, 2, 0.0f}}) {
        TC_Key const comment = MakeComment((std::string("comment_") + c.name).c_str(), 1);
        State().styleFontName = EString("");
        State().styleFontSize = 0.0f;
        State().styleFontEffects = 0;
        draw_with(Hooks(), document, comment, Look{1, 0xFF, "", 0, 0.0f});
        given.changed = c.changed;
        Hooks().runApplyCommentInfo(&given, document, comment);
        expect_look(look_of(comment), Look{1, 0xFF, "Arial", c.effects, c.size}, c.name);
    }
}

/* With no comment chosen (-1), every comment of the reviewer's review
 * takes the changed settings and keeps its own others; another
 * reviewer's comments and an OK with nothing changed change nothing. */
TEST_F(ApplyCommentInfoTest, NoCommentChosenChangesOnlyTheChangedSettingsOfEachOfOurComments)
{
    MakeReview("review1", "Ann");
    MakeReview("review2", "Bob");
    TC_Key const first = MakeComment("comment1", 1);
    TC_Key const second = MakeComment("comment2", 1);
    TC_Key const theirs = MakeComment("comment3", 2);
    draw_with(Hooks(), document, first, Look{3, 0x00FF0000, "courier", 2, 0.004f});
    draw_with(Hooks(), document, second, Look{5, 0x0000FFFF, "arial", 0, 0.006f});
    Look const first_look = look_of(first), second_look = look_of(second), their_look = look_of(theirs);

    // A dialog that started from a new comment's defaults and was left as
    // it was: nothing changes, and the document stays unchanged.
    ECommentInfo defaults;
    defaults.changed = 0;
    document->GetModel()->SetModified(0, false);
    Hooks().runApplyCommentInfo(&defaults, document, -1);
    expect_look(look_of(first), first_look, "first, nothing changed");
    expect_look(look_of(second), second_look, "second, nothing changed");
    EXPECT_FALSE(document->GetModel()->GetModified(0));

    // The text height alone: each of ours takes it and keeps the rest.
    ECommentInfo height;
    height.fontSize = 0.005f;
    height.changed = ECommentInfo::kFontSizeSetting;
    Hooks().runApplyCommentInfo(&height, document, -1);
    expect_look(look_of(first), Look{3, 0x00FF0000, "courier", 2, 0.005f}, "first, height");
    expect_look(look_of(second), Look{5, 0x0000FFFF, "arial", 0, 0.005f}, "second, height");
    expect_look(look_of(theirs), their_look, "another reviewer's");
}
} // namespace
