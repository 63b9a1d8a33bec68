/*
 * review_tree_panel.cpp - the review-tree pane: building the tree from the
 * scene, its selection, the description box, renaming, the context menu,
 * the key handler, the commands of its toolbars and menu, and the markup
 * control's questions.
 *
 * Relies on the review model (comments, their numbers, titles, texts and
 * options), comment activation (opening, making and answering comments)
 * and the add-in object (its command dispatch and selection state).
 *
 * The tree may hold comments loaded from files: tens of thousands, and
 * reply chains as long as a file makes them. Building is linear in the
 * number of comments: parents are found in a map from key to item, and
 * every walk along a chain uses an explicit stack.
 */
#include "redline/addin/review_tree_panel.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>

#include "graphics/manager/ITolvarManager.h"
#include "platform/gdi/gdi.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/events.h"
#include "platform/nevrautils/CNevraTabletInfo.h"
#include "platform/nevrautils/EContextMenu.h"
#include "platform/nevrautils/NevraMessageBox.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "platform/ui/controls/common_dialogs.h"
#include "platform/ui/controls/dialogs.h"
#include "platform/ui/ui.h"
#include "redline/addin/addin_lookups.h"
#include "redline/addin/command_state_table.h"
#include "redline/addin/comment_activation.h"
#include "redline/addin/comment_view.h"
#include "redline/addin/redline_addin.h"
#include "redline/addin/redline_hooks.h"
#include "redline/model/review_model.h"
#include "redline/model/segment_scopes.h"

namespace ui = platform::ui;

using redline_model::last_component;
using redline_model::OpenSegment;
using redline_model::open_subsegments;
using redline_model::pathname_of;
using redline_model::utf8;

namespace {

/* The events the pane listens to, in the order it subscribes. */
constexpr int32_t kPanelEvents[] = {
    nevraview::kEventViewer112,       nevraview::kEventToolbarsRebuild, nevraview::kEventDocumentLoaded,
    nevraview::kEventDocumentActivated, nevraview::kEventViewer103,   nevraview::kEventResetMarkupState,
    nevraview::kEventDocumentSaving,  nevraview::kEventCommentShown,    nevraview::kEventReviewsChanged,
    nevraview::kEventKeepTypedText,
};

/* Item images of the tree's image list. */
constexpr int32_t kImageComment = 0, kImageCommentSelected = 1;
// Each pair holds the plain image and the one used while the item is selected, so SetItemImages
// must be given both of a pair. Images 4 and 5 have no constant here: OnInitDialog registers them
// as overlays, which InsertOne lays over these images.
constexpr int32_t kImageOpen = 2, kImageOpenSelected = 3;
constexpr int32_t kImageRoot = 6, kImageRootSelected = 7;

// kTreeEditLabels is what makes the tree offer label edits to OnBeginLabelEdit. kTreeShowSelAlways
// keeps the chosen comment marked while the focus is in the description box, where
// OpenSelectedComment puts it.
constexpr uint32_t kTreeStyle = ui::kStyleChild | ui::kStyleVisible | ui::kStyleClipSiblings |
                                ui::kStyleClipChildren | ui::kTreeHasButtons | ui::kTreeHasLines |
                                ui::kTreeLinesAtRoot | ui::kTreeEditLabels | ui::kTreeShowSelAlways;
constexpr uint32_t kLabelStyle = ui::kStyleChild | ui::kStyleVisible | ui::kStyleClipSiblings |
                                 ui::kStyleClipChildren;
// kEditWantReturn lets Enter start a new line in the box; without it a dialog takes the key for
// its default button.
constexpr uint32_t kBoxStyle = ui::kStyleChild | ui::kStyleVisible | ui::kStyleClipSiblings | ui::kStyleVScroll |
                               ui::kEditAutoVScroll | ui::kEditMultiLine | ui::kEditWantReturn;
// The two styles against parent alignment and resizing leave the place and size of the bars to
// Layout; a toolbar otherwise moves itself to an edge of its parent.
constexpr uint32_t kToolbarStyle = ui::kStyleChild | ui::kStyleVisible | ui::kStyleClipSiblings |
                                   ui::kStyleClipChildren | ui::kToolbarFlat | ui::kToolbarTooltips |
                                   ui::kToolbarNoDivider | ui::kToolbarNoParentAlign | ui::kToolbarNoResize;
constexpr uint32_t kToolbarId = 0xE800;
// The limit on what can be typed, in UTF-16 units. It lies below kDescriptionRoom, so typed text
// meets this limit before SaveDescription's cut could shorten it: 8000 units are at most 8000
// characters.
constexpr uintptr_t kBoxLimit = 8000;
/* How much of the box a description takes, in characters. */
constexpr size_t kDescriptionRoom = 8192;
/* How much of an edited label becomes the title. */
constexpr size_t kTitleRoom = 126;
constexpr platform::ColorRef kToolbarMask = 0xC0C0C0;
constexpr platform::ColorRef kTreeMask = 0xFFFFFF;

/* Strings of the resource library. */
constexpr uint32_t kRootText = 33053;
constexpr uint32_t kCreatedText = 33093;
constexpr uint32_t kDescriptionText = 33092;
constexpr uint32_t kToolbarTexts = 33091;
constexpr uint32_t kReplyPrefix = 33085;
constexpr uint32_t kDeleteCaption = 511;
constexpr uint32_t kDeleteQuestion = 509;
constexpr uint32_t kReplyQuestion = 33095;

// Matches anywhere in the text and minds case: "comment12" contains "comment". An empty text
// contains none of the names asked for, so contains(name_of(key), "comment") is also the test that
// key is usable at all.
bool contains(std::string const &text, char const *part) { return text.find(part) != std::string::npos; }

ITolvarManager *manager() { return TolvarUtils::Manager(); }

/* The last name of the segment key (empty for a key that names none). */
std::string name_of(TC_Key key)
{
    // The validity test comes before the path is asked for, since keys are kept in members and
    // tree items and may outlive their segments.
    ITolvarManager *m = manager();
    if (!m || key == -1 || !TolvarUtils::IsValidSegmentKey(key))
        return std::string();
    return last_component(pathname_of(m, key));
}

std::string text_of(EString const &s) { return utf8(s); }

std::string resource(uint32_t id) { return utf8(ResourceString(id)); }

/* The first count characters (code points) of a UTF-8 text. */
std::string first_characters(std::string const &text, size_t count)
{
    // Counts lead bytes and stops at the one that would begin character number count + 1, so the
    // last character kept has all its bytes. For "aéb" (61 C3 A9 62) and count 2: 61 and C3 are
    // counted, A9 is passed over, 62 finds seen at 2 and ends the loop at byte 3, which gives
    // "aé".
    size_t at = 0, seen = 0;
    while (at < text.size()) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && seen++ == count)
            break;
        ++at;
    }
    return text.substr(0, at);
}

/* The number of UTF-16 units of a UTF-8 text (the unit an edit box counts
 * its positions in). */
size_t utf16_length(std::string const &text)
{
    size_t units = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        auto const c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) == 0x80)
            continue;
        // A lead byte of F0 or more begins a code point above U+FFFF, which UTF-16 writes as a
        // surrogate pair. The letter a followed by one emoji thus counts 1 + 2 = 3 units, though
        // it takes 5 bytes.
        units += c >= 0xF0 ? 2 : 1;
    }
    return units;
}

/* The user option name of the open segment, empty when it has none. */
std::string open_option(char const *name)
{
    // Stays empty when the option is missing, so a caller can't tell a missing option from an
    // empty one.
    EString value;
    if (TolvarUtils::UserOptionExists(name))
        TolvarUtils::GetUserOption(name, value);
    return utf8(value);
}

/* The key of the segment at path below the model segment, -1 when there
 * is none (nothing is made). */
TC_Key resolve_below_model(TC_Key model, std::string const &path)
{
    ITolvarManager *m = manager();
    if (!m || path.empty())
        return -1;
    // The path is relative to the model, so the model has to be the open segment both for the
    // existence test and for the opening below.
    OpenSegment open(m, model);
    if (!open || !TolvarUtils::SegmentExists(path.c_str()))
        return -1;
    // Opening by name makes a segment that is missing, so the existence test above must come
    // first. This open is closed by hand before the scope object closes the model around it.
    TC_Key key = m->TC_KOpen_Segment(path.c_str());
    m->TC_Close_Segment();
    return key;
}

TC_Key model_key_of(TolvarView *view)
{
    // A missing view and a missing model both give -1, so callers test one value. Any other answer
    // also proves that view is not null.
    TolvarModel *model = view ? view->GetTolvarModel() : nullptr;
    return model ? model->GetModelKey() : -1;
}

/* The configurations of the model segment: its subsegments whose last
 * name contains "config"; when there are none, fallback alone. */
std::vector<TC_Key> configurations_of(TC_Key model, TC_Key fallback)
{
    std::vector<TC_Key> configs;
    ITolvarManager *m = manager();
    {
        // The inner block closes the model again before the fallback is considered. A model that
        // can't be opened leaves the list empty, and the fallback then serves as it does for a
        // model without configurations.
        OpenSegment open(m, model);
        if (open)
            for (TC_Key key : open_subsegments(m))
                if (contains(last_component(pathname_of(m, key)), "config"))
                    configs.push_back(key);
    }
    if (configs.empty() && fallback != -1)
        configs.push_back(fallback);
    return configs;
}

/* The subsegments of config whose last name contains "sheet". */
std::vector<TC_Key> sheets_of(TC_Key config)
{
    std::vector<TC_Key> sheets;
    ITolvarManager *m = manager();
    OpenSegment open(m, config);
    if (!open)
        return sheets;
    for (TC_Key key : open_subsegments(m))
        if (contains(last_component(pathname_of(m, key)), "sheet"))
            sheets.push_back(key);
    return sheets;
}

