/*
 * review_tree_panel.h - the pane of the review-tree tab: every comment of
 * the current document as a tree (one root item, the top-level comments by
 * their number, each comment's replies below it), the box below the tree
 * with the selected comment's date and description, the toolbars around
 * it, its context menu, renaming in place, and the answers to the markup
 * control's questions about comments (messages 0x60A to 0x60D).
 *
 * The tree is rebuilt from the scene on every Refresh of the tab, on event
 * 2004, after a rename and after each comment made, answered or deleted
 * through the pane. Comment files are read from outside, so a reply chain
 * may be as long, and its "parentpath" values as odd (pointing at each
 * other, or at a comment of another sheet), as a file likes: the rebuild
 * finds parents through a map from key to item and walks chains with
 * explicit stacks, never by recursion, and a reply whose parent never
 * joins the tree is shown as a top-level comment.
 *
 * Tree items carry their comment's segment key (-1 for the root).
 *
 * Runs on the viewer's GUI thread.
 */
#pragma once

#include "platform/base/export.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "graphics/manager/EString.h"
#include "platform/com/automation.h"
#include "platform/base/handle_table.h"
#include "platform/ui/controls/controls.h"
#include "redline/addin/colored_controls.h"
#include "redline/addin/pane_dialog.h"
#include "redline/addin/pane_messages.h"
#include "redline/addin/viewer_event_listener.h"
#include "tolvar.h"

class CommandStateTable;
class RedlineAddIn;
class TolvarView;


class REDLINE_EXPORT ReviewTreePanel : public PaneDialog {
public:
    /* A pane for addin's tree (not yet made: PaneDialog::Create); toolbars
     * it makes are registered with states. Listens to the events of the
     * calling thread's event source from now on. */
    ReviewTreePanel(RedlineAddIn *addin, CommandStateTable *states);
    ~ReviewTreePanel() override;

    /* One item of the tree being built: a comment, its number and the
     * indices (in the build list) of its replies in attach order. */
    struct ReviewTreeItem {
        TC_Key key = -1;
        int32_t number = 0;
        std::vector<size_t> replies;
        /* The last name of the comment's segment. */
        std::string name;
    };

    /* Clears the tree and fills it again from the current view's
     * comments; with refresh the pane is repainted at once. Nothing but
     * the clearing without a view or before the view has a container. */
    void Rebuild(bool refresh);

    /* The markup control's questions. */
    /* The number of comments of the current view's document. */
    int32_t CommentCount();
    /* The key of the comment at index among the document's comments in
     * sheets that hold any, ordered by number (equal numbers in the order
     * found); -1, changing nothing, for an index outside the list. Every
     * sheet is given its "SheetReviews" (with the cutting planes off) when
     * the answer is a comment. */
    TC_Key CommentIdByIndex(int32_t index);
    /* Replaces *name by "reviewer - title" of the comment at index; leaves
     * it as it is when there is none. */
    void CommentNameByIndex(int32_t index, platform::com::Bstr *name);

    /* Asks to delete the selected comment when it is the reviewer's own,
     * and deletes it on Yes. True when a comment item was selected. */
    bool DeleteWithConfirmation();
    /* A new comment, open, with its description box ready for typing. */
    void NewComment();
    /* After a new comment or reply: its empty description shown, editable
     * and focused, and the view redrawn. */
    void ShowNewComment();
    /* A reply to comment key (nothing for -1), open, its box ready. */
    void ReplyToComment(TC_Key key);
    /* Collapses every top-level comment and records that in its
     * "expanded" option. */
    void CollapseAll();
    /* Starts editing the selected comment's title in place. */
    void RenameSelected();
    /* The key handler of the tab (its PreTranslateMessage): nonzero when
     * the pane took msg. */
    int PreTranslateKey(platform::ui::Message *msg);

    /* The description box: saves the shown comment's description (with
     * save) and shows the selected comment's date and description. */
    void ShowDescription(bool save);
    void SaveDescription(bool flag);
    void FocusDescription(bool with_caret);
    /* Forgets the shown comment (after the document changed under it). */
    void ClearShown();

    /* Opens the selected comment in the view and marks its item open. */
    void OpenSelectedComment();
    /* Finds the item of key, selects it and marks it open; then makes
     * it the markup selection. */
    void SelectOpenByKey(TC_Key key);
    /* Selects the item of key below item (item itself included). */
    void SelectByKey(platform::ui::TreeItem item, TC_Key key);
    /* The first item at or below item (then its next siblings) whose data
     * is key; 0 when none is. */
    platform::ui::TreeItem FindItemByKey(platform::ui::TreeItem item, TC_Key key) const;

