// Tree views: items with data and images, the order of the selection
// notifications and refusing a selection, label editing ended by return,
// by escape and by refusal, expansion by the user and by a program, hit
// testing, deletion and walking the items.
#include "tests/platform/ui/controls/controls_test_support.h"

using namespace ctltest;

namespace {

// Gives each test an empty tree that allows label editing, and helpers that wrap the tree's
// messages. An item is a plain number, with 0 standing for no item.
class TreeTest : public ControlsTest {
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        // The line and button styles give top-level items an indent with a button, which the hit
        // tests rely on; without kTreeEditLabels a request to edit answers 0.
        tree_ = make("SysTreeView32", kTreeHasButtons | kTreeHasLines | kTreeLinesAtRoot | kTreeEditLabels, 0, 0,
                     300, 200);
    }

    // Adds an item behind its parent's existing children and returns its handle. State can carry
    // an overlay, as in tree_overlay(2).
    TreeItem insert(TreeItem parent, const std::string &text, intptr_t data, uint32_t state = 0)
    {
        TreeInsert in;
        in.parent = parent;
        // The mask names the fields the tree is to read.
        in.item.mask = kTreeItemText | kTreeItemParam | kTreeItemImage | kTreeItemSelectedImage | kTreeItemState;
        in.item.text = text;
        in.item.param = data;
        in.item.image = 0;
        in.item.selected_image = 1;
        in.item.state = state;
        // All bits are set, so the state passed in is taken whole.
        in.item.state_mask = 0xFFFFFFFF;
        return TreeItem(send_message(tree_, kTreeInsertItem, 0, reinterpret_cast<intptr_t>(&in)));
    }

    // False when the parent refuses the change or the item has been deleted; true also when the
    // item was selected already.
    bool select(TreeItem item) { return send_message(tree_, kTreeSelectItem, kTreeNextCaret, item) != 0; }
    // Answers 0 when nothing is selected.
    TreeItem selected() { return TreeItem(send_message(tree_, kTreeGetNextItem, kTreeNextCaret, 0)); }

    std::string text_of(TreeItem item)
    {
        TreeItemInfo info;
        info.item = item;
        info.mask = kTreeItemText;
        send_message(tree_, kTreeGetItem, 0, reinterpret_cast<intptr_t>(&info));
        return info.text;
    }

    Handle tree_ = kNullHandle;
};

TEST_F(TreeTest, SelectingBWhileASelectedSendsChangingThenChanged)
{
    TreeItem a = insert(kTreeRoot, "A", 11), b = insert(kTreeRoot, "B", 22);
    ASSERT_TRUE(select(a));
    // Selecting A sent notifications of its own, which must not be counted with those for B.
    heard().clear();
    ASSERT_TRUE(select(b));
    ASSERT_EQ(codes(), (std::vector<int32_t>{kNotifyTreeSelChanging, kNotifyTreeSelChanged}));
    // Both notifications carry the old and the new item, so the parent can tell what is being left
    // as well as what is being entered.
    for (const Heard &h : heard()) {
        EXPECT_EQ(h.old_item, a);
        EXPECT_EQ(h.new_item, b);
    }
    EXPECT_EQ(selected(), b);
    TreeItemInfo info;
    info.item = a;
    info.mask = kTreeItemState | kTreeItemParam;
    send_message(tree_, kTreeGetItem, 0, reinterpret_cast<intptr_t>(&info));
    // The selected bit must have moved away from A, while the data stored with it stays.
    EXPECT_EQ(info.state & kTreeStateSelected, 0u);
    EXPECT_EQ(info.param, 11);
    // Selecting what is selected sends nothing.
    heard().clear();
    ASSERT_TRUE(select(b));
    EXPECT_TRUE(codes().empty());
}

