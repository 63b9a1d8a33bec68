// Showing and hiding comments, markup item display and comment style.
#include "redline/model/comment_display.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "platform/nevraview/event_ids.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/model/comment_texts.h"
#include "redline/model/review_model.h"
#include "tests/redline/model/redline_fixture.h"

namespace {

using redline_test::CommaLocale;
using redline_test::SceneTest;

// Runs the comment display functions on comment segments built by the fixture, then opens each
// segment by key and reads its attributes back. The readers of CommentDisplay give "" when the
// segment has no such attribute, so an untouched comment ("") can be told from a hidden one
// ("off"). MarkupEvents counts the change notices sent while it lives. The refresh tests also
// depend on openCommentKey in the view's review state, which names the one comment to show, or is
// -1 for none; it has to be set before the refresh is called.
std::string text(const EString &s) { return s.GetAsUTF8(); }

/* Counts the events 2002 of the thread's event source. */
class MarkupEvents : public ViewerListener {
public:
    // Subscribes at once, so changes made before the object is built are not counted. The source
    // must outlive this object, whose destructor unsubscribes through the kept pointer.
    explicit MarkupEvents(ViewerEventSource *source) : mSource(source)
    {
        mSource->Subscribe(&nevraview::kEventMarkupChanged, this);
    }
    ~MarkupEvents() { mSource->Unsubscribe(&nevraview::kEventMarkupChanged, this); }
    ViewerListener *Self() override { return this; }
    // Does not look at the event's id, because the one subscription is to kEventMarkupChanged.
    void OnEvent(EAppEvent *event) override
    {
        ++count;
        source = event->GetSource();
    }
    int count = 0;
    // The sender of the latest event; the tests compare its address and do not read through it.
    void *source = nullptr;

private:
    ViewerEventSource *mSource;
};

class CommentDisplay : public SceneTest {
protected:
    // Asks for existence before reading, so that value stays empty for a segment without a
    // visibility. The segment is closed again on both paths, which keeps the open count even.
    std::string Visibility(TC_Key key)
    {
        manager->TC_Open_Segment_By_Key(key);
        EString value;
        if (manager->TC_Show_Existence("visibility"))
            manager->TC_Show_Visibility(value);
        manager->TC_Close_Segment();
        return text(value);
    }
    // The tests search this text for "attribute lock", the mark that a hidden comment carries and
    // a shown one does not.
    std::string RenderingOptions(TC_Key key)
    {
        manager->TC_Open_Segment_By_Key(key);
        EString value;
        if (manager->TC_Show_Existence("rendering options"))
            manager->TC_Show_Rendering_Options(value);
        manager->TC_Close_Segment();
        return text(value);
    }
    std::string TextFont(TC_Key key)
    {
        manager->TC_Open_Segment_By_Key(key);
        EString value;
        if (manager->TC_Show_Existence("text font"))
            manager->TC_Show_Text_Font(value);
        manager->TC_Close_Segment();
        return text(value);
    }
    // The name is looked up relative to the open segment, so the owner has to be opened first.
    bool Exists(TC_Key owner, const char *name)
    {
        manager->TC_Open_Segment_By_Key(owner);
        bool const exists = TolvarUtils::SegmentExists(name);
        manager->TC_Close_Segment();
        return exists;
    }
};

TEST_F(CommentDisplay, HidingOrShowingACommentDeletesItsIcon)
{
    MarkupEvents events(session->context->GetEventSource());
    // Any address serves as the sender; the event has to carry this very pointer to the listener.
    int sender = 0;
    SetMarkupEventSender(&sender);
    TC_Key const comment = MakeComment("Comment1-1", "", {"icon", "line_1"});
    // Taken before the calls and compared at the end, so a segment that either call leaves open,
    // or closes once too often, shows.
    int32_t const open = OpenCount();
    SetCommentShown(view.get(), comment, false, false, false);
    EXPECT_FALSE(Exists(comment, "icon"));
    // The icon alone is deleted; the comment's drawn items stay.
    EXPECT_TRUE(Exists(comment, "line_1"));
    EXPECT_EQ(Visibility(comment), "off");
    EXPECT_NE(RenderingOptions(comment).find("attribute lock"), std::string::npos) << RenderingOptions(comment);
    EXPECT_EQ(events.count, 1);
    EXPECT_EQ(events.source, &sender);

    // Making the same name again adds an icon to the existing segment, as the next check through
    // the old key proves. Showing then has an icon of its own to delete.
    MakeComment("Comment1-1", "", {"icon"});
    ASSERT_TRUE(Exists(comment, "icon"));
    SetCommentShown(view.get(), comment, true, true, true);
    EXPECT_FALSE(Exists(comment, "icon"));
    // Showing has to lift the lock that hiding set, as well as change the visibility.
    EXPECT_EQ(RenderingOptions(comment).find("attribute lock"), std::string::npos) << RenderingOptions(comment);
    EXPECT_EQ(OneVisibility(comment, "edges"), "on") << Visibility(comment);
    EXPECT_EQ(OneVisibility(comment, "lines"), "on") << Visibility(comment);
    EXPECT_EQ(OneVisibility(comment, "faces"), "off") << Visibility(comment);
    EXPECT_TRUE(IsCommentSeenByMe(view.get(), comment));
    EXPECT_EQ(OpenCount(), open);
    // sender is a local variable, so its address is withdrawn before the test returns; a later
    // event would carry a dangling pointer.
    SetMarkupEventSender(nullptr);
}

TEST_F(CommentDisplay, HidingTheOthersSparesCommentsWithIconsUnlessAllAreHidden)
{
    TC_Key const kept = MakeComment("Comment1-1");
    TC_Key const iconic = MakeComment("Comment1-2", "", {"icon"});
    TC_Key const plain = MakeComment("Comment1-3");
    MarkupEvents events(session->context->GetEventSource());
    // With -1 no comment is named as the one to keep, so Comment1-1 is hidden as well.
    EXPECT_TRUE(HideOtherComments(view.get(), -1, false));
    EXPECT_EQ(Visibility(kept), "off");
    EXPECT_EQ(Visibility(plain), "off");
    // Empty and not "on": a spared comment is left without a visibility of its own.
    EXPECT_EQ(Visibility(iconic), "");
    EXPECT_TRUE(Exists(iconic, "icon"));
    // Two comments hidden: the markup's listeners hear of it once.
    EXPECT_EQ(events.count, 1);

    EXPECT_TRUE(HideOtherComments(view.get(), -1, true));
    EXPECT_EQ(Visibility(iconic), "off");
    EXPECT_FALSE(Exists(iconic, "icon"));
    // The comment with the icon was the one still to be hidden, and hiding it adds a single event
    // to the first.
    EXPECT_EQ(events.count, 2);

    // Shown again first, so that the next call has a visible comment to spare by its key.
    SetCommentShown(view.get(), kept, true, false, false);
    EXPECT_TRUE(HideOtherComments(view.get(), kept, false));
    EXPECT_NE(Visibility(kept), "off");
    // Nothing left to hide but the kept one.
    MakeComment("Comment1-4", "", {"icon"});
    EDynList all;
    NevraCommentHelper::GetAllComments(view.get(), all, false);
    // Hiding changes attributes and icons but deletes no comment, so all four are still listed.
    EXPECT_EQ(all.Count(), 4);
}

TEST_F(CommentDisplay, InADrawingTheContainersCommentsShow)
{
    manager->TC_Open_Segment_By_Key(config);
    // The model takes its type from this option on the configuration segment; the ASSERT below
    // makes sure it does before the drawing rules are tested.
    manager->TC_Set_User_Options("nevra type=drawing");
    // sheet2 stays open so that SheetReviews is created inside it. The two closes below match this
    // open and the one of the configuration.
    TC_Key const other_sheet = manager->TC_KOpen_Segment("sheet2");
    TC_Key const other_reviews = manager->TC_KCreate_Segment("SheetReviews");
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    (void)other_sheet;
    ASSERT_EQ(model->GetNevraType(), TolvarModel::kDrawing);
    TC_Key const here = MakeComment("Comment1-1");
    TC_Key const there = MakeComment("Comment1-2", "", {}, other_reviews);
    // Hidden and locked first, so that the next call has to bring the comment back and can't pass
    // by leaving it alone.
    SetCommentShown(view.get(), here, false, false, false);
    // In a drawing the result is false even though the comment on the other sheet gets hidden; in
    // the test above the same arguments give true.
    EXPECT_FALSE(HideOtherComments(view.get(), -1, true));
    EXPECT_EQ(OneVisibility(here, "edges"), "on") << Visibility(here);
    EXPECT_EQ(Visibility(there), "off");
    EXPECT_EQ(RenderingOptions(here).find("attribute lock"), std::string::npos);
}

TEST_F(CommentDisplay, MarkupItemsAreMadeDrawableByName)
{
    TC_Key const comment = MakeComment("Comment1-1", "", {"filled", "line_1", "icon", "Title", "original text",
                                                          "measurements"});
    manager->TC_Open_Segment_By_Key(comment);
    // One item with an ordinary name and one title go under "measurements", to tell the rule for
    // that segment from the rule for titles.
    manager->TC_Open_Segment("measurements");
    TC_Key const measured = manager->TC_KCreate_Segment("dimension_1");
    TC_Key const measured_title = manager->TC_KCreate_Segment("title");
    manager->TC_Close_Segment();
    TC_Key const filled = manager->TC_KOpen_Segment("filled");
    manager->TC_Close_Segment();
    TC_Key const line = manager->TC_KOpen_Segment("line_1");
    // A capital F and one level further down: the match on the name has to ignore case and to
    // reach nested items.
    TC_Key const nested = manager->TC_KCreate_Segment("Filled");
    manager->TC_Close_Segment();
    TC_Key const title = manager->TC_KOpen_Segment("title");
    manager->TC_Close_Segment();
    TC_Key const original = manager->TC_KOpen_Segment("original text");
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();

    ShowMarkupItems(comment);
    // The visibilities are written on the items below; the comment itself gets none.
    EXPECT_EQ(Visibility(comment), "");
    EXPECT_FALSE(Exists(comment, "icon"));
    std::string const fill = Visibility(filled);
    EXPECT_EQ(OneVisibility(filled, "polygons"), "on") << fill;
    EXPECT_EQ(OneVisibility(filled, "edges"), "on") << fill;
    EXPECT_EQ(OneVisibility(filled, "faces"), "on") << fill;
    EXPECT_EQ(OneVisibility(filled, "markers"), "off") << fill;
    EXPECT_EQ(OneVisibility(filled, "lights"), "off") << fill;
    EXPECT_EQ(OneVisibility(filled, "cutting planes"), "off") << fill;
    // Compared as whole text, so the nested item must get exactly the setting of the outer one.
    EXPECT_EQ(Visibility(nested), fill);
    std::string const other = Visibility(line);
    // Faces are what sets a filled item apart: on for "filled", off for a line.
    EXPECT_EQ(OneVisibility(line, "faces"), "off") << other;
    EXPECT_EQ(OneVisibility(line, "edges"), "on") << other;
    EXPECT_EQ(OneVisibility(line, "markers"), "off") << other;
    EXPECT_EQ(OneVisibility(line, "lights"), "off") << other;
    EXPECT_EQ(Visibility(title), "off");
    EXPECT_EQ(Visibility(original), "off");
    // An item of the measurements is passed over and keeps no visibility of its own, while a title
    // among them is still turned off.
    EXPECT_EQ(Visibility(measured), "");
    EXPECT_EQ(Visibility(measured_title), "off");
}

TEST_F(CommentDisplay, LineSpacingBecomesPointNine)
{
    TC_Key const wide = MakeComment("Comment1-1");
    TC_Key const right = MakeComment("Comment1-2");
    TC_Key const none = MakeComment("Comment1-3");
    TC_Key const bare = MakeComment("Comment1-4");
    manager->TC_Open_Segment_By_Key(wide);
    manager->TC_Set_Text_Font("name=arial, line spacing=1.2");
    manager->TC_Close_Segment();
    manager->TC_Open_Segment_By_Key(right);
    manager->TC_Set_Text_Font("name=arial, line spacing=0.9");
    manager->TC_Close_Segment();
    manager->TC_Open_Segment_By_Key(none);
    manager->TC_Set_Text_Font("name=arial");
    manager->TC_Close_Segment();
    // Kept as read back, not as written, so the comparison holds whatever form the core gives a
    // font text.
    std::string const right_before = TextFont(right), none_before = TextFont(none);
    // -1 names no single comment and takes in those of the view.
    NormalizeCommentLineSpacing(view.get(), -1);
    // The number is parsed out of the text, since the rest of the font may be written back
    // differently.
    EXPECT_EQ(LineSpacingOfFontText(EString(TextFont(wide).c_str())).GetAsDouble(), 0.9) << TextFont(wide);
    EXPECT_EQ(TextFont(right), right_before);
    // A font without a line spacing must not gain one, and the comment without a font must not
    // gain a font.
    EXPECT_EQ(TextFont(none), none_before);
    EXPECT_EQ(TextFont(bare), "");
}

/* A document's comments read back (or refreshed) show only the open one:
 * each was drawn in its own view. In a drawing the container rules. */
TEST_F(CommentDisplay, ResettingShowsTheOpenCommentAlone)
{
    TC_Key const first = MakeComment("Comment1-1");
    TC_Key const second = MakeComment("Comment1-2");
    // Both are shown first, so the "off" read below can come from nothing but the reset.
    SetCommentShown(view.get(), first, true, false, false);
    SetCommentShown(view.get(), second, true, false, false);
    view->GetReviewState().openCommentKey = -1;
    ResetCommentVisibility(view.get(), -1);
    EXPECT_EQ(Visibility(first), "off");
    EXPECT_EQ(Visibility(second), "off");
    EXPECT_NE(RenderingOptions(first).find("attribute lock"), std::string::npos) << RenderingOptions(first);

    // The second comment was hidden by the reset above, so the refresh has to turn it on again,
    // not just spare it.
    view->GetReviewState().openCommentKey = second;
    RefreshCommentDisplay(view.get(), -1);
    EXPECT_EQ(Visibility(first), "off");
    EXPECT_EQ(OneVisibility(second, "edges"), "on") << Visibility(second);
    EXPECT_EQ(OneVisibility(second, "lines"), "on") << Visibility(second);
    view->GetReviewState().openCommentKey = -1;
}

/* What a merge's refresh of the comments it filed leaves on each: the
 * open comment shown, the others hidden with the visibility locked, none
 * with an icon, every text font's line spacing 0.9, and the listeners told
 * once for the whole batch; comments the merge did not file stay as they
 * were. */
TEST_F(CommentDisplay, RefreshingFiledCommentsLeavesEachAsShownOrHidden)
{
    struct Case {
        const char *name;
        bool hidden_before;  // came hidden with the lock
        bool shown_before;   // came shown
        bool icon;           // came with an icon
        const char *font;    // its text font ("" none)
        bool open;           // the view's open comment
    };
    // Two rows are marked open, and the loop below makes one pass for each over the same comments.
    // The second pass starts from what the first left: Comment1-5 goes from shown back to hidden,
    // and Comment1-6 from hidden to shown.
    const Case cases[] = {
        {"Comment1-1", true, false, false, "", false},
        {"Comment1-2", true, false, true, "name=arial, line spacing=1.5", false},
        {"Comment1-3", false, true, true, "", false},
        {"Comment1-4", false, false, false, "name=arial, line spacing=0.9", false},
        {"Comment1-5", true, false, true, "name=arial, line spacing=2", true},
        {"Comment1-6", false, true, false, "name=arial", true},
        {"Comment1-7", false, false, true, "name=arial, line spacing=1.2", false},
    };
    std::vector<TC_Key> keys;
    for (const Case &c : cases) {
        // Each row has a line_1, so the checks can tell deleting the icon from emptying the
        // comment.
        TC_Key const key = c.icon ? MakeComment(c.name, "", {"icon", "line_1"}) : MakeComment(c.name, "", {"line_1"});
        manager->TC_Open_Segment_By_Key(key);
        // The same pair that hiding leaves: the visibility off and the lock on it.
        if (c.hidden_before) {
            manager->TC_Set_Visibility("off");
            manager->TC_Set_Rendering_Options("attribute lock=visibility");
        }
        if (c.shown_before)
            manager->TC_Set_Visibility("edges=on,lines=on,faces=off");
        if (*c.font)
            manager->TC_Set_Text_Font(c.font);
        manager->TC_Close_Segment();
        keys.push_back(key);
    }
    // A comment not filed: refreshed with the others, it would be hidden.
    TC_Key const untouched = MakeComment("Comment1-8", "", {"icon"});
    manager->TC_Open_Segment_By_Key(untouched);
    // A spacing of 1.5 would become 0.9 if the refresh touched this comment, just as its icon
    // would go.
    manager->TC_Set_Text_Font("name=arial, line spacing=1.5");
    manager->TC_Close_Segment();
    std::string const untouched_font = TextFont(untouched);

    // Subscribed after the set-up, so that making the comments adds nothing to the count.
    MarkupEvents events(session->context->GetEventSource());
    int32_t const open_count = OpenCount();
    for (size_t i = 0; i < std::size(cases); ++i) {
        if (!cases[i].open)
            continue;
        view->GetReviewState().openCommentKey = keys[i];
        {
            // Holds the notices back while it lives. The count is therefore 0 inside this block
            // and 1 once the block has ended, for all seven comments together.
            MarkupChangeBatch one_change;
            RefreshCommentsDisplay(view.get(), keys);
            EXPECT_EQ(events.count, 0) << "heard before the batch ended";
        }
        EXPECT_EQ(events.count, 1);
        // Starts the second pass from 0 again, as each pass expects exactly one event.
        events.count = 0;
        EXPECT_EQ(OpenCount(), open_count);
        for (size_t j = 0; j < std::size(cases); ++j) {
            const Case &c = cases[j];
            TC_Key const key = keys[j];
            SCOPED_TRACE(std::string(c.name) + (j == i ? " (open)" : ""));
            EXPECT_FALSE(Exists(key, "icon"));
            EXPECT_TRUE(Exists(key, "line_1"));
            if (j == i) {
                EXPECT_EQ(OneVisibility(key, "edges"), "on") << Visibility(key);
                EXPECT_EQ(OneVisibility(key, "lines"), "on") << Visibility(key);
                EXPECT_EQ(OneVisibility(key, "faces"), "off") << Visibility(key);
                EXPECT_EQ(RenderingOptions(key).find("attribute lock"), std::string::npos) << RenderingOptions(key);
            } else {
                EXPECT_EQ(Visibility(key), "off");
                EXPECT_NE(RenderingOptions(key).find("attribute lock"), std::string::npos) << RenderingOptions(key);
                // The lock must name the visibility; a lock on some other attribute would satisfy
                // the check before this one.
                EXPECT_NE(RenderingOptions(key).find("visibility"), std::string::npos) << RenderingOptions(key);
            }
            std::string const font = TextFont(key);
            if (!*c.font) {
                EXPECT_EQ(font, "");
            } else {
                // Just the spacing may change: the face name has to survive the rewriting of the
                // font.
                EXPECT_NE(font.find("arial"), std::string::npos) << font;
                // A spacing is there afterwards exactly when the row had one. "name=arial" of
                // Comment1-6 must come out without it, while 1.5, 2 and 1.2 all become 0.9.
                EXPECT_EQ(LineSpacingOfFontText(EString(font.c_str())).IsEmpty(),
                          std::string(c.font).find("line spacing") == std::string::npos)
                    << font;
                if (!LineSpacingOfFontText(EString(font.c_str())).IsEmpty()) {
                    EXPECT_EQ(LineSpacingOfFontText(EString(font.c_str())).GetAsDouble(), 0.9) << font;
                }
            }
        }
        // The three marks a refresh would leave on this comment, all absent: its icon kept, no
        // visibility set, its spacing not rewritten.
        EXPECT_TRUE(Exists(untouched, "icon"));
        EXPECT_EQ(Visibility(untouched), "");
        EXPECT_EQ(TextFont(untouched), untouched_font);
    }
    view->GetReviewState().openCommentKey = -1;
}

/* The refresh opens each filed comment by its key, whatever its name: a
 * name the core keeps quoted, or a comment without one, is refreshed as a
 * plain one is; a key that names no segment (deleted, or of geometry) is
 * passed over, and nothing lands in the segment the caller has open. */
TEST_F(CommentDisplay, RefreshingFiledCommentsOpensEveryCommentByItsKeyAndNoOtherKey)
{
    TC_Key const plain = MakeComment("Comment1-1", "", {"icon", "line_1"});
    TC_Key const quoted = MakeComment("`Comment1-2 Kept`", "", {"icon", "line_1"});
    manager->TC_Open_Segment_By_Key(sheet_reviews);
    TC_Key const nameless = manager->TC_KOpen_Segment("");
    // Gives the refresh an icon to delete here too; without one the check at the end would pass
    // with nothing done.
    manager->TC_KCreate_Segment("icon");
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    TC_Key const gone = MakeComment("Comment1-3", "", {"line_1"});
    // The key is kept after the deletion, so the list below holds one that names nothing any more.
    manager->TC_Delete_By_Key(gone);
    manager->TC_Open_Segment_By_Key(plain);
    manager->TC_Open_Segment("line_1");
    // Geometry has keys as segments do, but this one can't be opened as a segment.
    TC_Key const line = manager->TC_KInsert_Line(0, 0, 0, 1, 1, 0);
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    // -1 is what a missing comment's key would be, and the checks below would then say nothing
    // about these two cases.
    ASSERT_NE(quoted, -1);
    ASSERT_NE(nameless, -1);

    // Left open during the refresh as a trap: if a key fails to open and the attributes are set
    // all the same, they land on this segment.
    manager->TC_Open_Segment("/refresh scratch");
    int32_t const open_count = OpenCount();
    // The two bad keys stand before good ones, so a refresh that stopped at the first failure
    // would leave quoted and nameless unchanged and fail below.
    RefreshCommentsDisplay(view.get(), {plain, gone, quoted, line, nameless});
    EXPECT_EQ(OpenCount(), open_count);
    // Nothing was set on the caller's segment.
    EXPECT_FALSE(manager->TC_Show_Existence("visibility"));
    EXPECT_FALSE(manager->TC_Show_Existence("rendering options"));
    manager->TC_Close_Segment();

    for (TC_Key const key : {plain, quoted, nameless}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(Visibility(key), "off");
        EXPECT_NE(RenderingOptions(key).find("visibility"), std::string::npos) << RenderingOptions(key);
        EXPECT_FALSE(Exists(key, "icon"));
    }
    // The line's owner is line_1 inside plain. It must stay without a visibility: the key of a
    // line is not to be taken for that of the segment holding it.
    EXPECT_EQ(Visibility(manager->TC_KShow_Owner_By_Key(line)), "");
}

/* Refreshing filed comments leaves each exactly as showing or hiding it
 * alone and normalizing its line spacing leave a twin of it. */
TEST_F(CommentDisplay, RefreshingFiledCommentsMatchesShowingEachAlone)
{
    const char *const fonts[] = {"", "name=arial, line spacing=1.5", "name=arial"};
    std::vector<TC_Key> refreshed, alone;
    TC_Key open = -1, open_twin = -1;
    int n = 0;
    // Three fonts by three states give nine pairs of twins. One of each pair goes through the
    // batch refresh, the other through the single calls.
    for (const char *font : fonts) {
        for (int state = 0; state < 3; ++state) {
            // The address tells the two sides apart: &open builds the comment to be refreshed,
            // &open_twin its twin. The pointer is also where the key of the open comment is
            // stored.
            for (TC_Key *twin : {&open, &open_twin}) {
                // n grows on both sides, so no name repeats: Comment1-1, Comment2-2, Comment1-3
                // and so on.
                std::string const name = "Comment" + std::to_string(twin == &open ? 1 : 2) + "-" + std::to_string(++n);
                TC_Key const key = MakeComment(name.c_str(), "", {"icon", "line_1"});
                manager->TC_Open_Segment_By_Key(key);
                if (state == 1) {
                    manager->TC_Set_Visibility("off");
                    manager->TC_Set_Rendering_Options("attribute lock=visibility");
                } else if (state == 2) {
                    manager->TC_Set_Visibility("faces=on");
                    // This lock covers the colour as well, so the refresh must treat the rest of a
                    // lock just as the single calls do.
                    manager->TC_Set_Rendering_Options("attribute lock=(color,visibility)");
                }
                if (*font)
                    manager->TC_Set_Text_Font(font);
                manager->TC_Close_Segment();
                (twin == &open ? refreshed : alone).push_back(key);
                // The open pair is the one with the most to change: a spacing of 1.5, faces on and
                // a combined lock. Comparing pointers is enough, since font is copied from the
                // array.
                if (font == fonts[1] && state == 2)
                    *twin = key;
            }
        }
    }
    view->GetReviewState().openCommentKey = open;
    RefreshCommentsDisplay(view.get(), refreshed);
    for (TC_Key key : alone) {
        // The expected result, made one comment at a time: shown for the open twin and hidden for
        // the others, then the spacing.
        SetCommentShown(view.get(), key, key == open_twin, false, false);
        NormalizeCommentLineSpacing(view.get(), key);
    }
    // Both lists were filled in the same order, so an index names a pair of twins.
    for (size_t i = 0; i < refreshed.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Visibility(refreshed[i]), Visibility(alone[i]));
        EXPECT_EQ(RenderingOptions(refreshed[i]), RenderingOptions(alone[i]));
        EXPECT_EQ(TextFont(refreshed[i]), TextFont(alone[i]));
        EXPECT_FALSE(Exists(refreshed[i], "icon"));
    }
    view->GetReviewState().openCommentKey = -1;
}