/* The comments (subsegments whose last name contains "comment") of the
 * open segment, with their last names. */
std::vector<std::pair<TC_Key, std::string>> open_named_comments()
{
    std::vector<std::pair<TC_Key, std::string>> comments;
    ITolvarManager *m = manager();
    // Works on whatever segment is open, so callers open "SheetReviews" first and close it
    // afterwards.
    for (TC_Key key : open_subsegments(m)) {
        // A contents search answers segments only: no need to ask.
        EString path;
        m->TC_Show_Segment(key, path);
        std::string name = last_component(utf8(path));
        if (contains(name, "comment"))
            comments.emplace_back(key, std::move(name));
    }
    return comments;
}

std::vector<TC_Key> open_comments()
{
    std::vector<TC_Key> keys;
    for (auto const &c : open_named_comments())
        keys.push_back(c.first);
    return keys;
}

EDocument *document_of(TolvarView *view) { return view ? DocumentOfView(view) : nullptr; }

} // namespace

/* ---- construction ------------------------------------------------------------------ */

ReviewTreePanel::ReviewTreePanel(RedlineAddIn *addin, CommandStateTable *states)
    : PaneDialog(true), mListener(CurrentEventSource(), &ReviewTreePanel::OnViewerEvent, this, true),
      mAddIn(addin), mStates(states)
{
}

ReviewTreePanel::~ReviewTreePanel()
{
    // The controls show the fonts and images: the window goes first.
    platform::Handle window = GetWindow();
    if (window != platform::kNullHandle && ui::is_window(window))
        ui::destroy_window(window);
    // Destroying the pane has taken its child toolbars along, so DestroyToolbars skips the
    // windows. It is still needed to take their handles out of mStates, which must therefore
    // outlive the panel, and to free the image lists.
    DestroyToolbars();
    if (mTreeImages != platform::kNullHandle)
        ui::image_list_destroy(mTreeImages);
    if (mFont != platform::kNullHandle)
        platform::gdi::delete_object(mFont);
}

// The listener calls this for more than events: any kind but kNotify concerns the subscription and
// is answered with the list of events. context is the panel given to mListener in the constructor.
void ReviewTreePanel::OnViewerEvent(EAppEvent *event, int kind, void *context)
{
    auto *self = static_cast<ReviewTreePanel *>(context);
    if (kind != ViewerEventListener::kNotify) {
        self->mListener.Subscription(kind, kPanelEvents, sizeof kPanelEvents / sizeof kPanelEvents[0]);
        return;
    }
    // Events that arrive before the pane has a window are dropped, because HandleEvent sends
    // messages to controls that OnInitDialog has yet to make.
    if (self->GetWindow() != platform::kNullHandle)
        self->HandleEvent(event);
}

void ReviewTreePanel::HandleEvent(EAppEvent *event)
{
    switch (event->Id()) {
    // Follows the viewer's selection into the tree. No selection clears the tree's caret, and a
    // key that is no valid segment is looked up as it is.
    case nevraview::kEventViewer112: {
        TolvarView *view = CurrentView();
        ESelection *selection = view ? view->GetCurrentSelection() : nullptr;
        TC_Key key = selection ? selection->GetSelectedKey() : -1;
        if (key == -1) {
            mSelectedKey = -1;
            ui::send_message(mTree, ui::kTreeSelectItem, ui::kTreeNextCaret, 0);
            return;
        }
        if (TolvarUtils::IsValidSegmentKey(key)) {
            // What is selected may lie inside a comment, so the key is raised to the comment that
            // owns it. The test for -1 below matters: the root item carries -1 as its key, and
            // SelectByKey would find the root.
            key = FindOwningComment(key);
            if (key == -1)
                return;
        }
        SelectByKey(RootItem(), key);
        return;
    }
    case nevraview::kEventToolbarsRebuild:
        // The new top toolbar can have another height, with or without texts, so Layout has to
        // follow to move the tree and what stands below it.
        CreateToolbars();
        Layout();
        return;
    case nevraview::kEventDocumentLoaded:
    case nevraview::kEventDocumentActivated:
    case nevraview::kEventViewer103:
    case nevraview::kEventDocumentSaving:
        // ClearShown goes through ShowDescription, so text still in the box is stored before the
        // pane lets go of its comment. If the current view already shows another model,
        // SaveDescription's path test keeps the text out of it.
        ClearShown();
        return;
    case nevraview::kEventResetMarkupState: {
        int32_t const code = event->Payload<int32_t>();
        // A shown comment without a saved view stays, whatever the code. Otherwise the codes 4, 8,
        // 12 and 16 leave the pane as it is and other codes clear it.
        if (mShownKey != -1 && !CommentHasSavedView(mShownKey))
            return;
        if (code == 4 || code == 8 || code == 12 || code == 16)
            return;
        ClearShown();
        return;
    }
    case nevraview::kEventCommentShown: {
        TC_Key const key = event->Payload<int32_t>();
        // -1 is the key of the root item, so it must stop here: SelectOpenByKey would find the
        // root and give it the images of an open comment.
        if (key != -1)
            SelectOpenByKey(key);
        return;
    }
    case nevraview::kEventReviewsChanged:
        Rebuild(true);
        return;
    case nevraview::kEventKeepTypedText:
        SaveDescription(false);
        return;
    default:
        return;
    }
}

bool ReviewTreePanel::OnMessage(uint32_t message, uintptr_t wparam, intptr_t lparam, intptr_t *result)
{
    switch (message) {
    case ui::kMsgInitDialog:
        OnInitDialog();
        *result = 1;
        return true;
    case ui::kMsgEraseBackground:
        OnEraseBackground();
        *result = 0;
        return true;
    case ui::kMsgSize:
        // Answers false so that the default handling of the size message still runs after the
        // controls are placed.
        Layout();
        return false;
    case ui::kMsgGetMinMaxInfo:
        if (auto *limits = reinterpret_cast<ui::MinMaxInfo *>(lparam)) {
            platform::Size const least = LeastSize();
            // Takes the larger value, so a stricter limit already in the structure stands.
            limits->min_track.cx = std::max(limits->min_track.cx, least.cx);
            limits->min_track.cy = std::max(limits->min_track.cy, least.cy);
        }
        *result = 0;
        return true;
    case ui::kMsgMouseActivate:
        *result = ui::kMouseActivate;
        return true;
    // For the count, the ID and the name, lparam is the address the answer is written to, and a
    // null address is passed over. kMsgReviewShowComment differs: its lparam is the key of the
    // comment itself.
    case kMsgReviewCommentCount:
        if (lparam)
            *reinterpret_cast<int32_t *>(lparam) = CommentCount();
        return true;
    case kMsgReviewCommentID:
        if (lparam)
            *reinterpret_cast<int32_t *>(lparam) = CommentIdByIndex(static_cast<int32_t>(wparam));
        return true;
    case kMsgReviewCommentName:
        CommentNameByIndex(static_cast<int32_t>(wparam), reinterpret_cast<platform::com::Bstr *>(lparam));
        return true;
    case kMsgReviewShowComment:
        ActivateComment(CurrentAddin(), static_cast<TC_Key>(lparam), true);
        return true;
    case ui::kMsgCommand:
        // Commands of the tree's own edit box are the tree's.
        if (lparam != 0 && ui::get_parent(static_cast<platform::Handle>(lparam)) == mTree)
            return false;
        // The box's own notifications carry its handle and are no commands. A toolbar button
        // carries a handle too, that of its bar, and goes on to OnCommand.
        if (lparam != 0 && static_cast<platform::Handle>(lparam) == mDescription)
            return false;
        OnCommand(ui::command_id(wparam));
        return true;
    case ui::kMsgNotify: {
        auto *header = reinterpret_cast<ui::NotifyHeader *>(lparam);
        if (!header)
            return false;
        *result = OnNotify(header);
        return true;
    }
    default:
        return false;
    }
}

// What is returned becomes the result of the message. Nonzero from OnBeginLabelEdit refuses the
// edit and nonzero from OnSelChanging refuses the move; 0 after a label edit tells the tree not to
// take the typed text itself.
intptr_t ReviewTreePanel::OnNotify(ui::NotifyHeader *header)
{
    // Tested before the sender, because this notification comes from a tooltip control and not
    // from the tree.
    if (header->code == ui::kNotifyTooltipGetText) {
        OnToolTipText(reinterpret_cast<ui::TooltipText *>(header));
        return 0;
    }
    if (header->from != mTree)
        return 0;
    switch (header->code) {
    case ui::kNotifyTreeBeginLabelEdit:
        return OnBeginLabelEdit(reinterpret_cast<ui::TreeLabelEdit *>(header));
    case ui::kNotifyTreeEndLabelEdit:
        OnEndLabelEdit(reinterpret_cast<ui::TreeLabelEdit *>(header));
        return 0;
    case ui::kNotifyRightClick:
        OnContextMenu();
        return 0;
    case ui::kNotifyClick:
        OnClick();
        return 0;
    case ui::kNotifyTreeItemExpanded: {
        auto *notify = reinterpret_cast<ui::TreeNotify *>(header);
        if (notify->new_item.item != 0)
            OnItemExpanded(notify);
        return 0;
    }
    case ui::kNotifyTreeSelChanged:
        OnSelChanged(reinterpret_cast<ui::TreeNotify *>(header));
        return 0;
    case ui::kNotifyTreeSelChanging:
        return OnSelChanging(reinterpret_cast<ui::TreeNotify *>(header));
    default:
        return 0;
    }
}