    /* What the tests and the tab read. */
    platform::Handle Tree() const { return mTree; }
    platform::Handle DescriptionBox() const { return mDescription; }
    platform::Handle DateLabel() const { return mDateLabel; }
    platform::Handle TopToolbar() const { return mTopToolbar; }
    platform::Handle SideToolbar() const { return mSideToolbar; }
    platform::Handle LowerSideToolbar() const { return mLowerSideToolbar; }
    TC_Key SelectedKey() const { return mSelectedKey; }
    TC_Key ShownKey() const { return mShownKey; }
    bool ReadOnly() const { return mReadOnly; }
    /* The root item of the tree, 0 when it is empty. */
    platform::ui::TreeItem RootItem() const;
    /* The comment the tree shows chosen (its selected item), -1 when it
     * shows none. */
    TC_Key ChosenComment() const;

protected:
    bool OnMessage(uint32_t message, uintptr_t wparam, intptr_t lparam, intptr_t *result) override;

private:
    static void OnViewerEvent(EAppEvent *event, int kind, void *context);
    void HandleEvent(EAppEvent *event);

    void OnInitDialog();
    void CreateToolbars();
    platform::Handle MakeToolbar(uint32_t resource, uint32_t bitmap, bool with_texts);
    void DestroyToolbars();
    void Layout();
    /* The smallest client size at which Layout shows every control whole
     * (the pane's answer to kMsgGetMinMaxInfo). */
    platform::Size LeastSize() const;
    /* From this client height on, the tree leaves room below it for the
     * labels and the description; the tree is never shorter than
     * kLeastTreeHeight in the smallest pane. */
    static constexpr int32_t kLayoutTreeFrom = 325;
    static constexpr int32_t kLeastTreeHeight = 60;
    void OnEraseBackground();
    void OnCommand(uint32_t id);
    intptr_t OnNotify(platform::ui::NotifyHeader *header);

    /* Inserts the item of build entry index (with its replies) under
     * parent; the new item, 0 when it is left out. */
    platform::ui::TreeItem InsertItem(std::vector<ReviewTreeItem> const &items, size_t index,
                                      platform::ui::TreeItem parent);
    /* Inserts one item of key (whose last name is name) under parent with
     * its look; 0 when the key is no comment (or the root) or a hidden
     * one. */
    platform::ui::TreeItem InsertOne(TC_Key key, std::string const &name, platform::ui::TreeItem parent,
                                     bool has_replies);
    /* The reviewer name of the comment's review, read once per review
     * while a tree is built. */
    std::string ReviewerOf(TC_Key comment);

    bool HitTest();
    void OnContextMenu();
    intptr_t OnBeginLabelEdit(platform::ui::TreeLabelEdit *edit);
    void OnEndLabelEdit(platform::ui::TreeLabelEdit *edit);
    intptr_t OnSelChanging(platform::ui::TreeNotify *notify);
    void OnSelChanged(platform::ui::TreeNotify *notify);
    void OnItemExpanded(platform::ui::TreeNotify *notify);
    /* A click in the tree: on the comment already chosen, its view comes
     * back as when it was first chosen. */
    void OnClick();
    void OnToolTipText(platform::ui::TooltipText *tip);
    /* The comment the commands act on: the selected one, else the
     * add-in's selected markup item. */
    TC_Key ItemKey() const;
    void SetItemImages(platform::ui::TreeItem item, int32_t image, int32_t selected);
    /* The second half of the key handler (a rename runs or the focus is in
     * the description box). */
    int HandleBoxKey(platform::ui::Message *msg);
    /* Whether window is the pane or lies inside it. */
    bool InPane(platform::Handle window) const;

    ViewerEventListener mListener;
    TC_Key mSelectedKey = -1;
    TC_Key mShownKey = -1;
    platform::ui::TreeItem mOpenItem = 0;
    RedlineAddIn *mAddIn;
    CommandStateTable *mStates;
    TC_Key mRenamingKey = -1;
    TolvarView *mView = nullptr;
    bool mReadOnly = true;
    /* Set while the click being handled is the one that chose the
     * selected item: the click then opened its comment already. */
    bool mChosenByClick = false;

    platform::Handle mTopToolbar = platform::kNullHandle;
    platform::Handle mSideToolbar = platform::kNullHandle;
    platform::Handle mInkToolbar = platform::kNullHandle;
    platform::Handle mLowerSideToolbar = platform::kNullHandle;
    int32_t mTopToolbarHeight = 0;
    platform::Handle mTree = platform::kNullHandle;
    platform::Handle mDescription = platform::kNullHandle;
    platform::Handle mDateLabel = platform::kNullHandle;
    platform::Handle mSecondLabel = platform::kNullHandle;
    /* The labels in the pane's white. */
    ColoredStatic mDateLook;
    ColoredStatic mSecondLook;
    platform::Handle mTreeImages = platform::kNullHandle;
    platform::Handle mFont = platform::kNullHandle;
    /* Reviewer names by review key, kept while a tree is built. */
    std::unordered_map<TC_Key, std::string> mReviewers;
    /* The image lists of the toolbars made so far (normal and hot). */
    std::vector<platform::Handle> mToolbarImages;
};