TEST_F(CommentDisplay, RefreshingGivesADocumentACommentCounter)
{
    MakeComment("Comment1-1", "", {"icon"});
    MakeComment("Comment1-2");
    RefreshCommentDisplay(view.get(), -1);
    // Two comments: the next comment number is 3.
    EXPECT_EQ(NextCommentCount(view.get(), true), 3);
    // The second refresh finds the counter already there and must not count the two comments
    // again.
    RefreshCommentDisplay(view.get(), -1);
    EXPECT_EQ(NextCommentCount(view.get(), true), 3);
}

TEST_F(CommentDisplay, AStyleIsWrittenAndReadBack)
{
    TC_Key const comment = MakeComment("Comment1-1");
    // Packed colour: red 255 in the low byte, green 128, blue 0.
    ApplyCommentStyle(0x0080FF, view.get(), comment, 3, EString("arial"), 3, 12.5f, true);
    ECommentInfo info;
    ReadCommentStyle(info, comment);
    EXPECT_EQ(info.lineWeight, 3);
    // The packed value has to come back bit for bit, though the segment keeps its colour in the
    // core's own form.
    EXPECT_EQ(info.color, 0x0080FFu);
    EXPECT_EQ(text(info.fontName), "arial");
    EXPECT_EQ(text(info.displayName), "arial");
    EXPECT_EQ(info.fontEffects, 3);
    EXPECT_FLOAT_EQ(info.fontSize, 12.5f);
    std::string const visibility = Visibility(comment);
    // The geometry switch comes after "lighting=off" and turns the rest of
    // the geometry on, faces, markers and cutting planes excepted.
    EXPECT_EQ(OneVisibility(comment, "faces"), "off") << visibility;
    EXPECT_EQ(OneVisibility(comment, "markers"), "off") << visibility;
    EXPECT_EQ(OneVisibility(comment, "cutting planes"), "off") << visibility;
    EXPECT_EQ(OneVisibility(comment, "edges"), "on") << visibility;
    EXPECT_NE(TextFont(comment).find("line spacing=0.9"), std::string::npos) << TextFont(comment);
    manager->TC_Open_Segment_By_Key(comment);
    EString alignment;
    manager->TC_Show_Text_Alignment(alignment);
    float weight = 0;
    manager->TC_Show_Edge_Weight(&weight);
    manager->TC_Close_Segment();
    // "<v" as the core writes it back: left of and below the point.
    EXPECT_NE(text(alignment).find('<'), std::string::npos) << text(alignment);
    EXPECT_NE(text(alignment).find('v'), std::string::npos) << text(alignment);
    // The line weight goes to the edges too, not just to the lines.
    EXPECT_EQ(weight, 3.0f);

    TC_Key const flat = MakeComment("Comment1-2");
    // With the last argument false no geometry switch follows "lighting=off", so the lights stay
    // off.
    ApplyCommentStyle(0x0080FF, view.get(), flat, 1, EString("arial"), 0, 1.0f, false);
    EXPECT_EQ(OneVisibility(flat, "lights"), "off") << Visibility(flat);
}