void ReviewTreePanel::OnInitDialog()
{
    platform::Handle const pane = GetWindow();
    // The toolbars come first: this measures mTopToolbarHeight, from which Layout at the end works
    // out where the tree and the rest go.
    CreateToolbars();

    ui::CreateParams tree;
    tree.class_name = "SysTreeView32";
    tree.style = kTreeStyle;
    tree.ex_style = ui::kExStyleClientEdge;
    tree.parent = pane;
    mTree = ui::create_window(tree);

    platform::Handle bitmap = ui::load_bitmap(RedlineResources(), 342, ui::kLoadTransparent);
    // Room for eight images of 16 by 18 at the start, growing by two. The indexes 0 to 7 are the
    // ones the constants and the overlays refer to.
    mTreeImages = ui::image_list_create(16, 18, ui::kImageListColor32 | ui::kImageListMask, 8, 2);
    if (bitmap != platform::kNullHandle && mTreeImages != platform::kNullHandle) {
        ui::image_list_add_masked(mTreeImages, bitmap, kTreeMask);
        // Overlay 1 shows image 4 and overlay 2 shows image 5. InsertOne chooses between them by
        // the accepted state of a comment.
        ui::image_list_set_overlay(mTreeImages, 4, 1);
        ui::image_list_set_overlay(mTreeImages, 5, 2);
        ui::send_message(mTree, ui::kTreeSetImageList, 0, static_cast<intptr_t>(mTreeImages));
    }
    // The image list keeps its own copy of the pixels, so the bitmap can go whether or not it was
    // added.
    if (bitmap != platform::kNullHandle)
        platform::gdi::delete_object(bitmap);

    // The caption font's height, in the face the reviewers' texts of every
    // script are shown in.
    platform::gdi::FontSpec spec;
    // Points become pixels at 96 to the inch; the 36 is half of 72 and rounds to the nearest. 8
    // points would give (768 + 36) / 72 = 11. The minus sign asks for the height of the characters
    // and not of the whole cell.
    spec.height = -((ui::kDialogFontPoints * 96 + 36) / 72);
    spec.char_set = 1;
    spec.face = "Arial Unicode MS";
    mFont = platform::gdi::create_font(spec);

    ui::CreateParams label;
    label.class_name = "STATIC";
    label.title = " ";
    label.style = kLabelStyle;
    label.parent = pane;
    mDateLabel = ui::create_window(label);
    mSecondLabel = ui::create_window(label);
    ui::set_window_text(mSecondLabel, resource(kDescriptionText));
    for (platform::Handle l : {mDateLabel, mSecondLabel})
        ui::send_message(l, ui::kMsgSetFont, static_cast<uintptr_t>(mFont), 0);
    mDateLook.Attach(mDateLabel);
    mDateLook.SetWhite();
    mSecondLook.Attach(mSecondLabel);
    mSecondLook.SetWhite();

    ui::CreateParams box;
    box.class_name = "EDIT";
    box.style = kBoxStyle;
    box.ex_style = ui::kExStyleClientEdge;
    box.parent = pane;
    mDescription = ui::create_window(box);
    ui::send_message(mDescription, ui::kEditSetLimitText, kBoxLimit, 0);
    ui::send_message(mDescription, ui::kMsgSetFont, static_cast<uintptr_t>(mFont), 0);
    // Nothing is shown yet. ShowDescription enables the box once a comment is.
    ui::enable_window(mDescription, false);

    Layout();
}

/* ---- toolbars and layout ------------------------------------------------------------- */

void ReviewTreePanel::DestroyToolbars()
{
    // Goes over the addresses of the members so that each handle is set back to null, which makes
    // a second call harmless. A bar leaves mStates before its window is destroyed, so no dead
    // handle stays registered.
    for (platform::Handle *bar : {&mTopToolbar, &mSideToolbar, &mInkToolbar, &mLowerSideToolbar}) {
        if (*bar == platform::kNullHandle)
            continue;
        if (mStates)
            mStates->UnregisterToolbar(*bar);
        if (ui::is_window(*bar))
            ui::destroy_window(*bar);
        *bar = platform::kNullHandle;
    }
    // Toolbars draw from these lists but don't own them, so the lists are freed here, after the
    // bars that use them are gone.
    for (platform::Handle images : mToolbarImages)
        ui::image_list_destroy(images);
    mToolbarImages.clear();
}

platform::Handle ReviewTreePanel::MakeToolbar(uint32_t resource_id, uint32_t bitmap, bool with_texts)
{
    ui::CreateParams params;
    params.class_name = "ToolbarWindow32";
    params.style = kToolbarStyle;
    params.id = kToolbarId;
    params.parent = GetWindow();
    platform::Handle bar = ui::create_window(params);
    if (bar == platform::kNullHandle)
        return bar;
    if (with_texts) {
        // One text per button, each ended by a zero, the list by two.
        std::string texts = resource(kToolbarTexts);
        // The resource holds the texts in one string: "New|Delete" becomes "New", zero, "Delete",
        // and the two zeros added below end the last text and the list.
        std::replace(texts.begin(), texts.end(), '|', '\0');
        texts.push_back('\0');
        texts.push_back('\0');
        ui::send_message(bar, ui::kToolbarAddString, 0, reinterpret_cast<intptr_t>(texts.data()));
    }
    ui::load_toolbar_buttons(bar, RedlineResources(), resource_id, with_texts);
    // The plain and the hot images are loaded from the same bitmap into two lists, both kept in
    // mToolbarImages for DestroyToolbars. If a load fails, the bar does without that list.
    for (uint32_t message : {uint32_t(ui::kToolbarSetImageList), uint32_t(ui::kToolbarSetHotImageList)}) {
        platform::Handle images = ui::image_list_load_bitmap(RedlineResources(), bitmap, 24, 0, kToolbarMask);
        if (images == platform::kNullHandle)
            continue;
        mToolbarImages.push_back(images);
        ui::send_message(bar, message, 0, static_cast<intptr_t>(images));
    }
    if (mStates)
        mStates->RegisterToolbar(bar);
    return bar;
}

void ReviewTreePanel::CreateToolbars()
{
    // Runs at the start and again for each rebuild event, so the old bars and their images go
    // first. Callers run Layout afterwards, as the new windows have no place yet.
    DestroyToolbars();
    // The top toolbar has texts unless the view's system options hide them.
    TolvarView *view = CurrentView();
    bool const with_text = !view || view->GetSystemOptions()->GetToolbarText();
    mTopToolbar = MakeToolbar(414, 455, with_text);
    platform::Rect first;
    // The height is that of the first button, which is larger with texts. If the bar can't tell
    // it, the height measured before stays.
    if (ui::send_message(mTopToolbar, ui::kToolbarGetItemRect, 0, reinterpret_cast<intptr_t>(&first)))
        mTopToolbarHeight = first.height();
    mSideToolbar = MakeToolbar(463, 462, false);
    ui::send_message(mSideToolbar, ui::kToolbarSetRows, 3, 0);
    if (CNevraTabletInfo::IsTabletPC()) {
        mInkToolbar = MakeToolbar(461, 460, false);
        ui::send_message(mInkToolbar, ui::kToolbarSetRows, 3, 0);
    }
    mLowerSideToolbar = MakeToolbar(447, 446, false);
    ui::send_message(mLowerSideToolbar, ui::kToolbarSetRows, 11, 0);
}

namespace {

/* The box of a toolbar's buttons as it lays them out now, from its left top
 * corner: the right and bottom edges of its furthest buttons. */
platform::Size buttons_extent(platform::Handle toolbar)
{
    platform::Size extent{0, 0};
    if (toolbar == platform::kNullHandle)
        return extent;
    auto const count = static_cast<int32_t>(ui::send_message(toolbar, ui::kToolbarButtonCount, 0, 0));
    for (int32_t i = 0; i < count; ++i) {
        platform::Rect r{};
        if (ui::send_message(toolbar, ui::kToolbarGetItemRect, static_cast<uintptr_t>(i),
                             reinterpret_cast<intptr_t>(&r))) {
            // Buttons can stand in several rows, so the last one need not reach furthest. Right
            // edges of 60, 90 and 40 give a width of 90.
            extent.cx = std::max(extent.cx, r.right);
            extent.cy = std::max(extent.cy, r.bottom);
        }
    }
    return extent;
}

} // namespace

platform::Size ReviewTreePanel::LeastSize() const
{
    // Across: the top toolbar's buttons, then the side strips (Layout).
    // Down: the side strips, and the smallest tree above the labels and the
    // description below it.
    int32_t const across = buttons_extent(mTopToolbar).cx + 36;
    // 98 is the upper strip, 96 high, and a gap of 2. The ink toolbar takes the same again, as in
    // Layout, where the lower strip then begins at 196.
    int32_t strips = 98 + buttons_extent(mLowerSideToolbar).cy;
    if (mInkToolbar != platform::kNullHandle)
        strips += 98;
    // Below kLayoutTreeFrom, Layout gives the tree the whole height and the labels and the box
    // fall outside the pane, so the pane must not become lower than that, however small the rest
    // is. The 250 is the room Layout keeps for them.
    int32_t const column = std::max(kLayoutTreeFrom, mTopToolbarHeight + 250 + kLeastTreeHeight);
    return platform::Size{across, std::max(strips, column)};
}

