// The editors' base over a text item of the sample document's scene: the
// item's name, the text the markup text dialog opens with (soft breaks
// of the stored wrap format joined, vertical text reversed, the wrap
// options read only with auto-wrap on), and what a closed dialog writes
// back. A test editor stands in for the types, which add only drags; the
// dialog is answered by a script inside its own loop, as a user would.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/nevrautils/ESheetDialog.h"
#include "redline/addin/markup_text_dialog.h"
#include "redline/editors/markup_editor.h"
#include "tests/redline/operators/operators_fixture.h"
#include "tests/redline/operators/text_dialog_script.h"

namespace {

using namespace operators_test;
using text_dialog_script::Answer;

/* The base with no handles of its own. */
class TestEditor : public EModifyMarkup {
public:
    using EModifyMarkup::EModifyMarkup;
    // The drag hooks do nothing, so whatever changes a test sees in the item come from the base's
    // text and finishing code; EndDrag hands back the key the editor was built with.
    void BeginDrag(float const *, NevraEventInfo &) override {}
    void Drag(float const *, NevraEventInfo &) override {}
    TC_Key EndDrag(float const *, NevraEventInfo &) override { return ItemKey(); }
};

/* Applies the dialog to the editor when it closes, as the edit handlers
 * do, and keeps what it saw. */
class Applier : public ESheetDialogResponder {
public:
    // A null dialog is a normal call here: an item without text is reported that way, and
    // saw_dialog tells the two apart. The dialog's fields are copied before the editor is given
    // it, because the tests compare them after EditText has returned.
    void SheetDialogDismissed(ESheetDialog *dialog) override
    {
        ++told;
        saw_dialog = dialog != nullptr;
        // The cast gives null for a null dialog as well as for a sheet of another class, so in
        // both cases flag, word_wrap and size keep their starting values.
        if (auto *d = dynamic_cast<EMarkupEditDialog *>(dialog)) {
            flag = d->editFlag;
            word_wrap = d->wordWrap;
            size = d->size;
        }
        // With no editor set the responder only records, which is how the cancelled edits are
        // watched without touching the item.
        if (editor)
            editor->ApplyTextDialog(dialog);
    }
    // Not owned, and it must be set before EditText, which calls the responder before it returns.
    EModifyMarkup *editor = nullptr;
    int told = 0;
    bool saw_dialog = false;
    // Starts at -1 because the tests pass 0 and 7, so a flag that never arrived can't be taken for
    // one that did.
    int flag = -1;
    bool word_wrap = false;
    // The box as the dialog closed; its width and height are what the wrapsize option is later
    // compared with.
    platform::Rect size{};
};

/* A sheet of another kind (the picture chooser's id). */
class OtherSheet : public ESheetDialog {
public:
    // Accepted on purpose: if ApplyTextDialog leaves the item alone, that is then due to the
    // sheet's kind and not to a cancelled answer.
    OtherSheet() : ESheetDialog(0x45696D67) { SetAccepted(true); }
    void ShowSheet(platform::Handle) override {}
};

class MarkupEditorTest : public ToolsTest {
protected:
    void SetUp() override
    {
        ToolsTest::SetUp();
        // A fatal assertion in the base's SetUp only returns from that function, so without this
        // check the next lines would use a manager that may not be there.
        if (HasFatalFailure())
            return;
        // Only the key is kept; the segment is closed at once and MakeItem opens it again by key,
        // so no segment stays open between the helpers.
        parent = manager->TC_KOpen_Segment("/editor parent");
        manager->TC_Close_Segment();
    }
    void TearDown() override
    {
        // Deleted while the base fixture is still up, and it takes the items made under it along.
        manager->TC_Delete_Segment("/editor parent");
        ToolsTest::TearDown();
    }