TEST_F(CommentDisplay, AnEmptyFontNameTakesTheViewsStyle)
{
    TC_Key const comment = MakeComment("Comment1-1");
    ViewReviewState &state = view->GetReviewState();
    state.styleFontName = EString("courier");
    state.styleFontSize = 7.0f;
    state.styleFontEffects = 2;
    // The empty name replaces the size and effects as well as the face: 0 and 1.0 are passed here,
    // but the 2 and 7.0 of the view's state come back.
    ApplyCommentStyle(0, view.get(), comment, 1, EString(""), 0, 1.0f, false);
    ECommentInfo info;
    ReadCommentStyle(info, comment);
    EXPECT_EQ(text(info.fontName), "courier");
    EXPECT_EQ(info.fontEffects, 2);
    EXPECT_FLOAT_EQ(info.fontSize, 7.0f);
}

TEST_F(CommentDisplay, AFontSizeReadsBackUnderADecimalCommaLocale)
{
    CommaLocale comma;
    if (!comma.ok())
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    TC_Key const comment = MakeComment("Comment1-1");
    // 12.5 has to pass through the font's text. With the locale's comma it could be written as
    // "12,5", or the reading could stop at the point and give 12.
    ApplyCommentStyle(0xFF, view.get(), comment, 2, EString("arial"), 0, 12.5f, false);
    ECommentInfo info;
    ReadCommentStyle(info, comment);
    EXPECT_FLOAT_EQ(info.fontSize, 12.5f) << TextFont(comment);
}