void ReviewTreePanel::Layout()
{
    platform::Rect client;
    if (GetWindow() == platform::kNullHandle || ui::get_client_rect(GetWindow(), client) != platform::Status::Ok ||
        client.width() <= 0 || client.height() <= 0)
        return;
    // Must agree with the width LeastSize adds for the side strips.
    int32_t const w = client.width() - 36;
    int32_t const h = mTopToolbarHeight;
    if (mTopToolbar != platform::kNullHandle)
        ui::move_window(mTopToolbar, 0, 0, w, h, true);
    if (mSideToolbar != platform::kNullHandle)
        ui::move_window(mSideToolbar, w + 2, 0, 34, 96, true);
    // Where the lower strip begins: right below the upper one, or 98 further down when the ink
    // toolbar stands between them.
    int32_t y0 = 98;
    if (mInkToolbar != platform::kNullHandle) {
        ui::move_window(mInkToolbar, w + 2, 98, 34, 96, true);
        y0 = 196;
    }
    if (mLowerSideToolbar != platform::kNullHandle)
        ui::move_window(mLowerSideToolbar, w + 2, y0, 34, client.bottom - y0, true);
    // The 250 covers both labels and the box (16 + 30 + 197 = 243), the pixel under the toolbar
    // and 6 at the bottom. With a client height of 600 and h = 40, the tree is 310 high and runs
    // from 41 to 351, the labels end at 367 and 397, and the box ends at 594.
    int32_t const tree_height = client.bottom >= kLayoutTreeFrom ? client.bottom - (h + 250) : client.bottom;
    int32_t y = h + 1;
    if (mTree != platform::kNullHandle)
        ui::move_window(mTree, 0, y, w, tree_height, true);
    y += tree_height;
    if (mDateLabel != platform::kNullHandle)
        ui::move_window(mDateLabel, 0, y, w, 16, true);
    y += 16;
    if (mSecondLabel != platform::kNullHandle)
        ui::move_window(mSecondLabel, 0, y, w, 30, true);
    y += 30;
    if (mDescription != platform::kNullHandle)
        ui::move_window(mDescription, 0, y, w, 197, true);
}

void ReviewTreePanel::OnEraseBackground()
{
    platform::Handle const pane = GetWindow();
    platform::Handle dc = platform::gdi::get_dc(pane);
    if (dc != platform::kNullHandle) {
        platform::Rect client, bar{0, 0, 0, 0};
        ui::get_client_rect(pane, client);
        if (mTopToolbar != platform::kNullHandle) {
            ui::get_window_rect(mTopToolbar, bar);
            // The window rectangle is in screen coordinates. Just the corner is converted, and
            // width and height are added to it again.
            platform::Point top_left{bar.left, bar.top};
            ui::screen_to_client(pane, top_left);
            bar = platform::Rect{top_left.x, top_left.y, top_left.x + bar.width(), top_left.y + bar.height()};
            platform::gdi::fill_rect(dc, bar, ui::system_color_brush(ui::kColorButtonFace));
        }
        // Without a top toolbar bar.bottom is still 0, and the white covers the whole client area.
        platform::Rect below{client.left, bar.bottom, client.right, client.bottom};
        platform::gdi::fill_rect(dc, below, platform::gdi::stock_object(platform::gdi::Stock::WhiteBrush));
        platform::gdi::release_dc(pane, dc);
    }
    // The bars are enabled or greyed here, so each erasing of the background brings them in line
    // with viewPresent.
    bool const present = mAddIn && mAddIn->viewPresent;
    for (platform::Handle bar : {mTopToolbar, mLowerSideToolbar, mSideToolbar, mInkToolbar})
        if (bar != platform::kNullHandle)
            ui::enable_window(bar, present);
}

/* ---- building the tree ----------------------------------------------------------------- */

ui::TreeItem ReviewTreePanel::RootItem() const
{
    // Answers 0 for an empty tree, which FindItemByKey takes as nothing to search.
    return static_cast<ui::TreeItem>(ui::send_message(mTree, ui::kTreeGetNextItem, ui::kTreeNextRoot, 0));
}

void ReviewTreePanel::Rebuild(bool refresh)
{
    // The caret is taken off before the items go. Otherwise the tree would hand the selection on
    // as it deletes, and OnSelChanged opens the comment it is handed.
    ui::send_message(mTree, ui::kTreeSelectItem, ui::kTreeNextCaret, 0);
    ui::send_message(mTree, ui::kTreeDeleteItem, 0, ui::kTreeRoot);
    // The handle died with its item; InsertOne sets it again if the open comment is still in the
    // tree.
    mOpenItem = 0;

    TolvarView *view = CurrentView();
    ITolvarManager *m = manager();
    if (!view || !m || view->GetReviewState().containerKey == -1)
        return;
    // The view this tree is built for. OnSelChanged and OnClick compare it with the current view
    // and leave comments alone while the two differ.
    mView = view;
    TolvarModel *model = view->GetTolvarModel();
    TC_Key const model_key = model_key_of(view);
    if (model_key == -1)
        return;
    bool const album = model->IsAlbum();
    // The path is relative to the model segment, opened below: an album's configurations are under
    // "../asm", those of other models directly under the model.
    char const *root_path = album ? "../asm" : ".";

    std::vector<TC_Key> configs;
    {
        OpenSegment open_model(m, model_key);
        if (!TolvarUtils::SegmentExists(root_path))
            return;
        // The keys are collected while the search runs, and the segments are opened after it has
        // ended and the model is closed again.
        m->TC_Begin_Contents_Search(root_path, "subsegments");
        EString type;
        TC_Key key = -1;
        while (m->TC_Find_Contents(type, &key))
            if (contains(last_component(pathname_of(m, key)), "config"))
                configs.push_back(key);
        m->TC_End_Contents_Search();
    }
    // An album counts the "drw" segment of its root as one more configuration, although its name
    // does not contain "config". Other models without configurations stand for their own, as with
    // the fallback of configurations_of.
    if (album) {
        OpenSegment open_root(m, model->GetRootKey());
        if (open_root) {
            configs.push_back(m->TC_KOpen_Segment("drw"));
            m->TC_Close_Segment();
        }
    } else if (configs.empty()) {
        configs.push_back(model_key);
    }

    // Every comment of every sheet, in the order found.
    std::vector<ReviewTreeItem> items;
    for (TC_Key config : configs)
        for (TC_Key sheet : sheets_of(config)) {
            OpenSegment open_sheet(m, sheet);
            m->TC_Open_Segment("SheetReviews");
            // Just the key and the name are taken while the segment is open. Numbers and parents
            // are asked for later, with no sheet open.
            for (auto &[key, name] : open_named_comments())
                items.push_back(ReviewTreeItem{key, 0, {}, std::move(name)});
            m->TC_Close_Segment();
        }
    bool shown_found = false;
    std::unordered_map<TC_Key, size_t> index_of;
    index_of.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        // Read once and kept, since the sort below compares the numbers many times.
        items[i].number = GetCommentNumber(items[i].key);
        index_of.emplace(items[i].key, i);
        shown_found = shown_found || items[i].key == mShownKey;
    }
    // The shown comment is no longer among the sheets. Forgetting it keeps ShowDescription, at the
    // end, from saving the text of the box to it.
    if (!shown_found)
        mShownKey = -1;

    // Replies whose parent resolves wait; the rest are top-level.
    struct Pending {
        size_t item;
        TC_Key parent;
    };
    std::vector<size_t> top;
    std::vector<Pending> pending;
    for (size_t i = 0; i < items.size(); ++i) {
        std::string const path = text_of(GetCommentParentPath(items[i].key));
        // An empty path means a comment of its own. A path that leads nowhere also gives -1, so a
        // reply whose parent was deleted is still listed, at the top level.
        TC_Key const parent = path.empty() ? -1 : resolve_below_model(model_key, path);
        if (parent == -1)
            top.push_back(i);
        else
            pending.push_back(Pending{i, parent});
    }

    // A reply joins its parent once the parent is in the tree. Attaching
    // in passes over the pending list (a reply whose parent joined earlier
    // in the same pass joins in that pass) gives each reply a pass and a
    // place; replies are listed under their parent in that order. The
    // passes are computed from the top-level items down, each reply once,
    // so a long chain costs no more than a flat list. Replies that never
    // join (a parent outside the tree, or parents naming each other) are
    // shown as top-level comments.
    std::unordered_map<TC_Key, std::vector<size_t>> waiting; // parent key -> pending places
    // The lists hold places in pending and not item indexes. They are filled in rising order,
    // which is the order a pass would meet the replies.
    for (size_t j = 0; j < pending.size(); ++j)
        waiting[pending[j].parent].push_back(j);
    // Pass 0 is for top-level items, and replies start at pass 1. The place is the position in
    // pending, so no two replies share both values.
    struct When {
        size_t pass = 0;
        size_t place = 0;
        bool attached = false;
    };
    std::vector<When> when(items.size());
    std::vector<size_t> work;
    for (size_t i : top) {
        when[i].attached = true;
        work.push_back(i);
    }
    while (!work.empty()) {
        // The last item is taken first, yet the order of the work does not change the result: the
        // pass of a reply depends on its parent's pass and the two places alone.
        size_t const parent = work.back();
        work.pop_back();
        auto found = waiting.find(items[parent].key);
        if (found == waiting.end())
            continue;
        When const at = when[parent];
        for (size_t j : found->second) {
            size_t const child = pending[j].item;
            // Keeps a reply from being listed twice should two items carry the same key and so
            // find the same waiting list.
            if (when[child].attached)
                continue;
            // A pass runs forward, so a reply joins in its parent's pass only if it stands behind
            // the parent in pending. Let A be top-level and pending hold C under B, B under A, D
            // under B. B joins in pass 1 at place 1. C, at place 0, was passed already and gets
            // pass 2; D, at place 2, gets pass 1. B therefore lists D before C.
            bool const same_pass = at.pass >= 1 && at.place < j;
            when[child] = When{same_pass ? at.pass : at.pass + 1, j, true};
            items[parent].replies.push_back(child);
            work.push_back(child);
        }
    }
    for (ReviewTreeItem &item : items)
        if (item.replies.size() > 1)
            std::sort(item.replies.begin(), item.replies.end(), [&](size_t a, size_t b) {
                return when[a].pass != when[b].pass ? when[a].pass < when[b].pass : when[a].place < when[b].place;
            });
    // A reply to such a comment is unattached too and comes to the top level beside it. Since the
    // work never reached any of them, their reply lists are empty and none is inserted twice.
    for (Pending const &p : pending)
        if (!when[p.item].attached)
            top.push_back(p.item);

    // Comments with equal numbers keep the order they were found in, with the unattached replies
    // after the others.
    std::stable_sort(top.begin(), top.end(),
                     [&](size_t a, size_t b) { return items[a].number < items[b].number; });

    // The names are kept for the length of one build, so a changed reviewer name shows at the next
    // one.
    mReviewers.clear();
    ui::TreeItem const root = InsertOne(-1, "toplevel", ui::kTreeRoot, !top.empty());
    for (size_t i : top)
        InsertItem(items, i, root);
    mReviewers.clear();

    // Deleting the items has reset the selection, so it is taken again from the view's open
    // comment. When none is open this is -1, and ShowDescription stays with the comment shown
    // before.
    mSelectedKey = view->GetReviewState().openCommentKey;
    ShowDescription(false);
    if (refresh)
        ui::update_window(GetWindow());
}

