/*
 * controls.h - the standard controls: their window classes, style bits,
 * messages and the notifications they send their parent.
 *
 * Every control is a window of a class registered by init_controls(); its
 * state is a headless model the control's procedure owns, so a test drives
 * a control through the same messages a program sends, or through injected
 * input, and reads the answers back without a display. Each control also
 * paints a plain form (rectangles and text through the GDI layer) into its
 * client surface, which the Xlib back end shows.
 *
 * Numbering: messages follow ui.h's numbering. Messages a control sends its
 * parent, and the dialog manager's own (dialogs.h), lie in 0x100 to 0x12F;
 * those the pane dialogs reflect back to their controls arrive there as the
 * message plus kReflectOffset (0x2100 to 0x212F). The controls' own messages lie in 0x800 to 0x9FF. The numbers
 * 0x500 to 0x7FF are left to programs (their private frame and pane
 * messages), as is everything from kMsgUser (0x1000) up, apart from the
 * reflected range. Parameters are pointer-sized; texts are UTF-8 and cross
 * as `const char *` (zero-terminated) into a control and as `std::string *`
 * out of it.
 *
 * All of it runs on the thread that made the control.
 */
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/geometry.h"
#include "platform/base/handle_table.h"
#include "platform/ui/ui.h"

namespace platform::ui {

/* Registers the window classes of the standard controls and of dialogs
 * (once per process; later calls do nothing). Dialog creation calls it;
 * a program that makes controls with create_window calls it first. */
void init_controls();

/* ---- class names ------------------------------------------------------------- */

constexpr const char *kClassStatic = "Static";
constexpr const char *kClassButton = "Button";
constexpr const char *kClassEdit = "Edit";
constexpr const char *kClassListBox = "ListBox";
constexpr const char *kClassComboBox = "ComboBox";
constexpr const char *kClassListView = "ListView";
constexpr const char *kClassTrackbar = "Trackbar";
constexpr const char *kClassTreeView = "TreeView";
constexpr const char *kClassToolbar = "Toolbar";
constexpr const char *kClassTooltip = "Tooltip";
constexpr const char *kClassTabStrip = "TabStrip";
constexpr const char *kClassDialog = "Dialog";
/* Other names under which the same classes are registered, as the add-in's
 * panes name them: "STATIC", "EDIT", "SysTreeView32", "ToolbarWindow32",
 * "tooltips_class32". */

/* ---- messages to the parent (reflectable) -------------------------------------- */

enum ControlParentMessage : uint32_t {
    kMsgInitDialog = 0x100,    // to a dialog: wparam the control to focus, lparam the creation parameter;
                               //   a non-zero answer gives that control the focus
    kMsgCommand = 0x101,       // wparam: control id (low 16 bits) and notification code (high 16);
                               //   lparam: the control (0 for menus and accelerators)
    kMsgNotify = 0x102,        // wparam: control id; lparam: NotifyHeader * (first member of a larger record)
    kMsgDrawItem = 0x103,      // wparam: control id; lparam: DrawItemInfo *
    kMsgMeasureItem = 0x104,   // wparam: control id; lparam: MeasureItemInfo *
    kMsgCompareItem = 0x105,   // wparam: control id; lparam: CompareItemInfo *; answers -1, 0 or 1
    kMsgDeleteItem = 0x106,    // wparam: control id; lparam: DeleteItemInfo *
    kMsgVKeyToItem = 0x107,    // wparam: key (low 16) and caret row (high 16); lparam: the list box
    kMsgCharToItem = 0x108,    // wparam: character (low 16) and caret row (high 16); lparam: the list box
    kMsgHScroll = 0x109,       // wparam: ScrollCode (low 16) and position (high 16); lparam: the control
    kMsgVScroll = 0x10A,
    kMsgParentNotify = 0x10B,  // wparam: kMsgCreate or kMsgDestroy (low 16), child id (high 16); lparam: child
    kMsgCtlColorStatic = 0x110, // wparam: the DC the control paints with; lparam: the control;
    kMsgCtlColorEdit = 0x111,   //   the answer is the brush of its background (0: the default); the
    kMsgCtlColorButton = 0x112, //   handler may set the DC's text and background colours
    kMsgCtlColorListBox = 0x113,
    kMsgCtlColorDialog = 0x114,
    kMsgControlParentLast = 0x12F,
};

/* A reflected message is the parent message plus this offset. */
constexpr uint32_t kReflectOffset = 0x2000;

/* Packs and unpacks the wparam of kMsgCommand. */
constexpr uintptr_t command_param(uint32_t id, uint32_t code)
{
    return (uintptr_t(id) & 0xFFFFu) | ((uintptr_t(code) & 0xFFFFu) << 16);
}
constexpr uint32_t command_id(uintptr_t wparam) { return uint32_t(wparam & 0xFFFFu); }
constexpr uint32_t command_code(uintptr_t wparam) { return uint32_t((wparam >> 16) & 0xFFFFu); }
/* High word of a kMsgCommand wparam sent by an accelerator. */
constexpr uint32_t kCommandFromAccelerator = 1;

/* The record every kMsgNotify points at first. */
struct NotifyHeader {
    Handle from = kNullHandle; // the control
    uint32_t id = 0;           // its control id
    int32_t code = 0;          // a NotifyCode
};

/* Notification codes of kMsgNotify, shared by the controls that send them. */
enum NotifyCode : int32_t {
    kNotifyClick = -2,
    kNotifyDoubleClick = -3,
    kNotifyRightClick = -5,
    kNotifyTreeSelChanging = -401,   // TreeNotify; a non-zero answer keeps the old selection
    kNotifyTreeSelChanged = -402,    // TreeNotify
    kNotifyTreeItemExpanding = -405, // TreeNotify; a non-zero answer refuses
    kNotifyTreeItemExpanded = -406,  // TreeNotify
    kNotifyTreeBeginLabelEdit = -410, // TreeLabelEdit; a non-zero answer refuses the edit
    kNotifyTreeEndLabelEdit = -411,   // TreeLabelEdit (text null when cancelled); non-zero keeps the new label
    kNotifyTreeDeleteItem = -409,    // TreeNotify (old: the item going)
    kNotifyListViewItemChanged = -101, // ListViewNotify
    kNotifyTooltipGetText = -530,    // TooltipText: the owner of a tool fills in its text
    kNotifyTabSelChange = -551,      // NotifyHeader: the user selected another tab (kTabGetCurSel tells which)
    kNotifyFileDialogInitDone = -601, // FileDialogNotify, to the template of a file dialog
    kNotifyFileDialogSelChange = -602,
    kNotifyFileDialogFolderChange = -603,
    kNotifyFileDialogFileOk = -606,  // a non-zero answer keeps the dialog open
};

/* What a scroll bar or trackbar reports in kMsgHScroll / kMsgVScroll. */
enum ScrollCode : uint32_t {
    kScrollLineUp = 0,
    kScrollLineDown = 1,
    kScrollPageUp = 2,
    kScrollPageDown = 3,
    kScrollThumbPosition = 4,
    kScrollThumbTrack = 5,
    kScrollTop = 6,
    kScrollBottom = 7,
    kScrollEndTrack = 8, // the user let go of the control
};

/* ---- owner drawing ----------------------------------------------------------------- */

enum DrawItemAction : uint32_t {
    kDrawEntire = 0x1, // the whole row is to be drawn
    kDrawSelect = 0x2, // the selection state changed
    kDrawFocus = 0x4,  // the focus state changed
};
enum DrawItemState : uint32_t {
    kDrawStateSelected = 0x1,
    kDrawStateFocus = 0x10,
    kDrawStateDisabled = 0x4,
};
enum OwnerDrawKind : uint32_t { kOwnerDrawListBox = 2, kOwnerDrawButton = 4, kOwnerDrawComboBox = 3 };

struct DrawItemInfo {
    uint32_t kind = 0;     // OwnerDrawKind
    uint32_t id = 0;       // control id
    int32_t item = -1;     // row (-1 for an empty list)
    uint32_t action = 0;   // DrawItemAction bits
    uint32_t state = 0;    // DrawItemState bits
    Handle control = kNullHandle;
    Handle dc = kNullHandle; // a DC of the control, valid during the message
    Rect rect;             // the row's rectangle in the control's client area
    intptr_t data = 0;     // the row's item data
};

struct MeasureItemInfo {
    uint32_t kind = 0;
    uint32_t id = 0;
    int32_t item = -1;
    int32_t width = 0;
    int32_t height = 0; // the row height the owner answers
    intptr_t data = 0;
};

struct CompareItemInfo {
    uint32_t kind = 0;
    uint32_t id = 0;
    Handle control = kNullHandle;
    int32_t item1 = -1;
    intptr_t data1 = 0;
    int32_t item2 = -1;
    intptr_t data2 = 0;
};

struct DeleteItemInfo {
    uint32_t kind = 0;
    uint32_t id = 0;
    int32_t item = -1;
    Handle control = kNullHandle;
    intptr_t data = 0;
};

/* ---- images shown by buttons and statics ---------------------------------------- */

enum ImageKind : uint32_t { kImageBitmap = 0, kImageIcon = 1 };

/* ---- static labels and frames ------------------------------------------------------ */

enum StaticStyle : uint32_t {
    kStaticLeft = 0x0,     // text, left aligned (with word wrap)
    kStaticCenter = 0x1,
    kStaticRight = 0x2,
    kStaticIcon = 0x3,     // shows an icon (kStaticSetImage)
    kStaticBitmap = 0xE,   // shows a bitmap
    kStaticEtchedFrame = 0x12, // an etched rectangle: a group frame without a caption
    kStaticKindMask = 0x1F,
    kStaticNotify = 0x100, // clicks are reported (kStaticClicked)
};
enum StaticMessage : uint32_t {
    kStaticSetImage = 0x800, // wparam: ImageKind; lparam: bitmap or icon (a GDI bitmap); answers the previous one
    kStaticGetImage = 0x801, // wparam: ImageKind; answers the image
};
enum StaticNotification : uint32_t { kStaticClicked = 0 };

/* ---- buttons -------------------------------------------------------------------------- */

enum ButtonStyle : uint32_t {
    kButtonPush = 0x0,
    kButtonDefaultPush = 0x1,
    kButtonCheckBox = 0x2,      // checked by the program
    kButtonAutoCheckBox = 0x3,  // a click turns the check over
    kButtonRadio = 0x4,
    kButtonGroupBox = 0x7,      // a frame with a caption
    kButtonAutoRadio = 0x9,     // a click checks it and unchecks the other radios of its group
    kButtonOwnerDraw = 0xB,     // the parent draws it (kMsgDrawItem)
    kButtonKindMask = 0xF,
    kButtonIcon = 0x40,         // shows an icon instead of its text
    kButtonBitmap = 0x80,       // shows a bitmap instead of its text
    kButtonPushLike = 0x1000,   // a check box or radio that looks like a push button
};
enum ButtonMessage : uint32_t {
    kButtonGetCheck = 0x810,  // answers a ButtonCheck
    kButtonSetCheck = 0x811,  // wparam: ButtonCheck
    kButtonGetState = 0x812,  // answers the check with kButtonPushed while held down
    kButtonClick = 0x813,     // presses and releases it as a click would
    kButtonSetImage = 0x814,  // wparam: ImageKind; lparam: image; answers the previous one
    kButtonGetImage = 0x815,  // wparam: ImageKind
    kButtonSetStyle = 0x816,  // wparam: new style bits of the class (window bits kept); lparam: 1 to redraw
};
enum ButtonCheck : uint32_t { kUnchecked = 0, kChecked = 1, kIndeterminate = 2, kButtonPushed = 4 };
enum ButtonNotification : uint32_t { kButtonClicked = 0 };

/* ---- edit boxes ------------------------------------------------------------------------------ */

enum EditStyle : uint32_t {
    kEditLeft = 0x0,
    kEditCenter = 0x1,
    kEditRight = 0x2,
    kEditMultiLine = 0x4,
    kEditAutoVScroll = 0x40,
    kEditAutoHScroll = 0x80,
    kEditReadOnly = 0x800,
    kEditWantReturn = 0x1000, // the return key starts a new line (else it goes to the dialog)
};
/* A multi-line edit without kStyleHScroll wraps its lines at word
 * boundaries to its client width, measured with its font through FreeType
 * (the dialog font, DejaVu Sans, when none is set), so wraps are the same on
 * every machine. A line ended by a wrap ends in a soft break; a line ended
 * by a return in the text ends in a hard break. */
enum EditMessage : uint32_t {
    kEditGetSel = 0x820,        // answers start (low 32 bits) and end (high 32) in UTF-16 units
    kEditSetSel = 0x821,        // wparam: start; lparam: end (-1: the end of the text)
    kEditReplaceSel = 0x822,    // wparam: 1 may be undone (ignored); lparam: const char *
    kEditScrollCaret = 0x823,
    kEditSetLimitText = 0x824,  // wparam: most UTF-16 units the user may type (0: the largest limit)
    kEditGetLimitText = 0x825,
    kEditGetLineCount = 0x826,
    kEditGetLine = 0x827,       // wparam: line; lparam: std::string * (the line without its break); answers its length
    kEditLineIndex = 0x828,     // wparam: line (-1: the caret's); answers its first character (-1 beyond)
    kEditLineLength = 0x829,    // wparam: a character of the line; answers the line's length
    kEditLineFromChar = 0x82A,  // wparam: character (-1: the caret); answers the line
    kEditSetReadOnly = 0x82B,   // wparam: 1 read only, 0 editable
    kEditFormatLines = 0x82C,   // wparam: 1 marks soft breaks in the text, 0 removes the marks
    kEditIsSoftBreak = 0x82D,   // wparam: line; answers 1 when it ends in a soft break
    kEditGetModify = 0x82E,
    kEditSetModify = 0x82F,
    kEditGetText = 0x830,       // lparam: std::string * (the whole text, with the marks when formatting)
};
/* With kEditFormatLines on, the text a program reads shows each soft
 * break as carriage return, carriage return, line feed and each hard break
 * as carriage return, line feed. */
enum EditNotification : uint32_t {
    kEditSetFocusCode = 0x100,
    kEditKillFocusCode = 0x200,
    kEditChange = 0x300,
    kEditMaxText = 0x501,
};

/* ---- list boxes ----------------------------------------------------------------------------------- */

enum ListBoxStyle : uint32_t {
    kListBoxNotify = 0x1,         // selection changes and double clicks are reported
    kListBoxMultipleSel = 0x8,    // a click turns a row's selection over
    kListBoxOwnerDrawFixed = 0x10, // the parent draws the rows, all of one height
    kListBoxHasStrings = 0x40,
    kListBoxNoIntegralHeight = 0x100,
    kListBoxExtendedSel = 0x800,  // shift and control clicks extend the selection
};
enum ListBoxMessage : uint32_t {
    kListBoxAddString = 0x840,    // lparam: const char *; answers the row
    kListBoxInsertString = 0x841, // wparam: row (-1: the end); lparam: const char *
    kListBoxDeleteString = 0x842, // wparam: row; answers the rows left, -1 for a bad row
    kListBoxResetContent = 0x843,
    kListBoxGetCount = 0x844,
    kListBoxSetCurSel = 0x845,    // wparam: row (-1: none); single selection lists
    kListBoxGetCurSel = 0x846,    // answers the row, -1 for none
    kListBoxSetSel = 0x847,       // wparam: 1 select, 0 deselect; lparam: row (-1: every row); multiple selection
    kListBoxGetSel = 0x848,       // wparam: row; answers 1 when selected
    kListBoxGetSelCount = 0x849,
    kListBoxGetSelItems = 0x84A,  // wparam: room; lparam: int32_t *; answers the rows stored, ascending
    kListBoxSetItemData = 0x84B,  // wparam: row; lparam: data
    kListBoxGetItemData = 0x84C,  // wparam: row
    kListBoxGetText = 0x84D,      // wparam: row; lparam: std::string *; answers its length, -1 for a bad row
    kListBoxSetItemHeight = 0x84E, // lparam: height
    kListBoxGetItemHeight = 0x84F,
    kListBoxGetItemRect = 0x850,  // wparam: row; lparam: Rect *
    kListBoxGetTopIndex = 0x851,
    kListBoxSetTopIndex = 0x852,
    kListBoxGetCaretIndex = 0x853,
};
enum ListBoxNotification : uint32_t { kListBoxSelChange = 1, kListBoxDoubleClick = 2 };

/* ---- combo boxes --------------------------------------------------------------------------------------- */

enum ComboBoxStyle : uint32_t { kComboSimple = 0x1, kComboDropDown = 0x2, kComboDropDownList = 0x3 };
enum ComboBoxMessage : uint32_t {
    kComboAddString = 0x860,     // lparam: const char *; answers the entry
    kComboInsertString = 0x861,
    kComboDeleteString = 0x862,
    kComboResetContent = 0x863,
    kComboGetCount = 0x864,
    kComboSetCurSel = 0x865,     // wparam: entry (-1 or beyond: none); answers the entry or -1
    kComboGetCurSel = 0x866,     // answers -1 when none is chosen
    kComboGetLBText = 0x867,     // wparam: entry; lparam: std::string *
    kComboSetItemData = 0x868,
    kComboGetItemData = 0x869,
    kComboShowDropDown = 0x86A,  // wparam: 1 open, 0 closed
    kComboGetDroppedState = 0x86B,
    kComboGetListWindow = 0x86C, // answers the open list (a popup list box), 0 while closed
};
enum ComboBoxNotification : uint32_t { kComboSelChange = 1 };

/* ---- list views --------------------------------------------------------------------------------------- */

enum ListViewStyle : uint32_t {
    kListViewReport = 0x1,        // rows with columns
    kListViewSingleSel = 0x4,
    kListViewShowSelAlways = 0x8,
    kListViewNoColumnHeader = 0x4000,
};
enum ListViewState : uint32_t { kListViewFocused = 0x1, kListViewSelected = 0x2 };
enum ListViewNext : uint32_t { kListViewNextAll = 0x0, kListViewNextFocused = 0x1, kListViewNextSelected = 0x2 };

struct ListViewColumn {
    std::string text;
    int32_t width = 0;
};
struct ListViewItem {
    int32_t item = 0;
    int32_t sub_item = 0;
    std::string text;
    uint32_t state = 0;
    uint32_t state_mask = 0;
    intptr_t param = 0;
};
/* kNotifyListViewItemChanged: a row's state changed. */
struct ListViewNotify {
    NotifyHeader header;
    int32_t item = -1;
    uint32_t old_state = 0;
    uint32_t new_state = 0;
};
/* kNotifyClick, kNotifyDoubleClick, kNotifyRightClick of a list view. */
struct ListViewActivate {
    NotifyHeader header;
    int32_t item = -1; // the row under the pointer, -1 for none
    Point point;
};
enum ListViewMessage : uint32_t {
    kListViewInsertColumn = 0x880,   // wparam: column; lparam: const ListViewColumn *; answers its index
    kListViewSetColumnWidth = 0x881, // wparam: column; lparam: width
    kListViewGetColumnWidth = 0x882,
    kListViewGetColumnCount = 0x883,
    kListViewInsertItem = 0x884,     // lparam: const ListViewItem * (item: the row, text of column 0); answers the row
    kListViewSetItemText = 0x885,    // wparam: row; lparam: const ListViewItem * (sub_item, text)
    kListViewGetItemText = 0x886,    // wparam: row; lparam: ListViewItem * (sub_item in, text out)
    kListViewDeleteItem = 0x887,
    kListViewDeleteAllItems = 0x888,
    kListViewGetItemCount = 0x889,
    kListViewGetNextItem = 0x88A,    // wparam: start row (-1: from the first); lparam: ListViewNext
    kListViewSetItemState = 0x88B,   // wparam: row (-1: every row); lparam: const ListViewItem * (state, state_mask)
    kListViewGetItemState = 0x88C,   // wparam: row; lparam: mask
    kListViewEnsureVisible = 0x88D,  // wparam: row
    kListViewGetTopIndex = 0x88E,
    kListViewGetItemParam = 0x88F,
    kListViewHitTest = 0x890,        // lparam: const Point * in client coordinates; answers the row or -1
};

/* ---- trackbars -------------------------------------------------------------------------------------------- */

enum TrackbarStyle : uint32_t { kTrackbarAutoTicks = 0x1, kTrackbarVertical = 0x2, kTrackbarNoTicks = 0x10 };
enum TrackbarMessage : uint32_t {
    kTrackbarGetPos = 0x8A0,
    kTrackbarSetPos = 0x8A1,      // wparam: 1 to redraw; lparam: position (kept within the range)
    kTrackbarSetRange = 0x8A2,    // wparam: 1 to redraw; lparam: pack_range(min, max)
    kTrackbarGetRangeMin = 0x8A3,
    kTrackbarGetRangeMax = 0x8A4,
    kTrackbarClearTics = 0x8A5,   // wparam: 1 to redraw
    kTrackbarSetTic = 0x8A6,      // lparam: position; answers 0 outside the range
    kTrackbarGetNumTics = 0x8A7,  // the set ticks and the two ends
    kTrackbarGetTic = 0x8A8,      // wparam: index among the set ticks; answers -1 beyond
    kTrackbarSetPageSize = 0x8A9,
    kTrackbarSetLineSize = 0x8AA,
};
/* The range of kTrackbarSetRange: two signed 16-bit ends. */
constexpr intptr_t pack_range(int32_t min, int32_t max) { return pack_point(min, max); }

/* ---- tree views ------------------------------------------------------------------------------------------- */

enum TreeViewStyle : uint32_t {
    kTreeHasButtons = 0x1,
    kTreeHasLines = 0x2,
    kTreeLinesAtRoot = 0x4,
    kTreeEditLabels = 0x8,
    kTreeShowSelAlways = 0x20,
};
/* An item of a tree: an opaque value, 0 for none, never reused by the tree
 * that made it. */
using TreeItem = intptr_t;
constexpr TreeItem kTreeRoot = -0x10000;  // parent of the top-level items
constexpr TreeItem kTreeFirst = -0x0FFFF; // insert as first child
constexpr TreeItem kTreeLast = -0x0FFFE;  // insert as last child

enum TreeItemMask : uint32_t {
    kTreeItemText = 0x1,
    kTreeItemImage = 0x2,
    kTreeItemParam = 0x4,
    kTreeItemState = 0x8,
    kTreeItemSelectedImage = 0x20,
    kTreeItemChildren = 0x40,
};
enum TreeItemState : uint32_t {
    kTreeStateSelected = 0x2,
    kTreeStateBold = 0x10,
    kTreeStateExpanded = 0x20,
    kTreeStateOverlayMask = 0xF00, // overlay image (1 to 15) in these bits
};
constexpr uint32_t tree_overlay(uint32_t overlay) { return (overlay & 0xFu) << 8; }

struct TreeItemInfo {
    uint32_t mask = 0;        // TreeItemMask: which fields count
    TreeItem item = 0;
    uint32_t state = 0;
    uint32_t state_mask = 0;
    std::string text;
    int32_t image = 0;
    int32_t selected_image = 0;
    int32_t children = 0;     // 1: shows a button even without children yet
    intptr_t param = 0;
};
struct TreeInsert {
    TreeItem parent = kTreeRoot;
    TreeItem insert_after = kTreeLast;
    TreeItemInfo item;
};
enum TreeNext : uint32_t {
    kTreeNextRoot = 0x0,    // the first top-level item
    kTreeNextSibling = 0x1,
    kTreeNextPrevious = 0x2,
    kTreeNextParent = 0x3,
    kTreeNextChild = 0x4,
    kTreeNextCaret = 0x9,   // the selected item
};
enum TreeExpand : uint32_t { kTreeCollapse = 0x1, kTreeExpandItem = 0x2, kTreeToggle = 0x3 };
enum TreeHitFlags : uint32_t {
    kTreeHitNowhere = 0x1,
    kTreeHitOnIcon = 0x2,
    kTreeHitOnLabel = 0x4,
    kTreeHitOnIndent = 0x8,
    kTreeHitOnButton = 0x10,
    kTreeHitOnRight = 0x20,
    kTreeHitOnStateIcon = 0x40,
    kTreeHitOnItem = kTreeHitOnIcon | kTreeHitOnLabel | kTreeHitOnStateIcon,
};
struct TreeHitTest {
    Point point;      // in: client coordinates
    uint32_t flags = 0; // out: TreeHitFlags
    TreeItem item = 0;  // out
};
/* How a selection or expansion came about. */
enum TreeAction : uint32_t { kTreeByUnknown = 0, kTreeByMouse = 1, kTreeByKeyboard = 2 };
struct TreeNotify {
    NotifyHeader header;
    uint32_t action = 0; // TreeAction (kTreeExpand values for expansions)
    TreeItemInfo old_item;
    TreeItemInfo new_item;
    Point point;
};
/* kTreeGetItemRect: the item in, its rectangle out. */
struct TreeItemRect {
    TreeItem item = 0;
    Rect rect;
};
struct TreeLabelEdit {
    NotifyHeader header;
    TreeItemInfo item;
    const char *text = nullptr; // end of an edit: the new label, null when cancelled
};
enum TreeViewMessage : uint32_t {
    kTreeInsertItem = 0x8C0,     // lparam: const TreeInsert *; answers the item, 0 on failure
    kTreeDeleteItem = 0x8C1,     // lparam: item (kTreeRoot: every item); answers 1
    kTreeGetNextItem = 0x8C2,    // wparam: TreeNext; lparam: item; answers the item or 0
    kTreeSelectItem = 0x8C3,     // wparam: kTreeNextCaret; lparam: item (0: none); answers 1 when done
    kTreeGetItem = 0x8C4,        // lparam: TreeItemInfo * (item and mask in)
    kTreeSetItem = 0x8C5,        // lparam: const TreeItemInfo *
    kTreeExpand = 0x8C6,         // wparam: TreeExpand; lparam: item; sends no notification (the user's
                                 //   expansions send kNotifyTreeItemExpanding and ...Expanded)
    kTreeEditLabel = 0x8C7,      // lparam: item; answers the edit box, 0 when refused
    kTreeEndEditLabelNow = 0x8C8, // wparam: 1 cancels
    kTreeHitTest = 0x8C9,        // lparam: TreeHitTest *; answers the item
    kTreeGetCount = 0x8CA,
    kTreeSetImageList = 0x8CB,   // lparam: image list; answers the previous one
    kTreeGetImageList = 0x8CC,
    kTreeGetItemRect = 0x8CD,    // wparam: 1 for the label only; lparam: TreeItemRect *; answers 0 when not shown
    kTreeGetEditControl = 0x8CE,
    kTreeEnsureVisible = 0x8CF,
    kTreeGetItemHeight = 0x8D0,
};

/* ---- toolbars ----------------------------------------------------------------------------------------------- */

enum ToolbarStyle : uint32_t {
    kToolbarTop = 0x1,
    kToolbarNoResize = 0x4,
    kToolbarNoParentAlign = 0x8,
    kToolbarNoDivider = 0x40,
    kToolbarTooltips = 0x100,  // the toolbar makes a tooltip and asks its parent for the texts
    kToolbarWrapable = 0x200,
    kToolbarFlat = 0x800,
    kToolbarList = 0x1000,
};
enum ToolbarButtonStyle : uint32_t {
    kToolButton = 0x0,
    kToolSeparator = 0x1,
    kToolCheck = 0x2,      // a click turns the check over
    kToolGroup = 0x4,
    kToolCheckGroup = 0x6, // one of a group is checked
    kToolAutoSize = 0x10,
};
enum ToolbarButtonState : uint32_t {
    kToolChecked = 0x1,
    kToolPressed = 0x2,
    kToolEnabled = 0x4,
    kToolHidden = 0x8,
    kToolWrap = 0x20,
};
struct ToolbarButton {
    int32_t image = -1;     // index into the image list (-1: none); a separator's width
    uint32_t command = 0;
    uint32_t state = kToolEnabled; // ToolbarButtonState
    uint32_t style = kToolButton;  // ToolbarButtonStyle
    intptr_t data = 0;
    int32_t text = -1;      // index of its text among those added (kToolbarAddString), -1: none
};
/* kNotifyTooltipGetText: the tool's owner fills text (at most 80
 * characters are shown). id is the tool's id: a command id for the
 * buttons of a toolbar, the window for tools named by window. */
struct TooltipText {
    NotifyHeader header;
    uintptr_t tool = 0;
    bool tool_is_window = false;
    std::string text;
};
enum ToolbarMessage : uint32_t {
    kToolbarAddButtons = 0x900,    // wparam: count; lparam: const ToolbarButton *
    kToolbarAddString = 0x901,     // lparam: const char * of texts each ended by a zero, the list by two;
                                   //   answers the index of the first
    kToolbarEnableButton = 0x902,  // wparam: command; lparam: 1 enable; answers 0 for an unknown command
    kToolbarCheckButton = 0x903,   // wparam: command; lparam: 1 check
    kToolbarIsButtonEnabled = 0x904, // wparam: command; answers -1 for an unknown command
    kToolbarIsButtonChecked = 0x905,
    kToolbarButtonCount = 0x906,
    kToolbarGetItemRect = 0x907,   // wparam: button index; lparam: Rect *; answers 0 for a bad index
    kToolbarSetRows = 0x908,       // wparam: rows; lparam: Rect * receiving the bounding rectangle (may be null)
    kToolbarGetRows = 0x909,
    kToolbarSetImageList = 0x90A,  // lparam: image list; answers the previous one
    kToolbarSetHotImageList = 0x90B,
    kToolbarGetImageList = 0x90C,
    kToolbarGetHotImageList = 0x90D,
    kToolbarSetBitmapSize = 0x90E, // lparam: pack_point(width, height) of the images
    kToolbarSetButtonSize = 0x90F, // lparam: pack_point(width, height)
    kToolbarGetButtonSize = 0x910, // answers pack_point(width, height)
    kToolbarGetTooltips = 0x911,   // answers the tooltip window
    kToolbarAutoSize = 0x912,
    kToolbarGetButton = 0x913,     // wparam: index; lparam: ToolbarButton *
    kToolbarCommandToIndex = 0x914,
    kToolbarGetButtonText = 0x915, // wparam: command; lparam: std::string *
    kToolbarHitTest = 0x916,       // lparam: const Point *; answers the button index, or -1
};

/* Adds to a toolbar the buttons of toolbar resource id of module: one
 * button per non-zero entry, with the next image and, when with_texts, the
 * next text; an 8-pixel separator per zero entry. Sets the image size from
 * the resource and the button size 7 pixels larger. Answers false (adding
 * nothing) when the toolbar or the resource does not exist. */
bool load_toolbar_buttons(Handle toolbar, uint32_t module, uint32_t id, bool with_texts);

/* ---- tooltips ---------------------------------------------------------------------------------------------- */

enum TooltipStyle : uint32_t { kTooltipAlwaysTip = 0x1, kTooltipNoPrefix = 0x2 };
enum ToolFlags : uint32_t {
    kToolIdIsWindow = 0x1, // the tool is the window named by id
    kToolCenterTip = 0x2,
    kToolSubclass = 0x10,  // the tooltip watches the tool window's mouse messages itself
};
/* A text of kToolTextFromOwner asks the owner each time
 * (kNotifyTooltipGetText). */
constexpr const char *kToolTextFromOwner = "\x01";
struct ToolInfo {
    uint32_t flags = 0;    // ToolFlags
    Handle owner = kNullHandle; // the window that gets the notifications
    uintptr_t id = 0;      // the tool window (kToolIdIsWindow) or a number of the owner's
    Rect rect;             // the tool's area in the owner's client area (not for window tools)
    std::string text;
};
enum TooltipMessage : uint32_t {
    kTooltipAddTool = 0x940,     // lparam: const ToolInfo *; answers 1
    kTooltipDelTool = 0x941,     // lparam: const ToolInfo * (owner and id)
    kTooltipActivate = 0x942,    // wparam: 1 active
    kTooltipUpdateTipText = 0x943, // lparam: const ToolInfo *
    kTooltipGetToolCount = 0x944,
    kTooltipGetText = 0x945,     // lparam: ToolInfo * (owner and id in, text out); answers 0 for no such tool
    kTooltipRelayEvent = 0x946,  // lparam: const Message * of a tool window's mouse message
    kTooltipGetShownText = 0x947, // lparam: std::string *; answers 1 while a tip is shown
    kTooltipPop = 0x948,         // hides the tip
    kTooltipIsActive = 0x949,
};

/* ---- tab strips ----------------------------------------------------------------------------------------------- */

/* A tab: its text and the index of its picture in the strip's image lists
 * (-1: none). */
struct TabItem {
    std::string text;
    int32_t image = -1;
    intptr_t data = 0;
};
enum TabStripMessage : uint32_t {
    kTabInsertItem = 0x960,        // wparam: index (beyond the end: last); lparam: const TabItem *; answers the index
    kTabDeleteAllItems = 0x961,
    kTabGetItemCount = 0x962,
    kTabGetItem = 0x963,           // wparam: index; lparam: TabItem *; answers 0 for a bad index
    kTabGetCurSel = 0x964,         // answers the selected tab, -1 for none
    kTabSetCurSel = 0x965,         // wparam: index (-1 or beyond: none); answers the previous one; no notification
    kTabSetImageList = 0x966,      // lparam: image list of the pictures; answers the previous one
    kTabSetSelectedImageList = 0x967, // lparam: image list the selected tab's picture comes from
    kTabGetItemRect = 0x968,       // wparam: index; lparam: Rect *; answers 0 for a bad index
    kTabHeightForWidth = 0x969,    // wparam: a width; answers the height the tabs need in it
    kTabHitTest = 0x96A,           // lparam: const Point *; answers the tab, or -1
};

/* ---- image lists ------------------------------------------------------------------------------------------- */

/* An image list: images of one size, each with a mask of transparent
 * pixels; a small-integer handle of its own table. */
enum ImageListFlags : uint32_t {
    kImageListMask = 0x1,    // keeps masks
    kImageListColor24 = 0x18,
    kImageListColor32 = 0x20,
};
enum ImageListDrawStyle : uint32_t {
    kImageDrawNormal = 0x0,
    kImageDrawTransparent = 0x1, // only the unmasked pixels are drawn
    kImageDrawDisabled = 0x4,    // greyed: each kept pixel as a light grey of its brightness
    kImageDrawOverlayMask = 0xF00, // overlay image (1 to 15) in these bits, drawn over the image
};
/* A new empty list of width x height images; kNullHandle for a size of 0
 * or beyond 256 pixels, or grow counts beyond 4096. */
Handle image_list_create(int32_t width, int32_t height, uint32_t flags, int32_t initial, int32_t grow);
bool image_list_destroy(Handle list);
/* Adds the images a bitmap (a GDI bitmap) holds side by side, left to
 * right (its width divided by the list's width, rounded down); pixels of
 * mask_color become transparent. Answers the index of the first, -1 on
 * failure. */
int32_t image_list_add_masked(Handle list, Handle bitmap, ColorRef mask_color);
/* Adds an icon (a GDI bitmap of the list's size whose alpha is its mask).
 * Answers its index, -1 on failure. */
int32_t image_list_add_icon(Handle list, Handle icon);
/* Loads bitmap id of module and makes a list of width x bitmap-height
 * images of it, with mask_color transparent; kNullHandle on failure. */
Handle image_list_load_bitmap(uint32_t module, uint32_t id, int32_t width, int32_t grow, ColorRef mask_color);
int32_t image_list_count(Handle list); // -1 for a bad list
bool image_list_image_size(Handle list, int32_t *width, int32_t *height);
/* Makes image an overlay (1 to 15) drawn over other images. */
bool image_list_set_overlay(Handle list, int32_t image, int32_t overlay);
/* Draws an image at (x, y) of dc; style may carry an overlay. */
bool image_list_draw(Handle list, int32_t index, Handle dc, int32_t x, int32_t y, uint32_t style);
/* A new icon (GDI bitmap with alpha) of one image; kNullHandle for a bad
 * index. The caller deletes it with the GDI layer's delete_object. */
Handle image_list_get_icon(Handle list, int32_t index);
/* The colour of pixel (x, y) of an image, and whether the mask keeps it
 * (tests). */
bool image_list_pixel(Handle list, int32_t index, int32_t x, int32_t y, ColorRef *color, bool *opaque);

/* ---- images from resources -------------------------------------------------------------------------------- */

enum LoadImageFlags : uint32_t {
    kLoadDefault = 0x0,
    kLoadTransparent = 0x20,  // the colour of the top left pixel becomes the window colour
    kLoadMap3dColors = 0x1000, // greys become the button face and shadow colours
};
/* Loads bitmap id of module as a 32-bit GDI bitmap (kNullHandle when the
 * module, the id or the image is bad). The caller deletes it. */
Handle load_bitmap(uint32_t module, uint32_t id, uint32_t flags);
/* Loads icon id of module as a 32-bit GDI bitmap with alpha, scaled to
 * width x height (0: its own size); kNullHandle on failure. */
Handle load_icon(uint32_t module, uint32_t id, int32_t width, int32_t height);

} // namespace platform::ui