TEST_F(TreeTest, TheParentMayRefuseASelection)
{
    TreeItem root = insert(kTreeRoot, "root", -1);
    TreeItem child = insert(root, "child", 5);
    // Refuse a selection of an item without a parent, as the review tree does.
    notify_answer() = [&](const NotifyHeader &h) -> intptr_t {
        if (h.code != kNotifyTreeSelChanging)
            return 0;
        // The header is the first part of a larger record. The cast holds for the tree's own
        // notifications, so the code is checked before it.
        const auto &n = reinterpret_cast<const TreeNotify &>(h);
        return send_message(tree_, kTreeGetNextItem, kTreeNextParent, n.new_item.item) == 0 ? 1 : 0;
    };
    EXPECT_FALSE(select(root));
    // A refusal leaves the selection as it was, which here is none.
    EXPECT_EQ(selected(), 0);
    EXPECT_EQ(codes(), std::vector<int32_t>{kNotifyTreeSelChanging}) << "no changed after a refusal";
    EXPECT_TRUE(select(child));
    EXPECT_EQ(selected(), child);
    TreeItemInfo info;
    info.item = root;
    info.mask = kTreeItemState;
    send_message(tree_, kTreeGetItem, 0, reinterpret_cast<intptr_t>(&info));
    // The root was never expanded by the test: selecting a child inside a collapsed parent opens
    // that parent.
    EXPECT_TRUE(info.state & kTreeStateExpanded) << "the selection is made visible";
}

TEST_F(TreeTest, ALabelEditEndedWithReturnCarriesTheNewText)
{
    TreeItem a = insert(kTreeRoot, "Old", 1);
    // For the end of an edit 1 means accept, the opposite of the begin, changing and expanding
    // notifications, where 1 refuses.
    notify_answer() = [](const NotifyHeader &h) -> intptr_t { return h.code == kNotifyTreeEndLabelEdit ? 1 : 0; };
    // Starting an edit answers the handle of the edit box, which the tree also gives out on
    // request while the edit lasts.
    Handle edit = Handle(send_message(tree_, kTreeEditLabel, 0, a));
    ASSERT_NE(edit, kNullHandle);
    EXPECT_EQ(Handle(send_message(tree_, kTreeGetEditControl, 0, 0)), edit);
    EXPECT_EQ(get_window_text(edit), "Old");
    send_message(edit, kMsgSetText, 0, reinterpret_cast<intptr_t>("New"));
    heard().clear();
    press_key(edit, kKeyReturn);
    // The end notifications are picked out of everything heard, so that other messages to the
    // parent do not matter while a second end would still be caught.
    std::vector<Heard> ends;
    for (const Heard &h : heard())
        if (h.message == kMsgNotify && h.code == kNotifyTreeEndLabelEdit)
            ends.push_back(h);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].text, "New");
    EXPECT_EQ(ends[0].new_item, a);
    // The box belongs to one edit and is destroyed when that edit ends.
    EXPECT_FALSE(is_window(edit));
    EXPECT_EQ(text_of(a), "New") << "the parent answered 1: the label changes";
}

TEST_F(TreeTest, EscapeEndsTheEditWithNoTextAndALabelKeepsItsTextWhenTheParentSaysSo)
{
    TreeItem a = insert(kTreeRoot, "Old", 1);
    Handle edit = Handle(send_message(tree_, kTreeEditLabel, 0, a));
    ASSERT_NE(edit, kNullHandle);
    send_message(edit, kMsgSetText, 0, reinterpret_cast<intptr_t>("Typed"));
    heard().clear();
    press_key(edit, kKeyEscape);
    ASSERT_EQ(codes(), std::vector<int32_t>{kNotifyTreeEndLabelEdit});
    // An edit that is given up still notifies the parent, but with a null text, which the test's
    // parent records as "<null>". That keeps it apart from a label edited to be empty.
    EXPECT_EQ(heard()[0].text, "<null>");
    EXPECT_EQ(text_of(a), "Old");
    // Ended with text but refused (answer 0): the label stays.
    edit = Handle(send_message(tree_, kTreeEditLabel, 0, a));
    send_message(edit, kMsgSetText, 0, reinterpret_cast<intptr_t>("Refused"));
    // No answer was set in this test, so the parent gives 0 and the typed text is dropped.
    press_key(edit, kKeyReturn);
    EXPECT_EQ(text_of(a), "Old");
}