ui::TreeItem ReviewTreePanel::InsertItem(std::vector<ReviewTreeItem> const &items, size_t index,
                                         ui::TreeItem parent)
{
    ui::TreeItem first = 0;
    // Holds items still to be inserted, each with the tree item it goes under. A parent is made
    // before its replies are pushed, because they need its handle.
    std::vector<std::pair<size_t, ui::TreeItem>> stack{{index, parent}};
    while (!stack.empty()) {
        auto const [i, under] = stack.back();
        stack.pop_back();
        ui::TreeItem const made = InsertOne(items[i].key, items[i].name, under, !items[i].replies.empty());
        if (made == 0)
            continue; // its replies stay out with it
        if (first == 0)
            first = made;
        // Reversed, so that the first reply comes off the stack first.
        for (auto r = items[i].replies.rbegin(); r != items[i].replies.rend(); ++r)
            stack.emplace_back(*r, made);
    }
    return first;
}

std::string ReviewTreePanel::ReviewerOf(TC_Key comment)
{
    // Many comments share one review, so the reviewer's name is looked up once per review and then
    // found in mReviewers.
    TC_Key const review = ReviewOfComment(mView, comment);
    auto found = mReviewers.find(review);
    if (found != mReviewers.end())
        return found->second;
    std::string name = text_of(GetReviewerName(mView, review));
    mReviewers.emplace(review, name);
    return name;
}

ui::TreeItem ReviewTreePanel::InsertOne(TC_Key key, std::string const &name, ui::TreeItem parent, bool has_replies)
{
    ITolvarManager *m = manager();
    // Decides by name what may enter the tree: "comment3" and "toplevel" do, "comment_3" does not.
    // A refusal answers 0, and InsertItem then leaves out the replies as well.
    bool const is_comment = contains(name, "comment");
    if ((!is_comment && !contains(name, "toplevel")) || contains(name, "comment_"))
        return 0;

    ui::TreeInsert insert;
    insert.parent = parent;
    insert.insert_after = ui::kTreeLast;
    ui::TreeItemInfo &item = insert.item;
    item.mask = ui::kTreeItemText | ui::kTreeItemImage | ui::kTreeItemSelectedImage | ui::kTreeItemParam |
                ui::kTreeItemState | ui::kTreeItemChildren;
    // The key travels with the item, and the other methods read it back from here. The root gets
    // -1, which is also the value for no comment, so a search for -1 finds the root.
    item.param = key;
    item.state_mask = ui::kTreeStateExpanded | ui::kTreeStateBold | ui::kTreeStateOverlayMask;
    bool open = false;
    if (key == -1) {
        item.text = resource(kRootText);
        item.image = kImageRoot;
        item.selected_image = kImageRootSelected;
        item.state = ui::kTreeStateExpanded;
        item.children = has_replies ? 1 : 0;
    } else {
        TolvarView *view = mView;
        item.text = ReviewerOf(key) + " - " + text_of(GetCommentTitle(key));
        open = view && key == view->GetReviewState().openCommentKey;
        item.image = open ? kImageOpen : kImageComment;
        item.selected_image = open ? kImageOpenSelected : kImageCommentSelected;
        item.children = has_replies ? 1 : 0;
        std::string expanded;
        m->TC_Open_Segment_By_Key(key);
        expanded = open_option("expanded");
        m->TC_Close_Segment();
        // States 1 and 2 get their overlay; a comment in any other state shows its bare image.
        switch (CommentAcceptedState(key)) {
        case 1: item.state |= ui::tree_overlay(1); break;
        case 2: item.state |= ui::tree_overlay(2); break;
        default: break;
        }
        // Just a stored "false" collapses an item. A comment without the option, which gives an
        // empty text, starts expanded.
        if (!contains(expanded, "false"))
            item.state |= ui::kTreeStateExpanded;
        // Bold marks a comment this user has not seen. SelectOpenByKey takes the mark off when the
        // comment is opened.
        if (!IsCommentSeenByMe(view, key))
            item.state |= ui::kTreeStateBold;
    }
    auto const made =
        static_cast<ui::TreeItem>(ui::send_message(mTree, ui::kTreeInsertItem, 0, reinterpret_cast<intptr_t>(&insert)));
    if (made != 0 && open)
        mOpenItem = made;
    return made;
}

/* ---- finding and selecting --------------------------------------------------------------- */

ui::TreeItem ReviewTreePanel::FindItemByKey(ui::TreeItem item, TC_Key key) const
{
    // The walk covers the given item, what is below it and the siblings after it, in the order the
    // tree shows them. Started at the root, it covers the whole tree.
    std::vector<ui::TreeItem> stack;
    if (item != 0)
        stack.push_back(item);
    while (!stack.empty()) {
        ui::TreeItem const at = stack.back();
        stack.pop_back();
        ui::TreeItemInfo info;
        info.item = at;
        info.mask = ui::kTreeItemParam;
        if (ui::send_message(mTree, ui::kTreeGetItem, 0, reinterpret_cast<intptr_t>(&info)) && info.param == key)
            return at;
        // The children come before the next sibling: pushed last.
        auto const next =
            static_cast<ui::TreeItem>(ui::send_message(mTree, ui::kTreeGetNextItem, ui::kTreeNextSibling, at));
        if (next != 0)
            stack.push_back(next);
        auto const child =
            static_cast<ui::TreeItem>(ui::send_message(mTree, ui::kTreeGetNextItem, ui::kTreeNextChild, at));
        if (child != 0)
            stack.push_back(child);
    }
    return 0;
}

void ReviewTreePanel::SelectByKey(ui::TreeItem item, TC_Key key)
{
    ui::TreeItem const found = FindItemByKey(item, key);
    if (found == 0)
        return;
    // Set and shown before the caret moves. If the caret is on the item already, the tree sends no
    // notice and OnSelChanged would not do it.
    mSelectedKey = key;
    ShowDescription(false);
    ui::send_message(mTree, ui::kTreeSelectItem, ui::kTreeNextCaret, found);
}

void ReviewTreePanel::SetItemImages(ui::TreeItem item, int32_t image, int32_t selected)
{
    ui::TreeItemInfo info;
    info.item = item;
    // The mask limits the change to the two images; text, state and key of the item stay.
    info.mask = ui::kTreeItemImage | ui::kTreeItemSelectedImage;
    info.image = image;
    info.selected_image = selected;
    ui::send_message(mTree, ui::kTreeSetItem, 0, reinterpret_cast<intptr_t>(&info));
}

void ReviewTreePanel::SelectOpenByKey(TC_Key key)
{
    ui::TreeItem const item = FindItemByKey(RootItem(), key);
    if (item != 0) {
        // Moving the caret calls OnSelChanged, which can come back here through
        // OpenSelectedComment. By then the caret is on this item, so the tree sends no further
        // notice and the calls end.
        ui::send_message(mTree, ui::kTreeSelectItem, ui::kTreeNextCaret, item);
        SetItemImages(item, kImageOpen, kImageOpenSelected);
        ui::TreeItemInfo plain;
        plain.item = item;
        plain.mask = ui::kTreeItemState;
        // State 0 under a mask of bold alone removes the bold and leaves the expanded state and
        // the overlay untouched.
        plain.state = 0;
        plain.state_mask = ui::kTreeStateBold;
        ui::send_message(mTree, ui::kTreeSetItem, 0, reinterpret_cast<intptr_t>(&plain));
        mSelectedKey = key;
        mOpenItem = item;
    }
    EDocument *document = ActiveDocument();
    // Runs also when the key has no item in the tree; the selection from before is passed then.
    // The second argument is 1 for a document that is no drawing, and 0 for a drawing or when
    // there is no document.
    SelectMarkup(mSelectedKey, document && document->GetNevraType() != TolvarModel::kDrawing ? 1 : 0);
}

void ReviewTreePanel::OpenSelectedComment()
{
    if (mSelectedKey == -1 || !contains(name_of(mSelectedKey), "comment"))
        return;
    // Opening a comment can raise events, and HandleEvent changes mSelectedKey for some of them.
    // The copy puts the selection back afterwards.
    TC_Key const key = mSelectedKey;
    OpenComment(key, false);
    mSelectedKey = key;
    mReadOnly = !IsCurrentReviewersComment(CurrentView(), key);
    ui::TreeItemInfo probe;
    probe.item = mOpenItem;
    // The item that was open goes back to the plain images before the new one gets the open ones.
    // It is probed first because the tree may have been rebuilt and the handle may be gone.
    if (mOpenItem != 0 && ui::send_message(mTree, ui::kTreeGetItem, 0, reinterpret_cast<intptr_t>(&probe)))
        SetItemImages(mOpenItem, kImageComment, kImageCommentSelected);
    SelectOpenByKey(mSelectedKey);
    FocusDescription(true);
    if (TolvarView *view = CurrentView())
        view->Update();
}