    /* The item text_1 of the parent holding text at (1, 2, 3), with the
     * user options (none when empty) and a text path when given. */
    TC_Key MakeItem(std::string const &text, char const *options = "", float const *path = nullptr)
    {
        // The parent has to be open first, since the name text_1 is looked up relative to the open
        // segment. Deleting an earlier text_1 keeps the options and text path of one table row
        // from leaking into the next.
        manager->TC_Open_Segment_By_Key(parent);
        if (TolvarUtils::SegmentExists("text_1"))
            manager->TC_Delete_Segment("text_1");
        TC_Key const item = manager->TC_KOpen_Segment("text_1");
        manager->TC_Insert_Text(1, 2, 3, EString(text));
        // An empty string sets no user options at all, which is a state of its own: Option() asks
        // for their existence before it reads one.
        if (*options)
            manager->TC_Set_User_Options(options);
        if (path)
            manager->TC_Set_Text_Path(path[0], path[1], path[2]);
        // Two closes for the two opens, the item first and then the parent.
        manager->TC_Close_Segment();
        manager->TC_Close_Segment();
        return item;
    }

    /* The strings of the item's texts, in contents order. */
    std::vector<std::string> Texts(TC_Key item)
    {
        std::vector<std::string> texts;
        for (TC_Key key : Items(item, "text")) {
            float p[3];
            EString s;
            manager->TC_Show_Text(key, &p[0], &p[1], &p[2], s);
            texts.push_back(text_of(s));
        }
        return texts;
    }

    std::string Option(TC_Key item, char const *name)
    {
        // Stays empty when the item has no user options, so the tests read "" as "nothing was
        // written".
        EString value;
        manager->TC_Open_Segment_By_Key(item);
        if (manager->TC_Show_Existence("user options") > 0)
            manager->TC_Show_One_User_Option(name, value);
        manager->TC_Close_Segment();
        return text_of(value);
    }