TEST_F(TreeTest, BeginEditCanBeRefusedAndTheBoxCanBeFilledByTheParent)
{
    TreeItem a = insert(kTreeRoot, "Reviewer - Title", 1);
    notify_answer() = [](const NotifyHeader &h) -> intptr_t { return h.code == kNotifyTreeBeginLabelEdit ? 1 : 0; };
    // A refused edit answers 0 and leaves no edit box behind.
    EXPECT_EQ(send_message(tree_, kTreeEditLabel, 0, a), 0);
    EXPECT_EQ(send_message(tree_, kTreeGetEditControl, 0, 0), 0);
    // The box exists while the begin notification is handled: the parent
    // puts the title alone into it.
    std::string seen;
    notify_answer() = [&](const NotifyHeader &h) -> intptr_t {
        if (h.code == kNotifyTreeBeginLabelEdit) {
            // The parent reaches the box by asking the tree, because the edit message has not yet
            // returned its handle at this point.
            Handle box = Handle(send_message(tree_, kTreeGetEditControl, 0, 0));
            seen = get_window_text(box);
            send_message(box, kMsgSetText, 0, reinterpret_cast<intptr_t>("Title"));
        }
        return 0;
    };
    Handle edit = Handle(send_message(tree_, kTreeEditLabel, 0, a));
    ASSERT_NE(edit, kNullHandle);
    // This fixes the order: the label goes into the box first, then the parent is notified, and
    // what the parent writes is not overwritten afterwards.
    EXPECT_EQ(seen, "Reviewer - Title");
    EXPECT_EQ(get_window_text(edit), "Title");
    EXPECT_EQ(get_focus(), edit);
    // Without the edit-labels style a tree edits nothing.
    Handle plain = make(kClassTreeView, kTreeHasButtons, 0, 0, 100, 100, 101);
    TreeInsert in;
    in.item.mask = kTreeItemText;
    in.item.text = "x";
    TreeItem x = TreeItem(send_message(plain, kTreeInsertItem, 0, reinterpret_cast<intptr_t>(&in)));
    EXPECT_EQ(send_message(plain, kTreeEditLabel, 0, x), 0);
}

TEST_F(TreeTest, TheUsersExpansionsAreNotifiedAProgramsAreNot)
{
    TreeItem parent = insert(kTreeRoot, "parent", 1);
    TreeItem child = insert(parent, "child", 2);
    ASSERT_NE(child, 0);
    // Expanding and collapsing by message answer 1 when done and notify nobody; only the click
    // further down is the user's doing.
    ASSERT_EQ(send_message(tree_, kTreeExpand, kTreeExpandItem, parent), 1);
    EXPECT_TRUE(codes().empty());
    ASSERT_EQ(send_message(tree_, kTreeExpand, kTreeCollapse, parent), 1);
    EXPECT_TRUE(codes().empty());
    // The button of the first row (lines at root: the first indent).
    TreeHitTest hit;
    // Indents are 19 pixels wide, so x = 9 is the middle of the first one, where the button is
    // drawn.
    hit.point = Point{9, 5};
    EXPECT_EQ(TreeItem(send_message(tree_, kTreeHitTest, 0, reinterpret_cast<intptr_t>(&hit))), parent);
    EXPECT_EQ(hit.flags, uint32_t(kTreeHitOnButton));
    click(tree_, hit.point);
    std::vector<int32_t> c = codes();
    // At least two, since the click may bring further notifications; the order of the first two is
    // what counts.
    ASSERT_GE(c.size(), 2u);
    EXPECT_EQ(c[0], kNotifyTreeItemExpanding);
    EXPECT_EQ(c[1], kNotifyTreeItemExpanded);
    TreeItemInfo info;
    info.item = parent;
    info.mask = kTreeItemState;
    send_message(tree_, kTreeGetItem, 0, reinterpret_cast<intptr_t>(&info));
    EXPECT_TRUE(info.state & kTreeStateExpanded);
    // Refused by the parent: nothing changes.
    notify_answer() = [](const NotifyHeader &h) -> intptr_t { return h.code == kNotifyTreeItemExpanding ? 1 : 0; };
    // The item is open, so this click asks to collapse it; the refusal must leave it open.
    click(tree_, hit.point);
    send_message(tree_, kTreeGetItem, 0, reinterpret_cast<intptr_t>(&info));
    EXPECT_TRUE(info.state & kTreeStateExpanded);
}