bool ReviewTreePanel::HitTest()
{
    // Three outcomes have to be told apart: a comment gives true and its key, the root gives true
    // and -1, and empty space gives false and -1. OnContextMenu chooses its menu by them.
    mSelectedKey = -1;
    bool hit = false;
    ui::TreeHitTest test;
    test.point = ui::get_cursor_pos();
    ui::screen_to_client(mTree, test.point);
    auto const item =
        static_cast<ui::TreeItem>(ui::send_message(mTree, ui::kTreeHitTest, 0, reinterpret_cast<intptr_t>(&test)));
    if (item != 0 && (test.flags & ui::kTreeHitOnItem)) {
        ui::TreeItemInfo info;
        info.item = item;
        info.mask = ui::kTreeItemParam;
        ui::send_message(mTree, ui::kTreeGetItem, 0, reinterpret_cast<intptr_t>(&info));
        mSelectedKey = info.param;
        hit = true;
    }
    ShowDescription(false);
    return hit;
}

intptr_t ReviewTreePanel::OnSelChanging(ui::TreeNotify *notify)
{
    // Item 0 means that the selection is being cleared, as Rebuild does, and must be let through.
    // Any other item without a parent is the root.
    ui::TreeItem const item = notify->new_item.item;
    if (item != 0 && ui::send_message(mTree, ui::kTreeGetNextItem, ui::kTreeNextParent, item) == 0)
        return 1; // the root cannot be selected
    TolvarView *view = CurrentView();
    // With no animation to play, the tool in use ends as the selection
    // moves.
    bool const playable = view && view->GetAnimate() && view->GetAnimate()->GetAnimationValue() != 0;
    EDocument *document = document_of(view);
    if (!playable && document && document->GetOperatorMgr())
        document->GetOperatorMgr()->ExitCurrentOperator();
    return 0;
}

void ReviewTreePanel::OnSelChanged(ui::TreeNotify *notify)
{
    // Kept for OnClick, which the same mouse click reaches afterwards.
    mChosenByClick = notify->action == ui::kTreeByMouse;
    mSelectedKey = notify->new_item.item != 0 ? static_cast<TC_Key>(notify->new_item.param) : -1;
    // The tree still shows the comments of another view here. The key is recorded, but nothing is
    // opened or shown.
    if (CurrentView() != mView)
        return;
    ShowDescription(false);
    if (mSelectedKey != -1)
        OpenSelectedComment();
    if (mAddIn)
        mAddIn->RefreshCommandStates();
}

void ReviewTreePanel::OnClick()
{
    // The tree tells of a click after it changed its selection for it:
    // a click that chose another item has opened that item's comment.
    bool const chose = mChosenByClick;
    mChosenByClick = false;
    if (chose || CurrentView() != mView)
        return;
    ui::TreeHitTest test;
    test.point = ui::get_cursor_pos();
    ui::screen_to_client(mTree, test.point);
    auto const item =
        static_cast<ui::TreeItem>(ui::send_message(mTree, ui::kTreeHitTest, 0, reinterpret_cast<intptr_t>(&test)));
    auto const chosen = static_cast<ui::TreeItem>(ui::send_message(mTree, ui::kTreeGetNextItem, ui::kTreeNextCaret, 0));
    // A click counts when it lands on the chosen item itself; one on its expand button or on the
    // empty space beside it opens nothing.
    if (item == 0 || item != chosen || !(test.flags & ui::kTreeHitOnItem))
        return;
    // The key is read from the tree and not from mSelectedKey, which ClearShown and ShowNewComment
    // set to -1 while the caret stays where it is.
    TC_Key const key = ChosenComment();
    if (key == -1)
        return;
    // Chosen again: as a change of choice does, the tool in use ends and
    // the comment opens with its saved view.
    TolvarView *view = CurrentView();
    bool const playable = view && view->GetAnimate() && view->GetAnimate()->GetAnimationValue() != 0;
    EDocument *document = document_of(view);
    if (!playable && document && document->GetOperatorMgr())
        document->GetOperatorMgr()->ExitCurrentOperator();
    mSelectedKey = key;
    ShowDescription(false);
    OpenSelectedComment();
    // Opening the comment that is open already shows nothing anew: its
    // saved view is brought back here.
    view = CurrentView();
    if (view && view->GetReviewState().openCommentKey == key) {
        RestoreCommentView(mAddIn, key);
        RestoreCommentLayers(key);
        view->Update();
    }
    if (mAddIn)
        mAddIn->RefreshCommandStates();
}

TC_Key ReviewTreePanel::ChosenComment() const
{
    if (mTree == platform::kNullHandle)
        return -1;
    auto const chosen = static_cast<ui::TreeItem>(ui::send_message(mTree, ui::kTreeGetNextItem, ui::kTreeNextCaret, 0));
    if (chosen == 0)
        return -1;
    ui::TreeItemInfo info;
    info.item = chosen;
    info.mask = ui::kTreeItemParam;
    if (!ui::send_message(mTree, ui::kTreeGetItem, 0, reinterpret_cast<intptr_t>(&info)))
        return -1;
    TC_Key const key = static_cast<TC_Key>(info.param);
    // The segment can have been deleted since the tree was built, so the key is checked before it
    // is used. The root, with its -1, drops out here too.
    if (key == -1 || !TolvarUtils::IsValidSegmentKey(key) || !contains(name_of(key), "comment"))
        return -1;
    return key;
}

void ReviewTreePanel::OnItemExpanded(ui::TreeNotify *notify)
{
    TC_Key const key = static_cast<TC_Key>(notify->new_item.param);
    // Stores the state so that InsertOne can restore it at the next build. The root has no
    // segment, name_of gives an empty text for it, and nothing is stored.
    if (contains(name_of(key), "comment")) {
        bool const expanded = (notify->new_item.state & ui::kTreeStateExpanded) != 0;
        OpenSegment open(manager(), key);
        if (open)
            TolvarUtils::SetUserOptionText("expanded", EString(expanded ? "true" : "false"));
    }
    if (TolvarView *view = CurrentView())
        if (TolvarModel *model = view->GetTolvarModel()) {
            model->SetModified(0, true);
            model->SetModified(1, true);
        }
}

/* ---- the description box --------------------------------------------------------------------- */

void ReviewTreePanel::ShowDescription(bool save)
{
    // Must come before mShownKey changes: the text in the box still belongs to the comment shown
    // until now.
    SaveDescription(save);
    // Without a selection the pane goes on showing the comment it has. To empty it, mShownKey must
    // be set to -1 as well.
    if (mSelectedKey != -1)
        mShownKey = mSelectedKey;
    std::string label = resource(kCreatedText);
    std::string box = " ";
    if (contains(name_of(mShownKey), "comment")) {
        label += text_of(GetCommentDateText(mShownKey));
        box = text_of(GetCommentDescription(mShownKey));
    }
    // Both through the controls' own text message: the label draws itself
    // again with the new text, and what the box edits is the shown
    // comment's description and not the text typed before.
    ui::send_message(mDateLabel, ui::kMsgSetText, 0, reinterpret_cast<intptr_t>(label.c_str()));
    ui::send_message(mDescription, ui::kMsgSetText, 0, reinterpret_cast<intptr_t>(box.c_str()));
    if (mShownKey == -1) {
        mReadOnly = true;
        ui::enable_window(mDescription, false);
        ui::enable_window(mSecondLabel, false);
    } else {
        // The box stays enabled for another reviewer's comment. mReadOnly is what guards it:
        // HandleBoxKey looks at it before a key gets through.
        mReadOnly = !IsCurrentReviewersComment(CurrentView(), mShownKey);
        ui::enable_window(mDescription, true);
        ui::enable_window(mSecondLabel, true);
    }
}

void ReviewTreePanel::SaveDescription(bool)
{
    if (mShownKey == -1 || mDescription == platform::kNullHandle)
        return;
    std::string const text = first_characters(ui::get_window_text(mDescription), kDescriptionRoom);
    ITolvarManager *m = manager();
    TolvarView *view = CurrentView();
    TC_Key const model = model_key_of(view);
    // The comment can have been deleted while it was shown, and its key is then no longer valid.
    if (!m || model == -1 || !TolvarUtils::IsValidSegmentKey(mShownKey))
        return;
    std::string const path = pathname_of(m, mShownKey);
    // Stores only into a comment below the current model. After a change of document the shown
    // comment lies under another path, and its text is left alone.
    if (contains(path, "scratch") || !contains(path, pathname_of(m, model).c_str()))
        return;
    // The same text again changes nothing, and leaves the markup as
    // unchanged as it was.
    if (text == text_of(GetCommentDescription(mShownKey)))
        return;
    EDocument *document = document_of(view);
    // The change goes through the hook, with the document. Without either of them nothing is
    // stored.
    if (auto run = Hooks().runSetCommentDescription; run && document)
        run(document, mShownKey, EString(text.c_str()));
}