TEST_F(CommentDisplay, TheOriginalColourWins)
{
    TC_Key const comment = MakeComment("Comment1-1");
    ApplyCommentStyle(0xFF, view.get(), comment, 1, EString("arial"), 0, 1.0f, false);
    manager->TC_Open_Segment_By_Key(comment);
    // The style above is red (0xFF), while this option names blue, which is 0xFF0000 when packed
    // with red in the low byte; the result shows which of the two was read.
    manager->TC_Set_User_Options("origcolor=(faces=blue)");
    manager->TC_Close_Segment();
    ECommentInfo info;
    ReadCommentStyle(info, comment);
    EXPECT_EQ(info.color, 0xFF0000u);
    // Reading the colour must leave no helper segment behind in the comment.
    EXPECT_FALSE(Exists(comment, "colortmp"));
}

} // namespace

TEST_F(CommentDisplay, AWeightFromAMarkupFileReadsBackAsAnInteger)
{
    // A markup file may carry any line weight; reading one that no int
    // holds must neither wrap nor fault.
    TC_Key const comment = MakeComment("Comment1-1");
    manager->TC_Open_Segment_By_Key(comment);
    // 1e20 is far above the largest 32-bit int, about 2.1e9, and converting such a value straight
    // to int is undefined in C++. The check asks for a large result and leaves the exact limit
    // open.
    manager->TC_Set_Line_Weight(1e20);
    manager->TC_Close_Segment();
    ECommentInfo info;
    ReadCommentStyle(info, comment);
    EXPECT_GT(info.lineWeight, 1000000);
    TC_Key const plain = MakeComment("Comment1-2");
    // info still holds the huge weight from the first read, so the 1 has to be written by this
    // call and can't be a leftover.
    ReadCommentStyle(info, plain);
    EXPECT_EQ(info.lineWeight, 1) << "no weight of its own";
}