TEST_F(TreeTest, HitTestNamesThePartOfTheRowUnderAPoint)
{
    // The list holds no images: its 16 x 18 size alone sets the place of the label and the least
    // height of a row.
    Handle list = image_list_create(16, 18, kImageListColor32 | kImageListMask, 8, 2);
    send_message(tree_, kTreeSetImageList, 0, list);
    TreeItem a = insert(kTreeRoot, "first", 1);
    insert(kTreeRoot, "second", 2);
    const int32_t h = int32_t(send_message(tree_, kTreeGetItemHeight, 0, 0));
    EXPECT_GE(h, 18) << "at least the images' height";
    TreeItemRect label;
    label.item = a;
    // The 1 asks for the rectangle of the label alone, not of the whole row.
    ASSERT_EQ(send_message(tree_, kTreeGetItemRect, 1, reinterpret_cast<intptr_t>(&label)), 1);
    // Lines at root: one indent of 19, then the 16-pixel image, then 2 more.
    EXPECT_EQ(label.rect.left, 19 + 16 + 2);
    // Each case gives a point, the part expected there and whether the item found must be A. The
    // points at y = 2 lie in the first row, h + 2 in the second, and 3 * h + 2 below both rows.
    struct Case {
        Point at;
        uint32_t flags;
        bool on_a;
    } const cases[] = {
        {{label.rect.left + 1, 2}, kTreeHitOnLabel, true},
        {{19 + 3, 2}, kTreeHitOnIcon, true},
        {{5, 2}, kTreeHitOnIndent, true}, // no children: no button
        {{label.rect.right + 5, 2}, kTreeHitOnRight, true},
        {{label.rect.left + 1, h + 2}, kTreeHitOnLabel, false},
        {{label.rect.left + 1, 3 * h + 2}, kTreeHitNowhere, false},
    };
    for (const Case &c : cases) {
        TreeHitTest hit;
        hit.point = c.at;
        TreeItem got = TreeItem(send_message(tree_, kTreeHitTest, 0, reinterpret_cast<intptr_t>(&hit)));
        EXPECT_EQ(hit.flags, c.flags) << c.at.x << "," << c.at.y;
        if (c.on_a)
            EXPECT_EQ(got, a) << c.at.x << "," << c.at.y;
        else
            EXPECT_NE(got, a) << c.at.x << "," << c.at.y;
    }
    image_list_destroy(list);
}