void ReviewTreePanel::FocusDescription(bool with_caret)
{
    ui::set_focus(mDescription);
    if (!with_caret)
        return;
    std::string const text = ui::get_window_text(mDescription);
    // With a '>' in the text the caret goes two units before it, or to the start if there are
    // fewer; otherwise it goes to the end. find answers in bytes and the box counts UTF-16 units,
    // hence the conversion: in "ééé>" the mark is at byte 6 but at unit 3, and the caret goes to
    // 1.
    size_t const mark = text.find('>');
    size_t at = utf16_length(text);
    if (mark != std::string::npos) {
        size_t const before = utf16_length(text.substr(0, mark));
        at = before >= 2 ? before - 2 : 0;
    }
    ui::send_message(mDescription, ui::kEditSetSel, at, static_cast<intptr_t>(at));
}

void ReviewTreePanel::ClearShown()
{
    // The selection is dropped first, so that ShowDescription does not move on to another comment.
    // mShownKey is dropped last, because SaveDescription needs it to know where the text belongs.
    mSelectedKey = -1;
    if (CurrentView())
        ShowDescription(true);
    mShownKey = -1;
}

/* ---- commands ------------------------------------------------------------------------------------ */

TC_Key ReviewTreePanel::ItemKey() const
{
    // The tree's own choice goes before the item selected in the add-in.
    if (mSelectedKey != -1)
        return mSelectedKey;
    return mAddIn ? mAddIn->selectedItemKey : -1;
}

void ReviewTreePanel::OnCommand(uint32_t id)
{
    switch (id) {
    case 33000: case 33006: case 33008: case 33009: case 33010: case 33011: case 33012: case 33017:
    case 33018: case 33077: case 33126: case 33127: case 33128: case 33081: case 33183: case 33003:
        // The add-in's own dispatch of these commands.
        if (mAddIn)
            mAddIn->OnCommand(0, static_cast<int32_t>(id), 0);
        return;
    case 33005:
        NewComment();
        return;
    case 33022:
        DeleteWithConfirmation();
        return;
    // The three commands differ in the state they set: 33023 sets 1, 33025 sets 2 and 33026 sets
    // 0.
    case 33023: case 33025: case 33026: {
        TC_Key const key = ItemKey();
        if (key != -1)
            SetCommentAccepted(mAddIn, key, id == 33023 ? 1 : id == 33025 ? 2 : 0);
        return;
    }
    case 33024: case 33086:
        if (mAddIn)
            mAddIn->RequestCommentProperties(id == 33024);
        return;
    case 33052:
        CollapseAll();
        return;
    case 33083:
        ReplyToComment(ItemKey());
        return;
    case 33089:
        RenameSelected();
        return;
    case 33094:
        SaveDescription(false);
        ui::flash_window(mDescription, false);
        return;
    default:
        return;
    }
}

bool ReviewTreePanel::DeleteWithConfirmation()
{
    // False is answered only here, when the selected key names no segment. A refusal and an answer
    // of No both count as handled and give true.
    std::string const name = name_of(mSelectedKey);
    if (name.empty())
        return false;
    EString const caption = ResourceString(kDeleteCaption);
    if (contains(name, "comment") && mSelectedKey != -1 && !IsCurrentReviewersComment(CurrentView(), mSelectedKey)) {
        // Another reviewer's comment stays: the user is told why.
        SayOnlyItsReviewerDeletes();
        return true;
    }
    // A delete cannot be undone: the question starts on No, and where
    // nobody can be asked the comment stays.
    if (contains(name, "comment") && mSelectedKey != -1 &&
        NevraMessageBox(ResourceString(kDeleteQuestion), caption, ui::kBoxYesNo | ui::kBoxDefaultButton2, ui::kIdNo) ==
            ui::kIdYes) {
        TC_Key const key = mSelectedKey;
        // ShowDescription below saves the text of the box first. Forgetting the shown comment here
        // keeps that save from reaching the comment just deleted.
        if (key == mShownKey)
            mShownKey = -1;
        DeleteMarkupItem(key);
        mSelectedKey = -1;
        if (mAddIn)
            mAddIn->selectedCommentKey = -1;
        ShowDescription(false);
    }
    return true;
}

void ReviewTreePanel::NewComment()
{
    // A second click that came before New was greyed finds the comment
    // the first one made still empty: it stays the one comment.
    if (mAddIn && !mAddIn->CanMakeNewComment())
        return;
    // Stores what was typed for the comment shown so far, before the new one takes over the box.
    ShowDescription(false);
    CreateMarkupComment(mAddIn, true, -1);
    ShowNewComment();
}

void ReviewTreePanel::ShowNewComment()
{
    // Both callers have saved the box already. With no comment shown, the save inside
    // ShowDescription does nothing, and the old text can't end up in the new comment.
    mShownKey = -1;
    TolvarView *view = CurrentView();
    // The new comment is not handed over: it is found as the one open in the view, so it must have
    // been made and opened before this call.
    mSelectedKey = view ? view->GetReviewState().openCommentKey : -1;
    ShowDescription(true);
    // The selection served to make ShowDescription show the new comment. mShownKey keeps it from
    // here on, and typed text is saved by that key.
    mSelectedKey = -1;
    mReadOnly = false;
    FocusDescription(false);
    if (view)
        view->Update();
}

void ReviewTreePanel::ReplyToComment(TC_Key key)
{
    if (key == -1)
        return;
    // Same order as in NewComment: the typed text is stored while the box still belongs to the old
    // comment.
    ShowDescription(false);
    mSelectedKey = -1;
    ::ReplyToComment(mAddIn, key);
    ShowNewComment();
}

void ReviewTreePanel::CollapseAll()
{
    ITolvarManager *m = manager();
    ui::TreeItem root = RootItem();
    // Goes over the top-level comments. Replies further down keep their own state and show it when
    // their thread is opened again.
    auto item = static_cast<ui::TreeItem>(ui::send_message(mTree, ui::kTreeGetNextItem, ui::kTreeNextChild, root));
    while (item != 0) {
        ui::TreeItemInfo info;
        info.item = item;
        info.mask = ui::kTreeItemParam;
        ui::send_message(mTree, ui::kTreeGetItem, 0, reinterpret_cast<intptr_t>(&info));
        if (m && TolvarUtils::IsValidSegmentKey(info.param)) {
            OpenSegment open(m, info.param);
            EString options;
            m->TC_Show_User_Options(options);
            // The option is written here because collapsing by message does not notify
            // OnItemExpanded. InsertOne finds the "false" at the next build and keeps the thread
            // closed.
            std::string const text = text_of(options) + ",expanded=false";
            m->TC_Set_User_Options(text.c_str());
        }
        ui::send_message(mTree, ui::kTreeExpand, ui::kTreeCollapse, item);
        item = static_cast<ui::TreeItem>(ui::send_message(mTree, ui::kTreeGetNextItem, ui::kTreeNextSibling, item));
    }
}

void ReviewTreePanel::OnContextMenu()
{
    TolvarView *view = CurrentView();
    if (!view || !mAddIn || !mAddIn->viewPresent)
        return;
    // The hit test moves mSelectedKey to the item under the pointer, so the opening below and the
    // commands of the menu act on that item and not on the one chosen before.
    bool const hit = HitTest();
    OpenSelectedComment();
    EContextMenu menu;
    if (hit && mSelectedKey != -1 && contains(name_of(mSelectedKey), "comment")) {
        bool const own = IsCurrentReviewersComment(view, mSelectedKey);
        menu.AppendItem(ResourceString(33084), 33083);
        // Renaming is offered for the user's own top-level comments. A reply takes its title from
        // its parent, as OnEndLabelEdit writes it. OnBeginLabelEdit tests the same conditions
        // again.
        if (own && GetCommentParentPath(mSelectedKey).IsEmpty())
            menu.AppendItem(ResourceString(33088), 33089);
        if (own) {
            if (menu.GetMenuItemCount() > 0)
                menu.AppendSpacer();
            menu.AppendItem(ResourceString(33031), 33022);
            menu.AppendSpacer();
            menu.AppendItem(ResourceString(515), 33024);
        }
    } else if (hit && mSelectedKey == -1) {
        // The root was hit. Collapsing is offered when there is more than one review. Empty space
        // gets no entry, and the menu stays away.
        if (GetReviewCount() > 1)
            menu.AppendItem(ResourceString(522), 33052);
        menu.AppendItem(ResourceString(33087), 33005);
    }
    if (menu.GetMenuItemCount() > 0)
        menu.DoPopupAtCurrentMousePosition(GetWindow());
}

void ReviewTreePanel::OnToolTipText(ui::TooltipText *tip)
{
    tip->text.clear();
    if (tip->tool_is_window || tip->tool == 0)
        return;
    // The tool's number is also the number of its string. The tip is the part after the last line
    // break: from "Makes a comment\nNew comment" it takes "New comment". A string without a break
    // is used whole, up to 80 characters.
    std::string const text = first_characters(resource(static_cast<uint32_t>(tip->tool)), 255);
    size_t const line = text.rfind('\n');
    tip->text = first_characters(line == std::string::npos ? text : text.substr(line + 1), 80);
}

/* ---- renaming ---------------------------------------------------------------------------------------- */

void ReviewTreePanel::RenameSelected()
{
    // With nothing selected the key is -1 and the search finds the root. OnBeginLabelEdit then
    // refuses the edit, as neither key names a comment.
    ui::TreeItem const item = FindItemByKey(RootItem(), mSelectedKey);
    if (item == 0)
        return;
    // Set before the message, since the tree calls OnBeginLabelEdit while it handles it, and that
    // method takes the comment from here.
    mRenamingKey = mSelectedKey;
    ui::send_message(mTree, ui::kTreeEditLabel, 0, item);
}