    TC_Key parent = -1;
};

TEST_F(MarkupEditorTest, TheItemNameIsTheLastPartOfItsPathAndTheTypeStartsAt99)
{
    TC_Key const item = MakeItem("a");
    TestEditor editor(view, addin, item, parent);
    EXPECT_EQ(text_of(editor.ItemName()), "text_1");
    EXPECT_EQ(editor.ItemType(), 99);
    EXPECT_EQ(editor.ItemKey(), item);
    EXPECT_EQ(editor.ParentKey(), parent);
    EXPECT_EQ(editor.CollectTexts(), 1);
    EXPECT_EQ(text_of(editor.TextAt(0)), "a");
    // The editor holds the collected texts until they are freed, so TextAt is read before this
    // call and the count drops from 1 to 0 after it.
    editor.FreeTexts();
    EXPECT_EQ(editor.TextCount(), 0);
}

TEST_F(MarkupEditorTest, TheDialogOpensOnTheStoredTextAsItsWrapOptionsAndPathSay)
{
    // The lines l0 to l63 have 63 breaks between them, far more than the 20 flags of the format.
    // Breaks past the last flag count as soft too, so the text expected in the dialog is one line,
    // "l0l1l2" and so on up to "l63".
    std::string many;          // 64 lines under a format of 20 soft breaks
    std::string many_joined;
    for (int i = 0; i < 64; ++i) {
        std::string const line = "l" + std::to_string(i);
        many += (i ? "\n" : "") + line;
        many_joined += line;
    }
    // Only the x part differs in its effect: the pair brackets the limit for vertical text, with
    // 0.8 on the vertical side and 0.9 on the other.
    float const slanted[3] = {0.8f, 0.6f, 0};
    float const nearly_flat[3] = {0.9f, 0.1f, 0};
    // The fields after path are what the editor should hold once the dialog has opened. A null
    // path sets no text path, and width and height of 0 mean that no stored size was taken.
    struct Case {
        char const *what;
        std::string text;
        char const *options;
        float const *path;
        std::string opened;
        bool autowrap;
        std::string format;
        int wrap_width, wrap_height;
        bool vertical;
    };
    // Flag i of the format belongs to the break after line i, and 1 marks it as soft. With
    // "a\nb\nc" and format 10, the break after a is dropped and the one after b is kept, giving
    // "ab\r\nc". Stored text separates lines with \n, the dialog with \r\n.
    Case const cases[] = {
        {"auto-wrap off ignores the stored format and size", "a\nb", "autowrap=off,wrapformat=1,wrapsize='40 30'",
         nullptr, "a\r\nb", false, "1", 0, 0, false},
        {"no options at all", "a\nb", "", nullptr, "a\r\nb", false, "1", 0, 0, false},
        {"a soft break joins lines 0 and 1", "a\nb\nc", "autowrap=on,wrapformat=10,wrapsize='40 30'", nullptr,
         "ab\r\nc", true, "10", 40, 30, false},
        {"lines past a format of one character count as wrapped", "a\nb\nc\nd\ne", "autowrap=on,wrapformat=1",
         nullptr, "abcde", true, "1", 0, 0, false},
        {"lines far past a long format read nothing beyond it", many,
         "autowrap=on,wrapformat=11111111111111111111", nullptr, many_joined, true, "11111111111111111111", 0, 0,
         false},
        {"a path of x 0.8 is vertical: lines reversed", "x\ny", "", slanted, "y\r\nx", false, "1", 0, 0, true},
        {"a path of x 0.9 is not vertical", "x\ny", "", nearly_flat, "x\r\ny", false, "1", 0, 0, false},
    };
    for (Case const &c : cases) {
        SCOPED_TRACE(c.what);
        TC_Key const item = MakeItem(c.text, c.options, c.path);
        TestEditor editor(view, addin, item, parent);
        Applier applier; // told, but applies nothing: the edit is cancelled
        text_dialog_script::Script script;
        // Queued before EditText because the dialog runs its loop inside that call and needs its
        // answer there. An answer without a string leaves the box's text alone.
        script.Queue(Answer{false, std::nullopt});
        editor.EditText(&applier, 7);
        // Both counts are fatal checks, since opened[0] is read next.
        ASSERT_EQ(script.answered, 1);
        ASSERT_EQ(script.opened.size(), 1u);
        EXPECT_EQ(script.opened[0], c.opened);
        EXPECT_EQ(applier.told, 1);
        EXPECT_EQ(applier.flag, 7) << "the flag reaches the dialog";
        EXPECT_EQ(applier.word_wrap, c.autowrap);
        EXPECT_EQ(editor.AutoWrap(), c.autowrap);
        EXPECT_EQ(text_of(editor.WrapFormat()), c.format);
        EXPECT_EQ(editor.WrapRect(), (platform::Rect{0, 0, c.wrap_width, c.wrap_height}));
        EXPECT_EQ(editor.IsVerticalText(), c.vertical);
        EXPECT_EQ(Texts(item), std::vector<std::string>{c.text}) << "a cancelled edit changes nothing";
    }
}

TEST_F(MarkupEditorTest, AnItemWithoutTextTellsTheResponderAtOnceWithNoDialog)
{
    manager->TC_Open_Segment_By_Key(parent);
    // A segment with nothing in it, so the editor has no text to put into a dialog. No answer is
    // queued either, as no dialog should ask for one.
    TC_Key const item = manager->TC_KOpen_Segment("text_2");
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    TestEditor editor(view, addin, item, parent);
    Applier applier;
    editor.EditText(&applier, 0);
    EXPECT_EQ(applier.told, 1);
    EXPECT_FALSE(applier.saw_dialog);
}

TEST_F(MarkupEditorTest, AClosedDialogWritesItsWrapOptionsAndAChangedOrEmptyText)
{
    struct Case {
        char const *what;
        Answer answer;
        std::vector<std::string> texts; // afterwards
        bool same_key;                  // the item's text entity kept
        bool options_written;
        char const *format; // one flag per line the box held, none for an empty box
    };
    // An unchanged text keeps its entity while a changed one is replaced, which the key shows. An
    // empty answer is stored as a single space, so the item still has a text. Cancel comes with a
    // typed string to show that it is dropped.
    Case const cases[] = {
        {"OK with the text unchanged", Answer{true, std::nullopt}, {"a\nb"}, true, true, "00"},
        {"OK with an empty text", Answer{true, std::string()}, {" "}, false, true, ""},
        {"OK with a new text", Answer{true, std::string("new")}, {"new"}, false, true, "0"},
        {"Cancel", Answer{false, std::string("other")}, {"a\nb"}, true, false, ""},
    };
    for (Case const &c : cases) {
        SCOPED_TRACE(c.what);
        TC_Key const item = MakeItem("a\nb");
        TC_Key const text_key = Items(item, "text").at(0);
        // Cleared after the item is made, so that a flag set later comes from the edit and not
        // from building the item.
        model->SetModified(0, false);
        model->SetModified(1, false);
        TestEditor editor(view, addin, item, parent);
        Applier applier;
        applier.editor = &editor;
        text_dialog_script::Script script;
        script.Queue(c.answer);
        editor.EditText(&applier, 0);
        ASSERT_EQ(script.answered, 1);
        EXPECT_EQ(script.opened.at(0), "a\r\nb");
        EXPECT_EQ(Texts(item), c.texts);
        std::vector<TC_Key> const keys = Items(item, "text");
        ASSERT_EQ(keys.size(), 1u);
        // Compared as a truth value so that one line checks both outcomes: the entity kept, and
        // the entity replaced.
        EXPECT_EQ(keys[0] == text_key, c.same_key);
        if (!c.same_key) {
            float p[3];
            EString s;
            manager->TC_Show_Text(keys[0], &p[0], &p[1], &p[2], s);
            float const at[3] = {1, 2, 3};
            ExpectNear3(p, at, 1e-6f, "the new text stands where the old one did");
        }
        EXPECT_EQ(editor.TextCount(), 0) << "the texts are freed";
        if (c.options_written) {
            // The dialog opened without word wrap (the item had no options):
            // its answer is written back, with the box it closed at.
            EXPECT_EQ(Option(item, "autowrap"), "off");
            EXPECT_EQ(Option(item, "wrapformat"), c.format);
            EXPECT_EQ(Option(item, "wrapsize"), "'" + std::to_string(applier.size.right - applier.size.left) +
                                                   " " + std::to_string(applier.size.bottom - applier.size.top) +
                                                   "'");
            EXPECT_TRUE(model->GetModified(0) && model->GetModified(1));
        } else {
            // After Cancel neither the options nor the modified flags may have been touched.
            EXPECT_EQ(Option(item, "autowrap"), "");
            EXPECT_FALSE(model->GetModified(0) || model->GetModified(1));
        }
    }
}

TEST_F(MarkupEditorTest, ADialogOfAnotherKindOrNoneIsIgnored)
{
    TC_Key const item = MakeItem("a");
    TestEditor editor(view, addin, item, parent);
    // Collected first so that a wrongly applied dialog would show: applying frees the texts, and
    // the count would fall from 1 to 0.
    ASSERT_EQ(editor.CollectTexts(), 1);
    OtherSheet other;
    editor.ApplyTextDialog(&other);
    editor.ApplyTextDialog(nullptr);
    EXPECT_EQ(editor.TextCount(), 1) << "nothing was applied, not even the freeing";
    EXPECT_EQ(Texts(item), std::vector<std::string>{"a"});
    EXPECT_EQ(Option(item, "autowrap"), "");
}

TEST_F(MarkupEditorTest, FinishingAnEditSetsNoQuickMovesAndMarksTheModelChanged)
{
    TC_Key const item = MakeItem("a");
    model->SetModified(0, false);
    model->SetModified(1, false);
    TestEditor editor(view, addin, item, parent);
    FinishItemEdit(&editor);
    EString heuristics;
    manager->TC_Open_Segment_By_Key(item);
    manager->TC_Show_Heuristics(heuristics);
    manager->TC_Close_Segment();
    // Searched for as a part of the string, because the heuristics read back may list other
    // settings beside it.
    EXPECT_NE(text_of(heuristics).find("no quick moves"), std::string::npos) << text_of(heuristics);
    EXPECT_TRUE(model->GetModified(0) && model->GetModified(1));

    // Called once with no visibility set on the item, then again after faces=off has been set on
    // it; the second call has to remove the setting, leaving the item with none of its own.
    editor.RestoreVisibility();
    manager->TC_Open_Segment_By_Key(item);
    manager->TC_Set_Visibility("faces=off");
    manager->TC_Close_Segment();
    editor.RestoreVisibility();
    EXPECT_EQ(Visibility(item), "");
}

} // namespace