TEST_F(TreeTest, WalkingOverlaysAndDeletion)
{
    TreeItem root = insert(kTreeRoot, "root", -1);
    TreeItem c1 = insert(root, "c1", 1, tree_overlay(2));
    TreeItem c2 = insert(root, "c2", 2);
    TreeInsert first;
    first.parent = root;
    // Put in front of the existing children, so the order becomes c0, c1, c2 although c0 was added
    // last.
    first.insert_after = kTreeFirst;
    first.item.mask = kTreeItemText;
    first.item.text = "c0";
    TreeItem c0 = TreeItem(send_message(tree_, kTreeInsertItem, 0, reinterpret_cast<intptr_t>(&first)));
    EXPECT_EQ(send_message(tree_, kTreeGetNextItem, kTreeNextChild, root), c0);
    EXPECT_EQ(send_message(tree_, kTreeGetNextItem, kTreeNextSibling, c0), c1);
    // The walk ends with 0 after the last sibling.
    EXPECT_EQ(send_message(tree_, kTreeGetNextItem, kTreeNextSibling, c2), 0);
    EXPECT_EQ(send_message(tree_, kTreeGetNextItem, kTreeNextPrevious, c1), c0);
    EXPECT_EQ(send_message(tree_, kTreeGetNextItem, kTreeNextParent, c2), root);
    EXPECT_EQ(send_message(tree_, kTreeGetNextItem, kTreeNextRoot, 0), root);
    TreeItemInfo info;
    info.item = c1;
    info.mask = kTreeItemState;
    send_message(tree_, kTreeGetItem, 0, reinterpret_cast<intptr_t>(&info));
    EXPECT_EQ(info.state & kTreeStateOverlayMask, tree_overlay(2));
    // Bold set and cleared through the state mask.
    TreeItemInfo bold;
    bold.item = c1;
    bold.mask = kTreeItemState;
    bold.state = kTreeStateBold;
    // The state mask names the bold bit alone, so the overlay set at insertion must survive; the
    // check below asks for both together.
    bold.state_mask = kTreeStateBold;
    send_message(tree_, kTreeSetItem, 0, reinterpret_cast<intptr_t>(&bold));
    send_message(tree_, kTreeGetItem, 0, reinterpret_cast<intptr_t>(&info));
    EXPECT_EQ(info.state & (kTreeStateBold | kTreeStateOverlayMask), kTreeStateBold | tree_overlay(2));
    ASSERT_TRUE(select(c2));
    heard().clear();
    // Passing kTreeRoot as the item empties the whole tree.
    send_message(tree_, kTreeDeleteItem, 0, kTreeRoot);
    EXPECT_EQ(send_message(tree_, kTreeGetCount, 0, 0), 0);
    EXPECT_EQ(selected(), 0);
    std::vector<int32_t> c = codes();
    // One notification for each of root, c0, c1 and c2, so the parent can release what it keeps
    // for every item. The selected c2 goes without a selection change being sent.
    EXPECT_EQ(std::count(c.begin(), c.end(), kNotifyTreeDeleteItem), 4);
    EXPECT_EQ(std::count(c.begin(), c.end(), kNotifyTreeSelChanged), 0);
    // Items of a deleted tree name nothing, and new items never reuse them.
    EXPECT_EQ(send_message(tree_, kTreeGetItem, 0, reinterpret_cast<intptr_t>(&info)), 0);
    TreeItem again = insert(kTreeRoot, "again", 0);
    EXPECT_NE(again, root);
    EXPECT_NE(again, c2);
    EXPECT_EQ(send_message(tree_, kTreeSelectItem, kTreeNextCaret, c2), 0) << "a deleted item cannot be selected";
}

TEST_F(TreeTest, ClicksAndKeysSelectAndARightClickIsNotified)
{
    TreeItem a = insert(kTreeRoot, "a", 1), b = insert(kTreeRoot, "b", 2);
    TreeItemRect r;
    r.item = b;
    send_message(tree_, kTreeGetItemRect, 1, reinterpret_cast<intptr_t>(&r));
    // Two pixels inside the label's corner, so the click falls on the text of B.
    click(tree_, Point{r.rect.left + 2, r.rect.top + 2});
    EXPECT_EQ(selected(), b);
    // Up moves the selection to the row above, from B to A.
    press_key(tree_, kKeyUp);
    EXPECT_EQ(selected(), a);
    heard().clear();
    // The point lies on B while A is selected; the right click is reported alone, with no
    // selection change beside it.
    inject_mouse_button(tree_, MouseButton::Right, true, Point{r.rect.left + 2, r.rect.top + 2});
    drain();
    EXPECT_EQ(codes(), std::vector<int32_t>{kNotifyRightClick});
    image::Image img = save_window_png(parent_, "tree_view");
    // Far to the right of the short labels and below both rows, where the tree shows its plain
    // background.
    EXPECT_EQ(pixel_of(img, 250, 150), system_color(kColorWindow));
}

} // namespace