intptr_t ReviewTreePanel::OnBeginLabelEdit(ui::TreeLabelEdit *)
{
    ui::TreeItem const selected =
        static_cast<ui::TreeItem>(ui::send_message(mTree, ui::kTreeGetNextItem, ui::kTreeNextCaret, 0));
    // An edit the user starts in the tree itself has no mRenamingKey and needs a selected comment;
    // one started by RenameSelected brings its own key.
    if (mRenamingKey == -1 && (selected == 0 || mSelectedKey == -1))
        return 1;
    if (mRenamingKey != -1)
        mSelectedKey = mRenamingKey;
    TC_Key const key = mSelectedKey;
    if (contains(name_of(key), "comment") && GetCommentParentPath(key).IsEmpty() &&
        IsCurrentReviewersComment(CurrentView(), key)) {
        auto const box = static_cast<platform::Handle>(ui::send_message(mTree, ui::kTreeGetEditControl, 0, 0));
        // The item reads reviewer, " - ", title. Just the title may be edited, so the edit box
        // gets it alone, all selected.
        ui::set_window_text(box, text_of(GetCommentTitle(key)));
        ui::send_message(box, ui::kEditSetSel, 0, -1);
        // From now until OnEndLabelEdit this key marks an edit in progress, and PreTranslateKey
        // sends keys to the edit because of it.
        mRenamingKey = key;
        return 0;
    }
    mRenamingKey = -1;
    return 1;
}

void ReviewTreePanel::OnEndLabelEdit(ui::TreeLabelEdit *edit)
{
    // A cancelled edit comes without text. It is treated like an empty title: nothing is changed,
    // and just the clean-up at the end runs.
    std::string text = edit->text ? first_characters(edit->text, kTitleRoom) : std::string();
    char const *const blanks = " \t\r\n";
    size_t const begin = text.find_first_not_of(blanks);
    // Cuts blanks at both ends. In " \tPump " the first other character is at 2 and the last at 5,
    // so 5 - 2 + 1 = 4 characters are taken. A text of blanks alone becomes empty and leaves the
    // title as it was.
    text = begin == std::string::npos ? std::string() : text.substr(begin, text.find_last_not_of(blanks) - begin + 1);
    TC_Key const key = mRenamingKey;
    if (!text.empty() && key != -1) {
        SetCommentTitle(key, EString(text.c_str()));
        TolvarView *view = CurrentView();
        TC_Key const model = model_key_of(view);
        EDynList replies;
        CollectReplies(replies, view, key);
        std::string const prefix = resource(kReplyPrefix);
        // Each reply is titled with the prefix and its parent's title as it is at that moment. For
        // a reply to a reply the order of the list therefore matters: the parent must have been
        // retitled before it.
        for (int i = 0; i < replies.Count(); ++i) {
            TC_Key const reply = replies.At(i);
            std::string const path = text_of(GetCommentParentPath(reply));
            if (path.empty())
                continue;
            TC_Key const parent = resolve_below_model(model, path);
            SetCommentTitle(reply, EString((prefix + text_of(GetCommentTitle(parent))).c_str()));
        }
        // A title is kept by a save: the close asks about it.
        if (TolvarModel *changed = view ? view->GetTolvarModel() : nullptr) {
            changed->SetModified(0, true);
            changed->SetModified(1, true);
        }
    }
    mRenamingKey = -1;
    // The tree did not take the typed text, so the build is what shows the new titles with their
    // reviewers. The rename key is cleared first, as the edit is over.
    Rebuild(true);
}

/* ---- keys ---------------------------------------------------------------------------------------------- */

int ReviewTreePanel::PreTranslateKey(ui::Message *msg)
{
    if (!msg || msg->message != ui::kMsgKeyDown || !mAddIn || !mAddIn->viewPresent ||
        GetWindow() == platform::kNullHandle)
        return 0;
    // While a label or the description is being edited, keys go straight to the focused edit, so
    // that Delete and Escape act on the text and not as commands of the pane.
    bool const renaming = mRenamingKey != -1;
    if (renaming || ui::get_focus() == mDescription)
        return HandleBoxKey(msg);

    // The arrows are dispatched to the tree here and reported as handled, so that nothing behind
    // this handler uses them for something else.
    if ((msg->wparam == ui::kKeyUp || msg->wparam == ui::kKeyDown) && msg->window == mTree) {
        ui::translate_message(*msg);
        ui::dispatch_message(*msg);
        return 1;
    }
    switch (msg->wparam) {
    case ui::kKeyDelete:
        if (mSelectedKey == -1)
            return 0;
        // The key is left to the caller in one case: the add-in has an item selected that is no
        // comment, while the comment chosen here is the user's own.
        if (mAddIn->selectedItemKey == -1 || mAddIn->selectedIsComment ||
            !IsCurrentReviewersComment(CurrentView(), mSelectedKey)) {
            // A comment goes after the question; another reviewer's
            // comment stays, and the user is told why.
            DeleteWithConfirmation();
            return 1;
        }
        return 0;
    case ui::kKeyEscape: {
        EDocument *document = document_of(CurrentView());
        if (document && document->GetOperatorMgr())
            document->GetOperatorMgr()->ExitCurrentOperator();
        return 1;
    }
    default:
        // Typing in the pane with a comment chosen writes its description;
        // a key for another window (the view) is that window's.
        if (mSelectedKey == -1 || !InPane(msg->window))
            return 0;
        // The focus moves before HandleBoxKey runs, since that method recognises typing in the box
        // by the focus. The message is then pointed at the box so that the character lands there.
        FocusDescription(true);
        msg->window = mDescription;
        return HandleBoxKey(msg);
    }
}

bool ReviewTreePanel::InPane(platform::Handle window) const
{
    platform::Handle const pane = GetWindow();
    // Climbs from the window through its parents until the pane is met. The bound of 256 steps
    // ends the climb whatever the chain looks like.
    for (int depth = 0; window != platform::kNullHandle && depth < 256; ++depth, window = ui::get_parent(window))
        if (window == pane)
            return true;
    return false;
}

int ReviewTreePanel::HandleBoxKey(ui::Message *msg)
{
    // Typing in another reviewer's comment is turned into an offer to reply. On No the key is
    // swallowed. On Yes the reply is made, ShowNewComment clears mReadOnly and focuses the box,
    // and the same key is then dispatched, so the first character typed goes into the reply.
    if (ui::get_focus() == mDescription && mReadOnly) {
        if (NevraMessageBox(ResourceString(kReplyQuestion), EString(""), ui::kBoxYesNo, ui::kIdYes) != ui::kIdYes)
            return 1;
        // The selection can be -1 while a comment is still shown, so the add-in's item and then
        // the shown comment stand in for it.
        TC_Key key = mSelectedKey;
        if (key == -1 && mAddIn)
            key = mAddIn->selectedItemKey;
        if (key == -1)
            key = mShownKey;
        ReplyToComment(key);
    }
    ui::translate_message(*msg);
    ui::dispatch_message(*msg);
    return 1;
}

/* ---- the markup control's questions ------------------------------------------------------------------ */

int32_t ReviewTreePanel::CommentCount()
{
    EDynList list;
    return NevraCommentHelper::GetAllComments(CurrentView(), list, false);
}

TC_Key ReviewTreePanel::CommentIdByIndex(int32_t index)
{
    TolvarView *view = CurrentView();
    ITolvarManager *m = manager();
    TC_Key const model = model_key_of(view);
    if (index < 0 || !m || model == -1)
        return -1;
    // view is not null here: model_key_of gives -1 without one, and that has returned above.
    std::vector<TC_Key> const configs = configurations_of(model, view->GetCurrentConfigKey(0));

    // The list is read first without changing anything; "SheetReviews"
    // is given to the sheets only when the index names a comment.
    struct Found {
        TC_Key key;
        int32_t number;
    };
    std::vector<Found> comments;
    std::vector<TC_Key> sheets;
    for (TC_Key config : configs)
        for (TC_Key sheet : sheets_of(config)) {
            sheets.push_back(sheet);
            OpenSegment open_sheet(m, sheet);
            if (!TolvarUtils::SegmentExists("SheetReviews"))
                continue;
            m->TC_Open_Segment("SheetReviews");
            std::vector<TC_Key> const subsegments = open_subsegments(m);
            std::vector<TC_Key> const found = subsegments.empty() ? std::vector<TC_Key>() : open_comments();
            m->TC_Close_Segment();
            for (TC_Key key : found)
                comments.push_back(Found{key, 0});
        }
    // Negative indexes were refused at the start, so the conversion to an unsigned size is sound
    // here.
    if (size_t(index) >= comments.size())
        return -1;

    for (TC_Key sheet : sheets) {
        OpenSegment open_sheet(m, sheet);
        m->TC_Open_Segment("SheetReviews");
        m->TC_Set_Visibility("cutting plane=off");
        m->TC_Close_Segment();
    }
    for (Found &c : comments)
        c.number = GetCommentNumber(c.key);
    // The index counts comments by number over all sheets, replies included, and not by their
    // place in the tree. With the numbers 3, 1 and 2, index 0 names the comment numbered 1. Equal
    // numbers keep the order found, so repeated questions agree while the comments stay the same.
    std::stable_sort(comments.begin(), comments.end(),
                     [](Found const &a, Found const &b) { return a.number < b.number; });
    return comments[size_t(index)].key;
}

void ReviewTreePanel::CommentNameByIndex(int32_t index, platform::com::Bstr *name)
{
    TC_Key const key = CommentIdByIndex(index);
    // An index that names no comment leaves the host's string as it was.
    if (key == -1 || !name)
        return;
    TolvarView *view = CurrentView();
    std::string const text =
        text_of(GetReviewerName(view, ReviewOfComment(view, key))) + " - " + text_of(GetCommentTitle(key));
    // The host's string is replaced; when the new one cannot be made the
    // host finds none (its question answers out of memory).
    *name->out() = platform::com::bstr_alloc(EString(text.c_str()).GetAsUTF16());
}
