/*
 * markup_editor.cpp - the editor base: the item's name and texts, the
 * text dialog's round trip and the end of an edit.
 */
#include "redline/editors/markup_editor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/documents.h"
#include "platform/nevrautils/ESheetDialog.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/addin/addin_lookups.h"
#include "redline/addin/document_data.h"
#include "redline/commands/dialog_text.h"
#include "redline/commands/markup_command.h"
#include "redline/draw/markup_drawing.h"
#include "redline/draw/markup_fonts.h"
#include "redline/draw/markup_text.h"
#include "redline/draw/snap_highlight.h"

namespace {

// A null from GetAsUTF8 becomes an empty string, because building a std::string from a null
// pointer is undefined.
std::string utf8(EString const &text)
{
    char const *p = text.GetAsUTF8();
    return p ? p : "";
}

/* Where the copies of items being dragged wait, out of every view. */
constexpr char kKeptItems[] = "/include library/EModifyMarkup";
/* Everything a segment holds, for emptying it before the kept copy goes
 * back in. */
constexpr char kAllContents[] = "geometry, subsegments, attributes, includes";

} // namespace

// Nothing is copied aside here: a drag that needs a copy to fall back on calls KeepItem itself.
// RecreateItem later opens the segment under the name found here, so the name has to be read while
// the item still stands.
EModifyMarkup::EModifyMarkup(TolvarView *view, RedlineAddIn *addin, TC_Key item, TC_Key parent)
    : mView(view), mSnap(new ESnapHighlight(view)), mAddIn(addin), mItemKey(item), mParentKey(parent)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (manager && item != -1) {
        EString path;
        manager->TC_Show_Segment(item, path);
        std::string const name = utf8(path);
        size_t const slash = name.rfind('/');
        // "/a/b/line_3" gives "line_3"; a path without a slash leaves mItemName empty.
        if (slash != std::string::npos)
            mItemName = EString(name.substr(slash + 1));
    }
}

// RestoreItem goes first because it still needs mView and the paths. After CommitItem, or when
// KeepItem never made a copy, mKeptPath is empty and that step does nothing.
EModifyMarkup::~EModifyMarkup()
{
    RestoreItem();
    FreeTexts();
    delete mDialog;
    delete mSnap;
}

// Starts from empty lists, so it can run again on the same item. The three vectors grow together:
// text i has its key at index i and its position at 3 * i in mTextPositions.
int EModifyMarkup::CollectTexts()
{
    FreeTexts();
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager || mItemKey == -1)
        return 0;
    manager->TC_Open_Segment_By_Key(mItemKey);
    // This count takes in zero-length texts too, so it serves to reserve space and to skip a
    // needless search; mTextCount comes from what was collected.
    int const count = manager->TC_Show_Existence("text");
    if (count > 0) {
        mTexts.reserve(count);
        mTextPositions.reserve(3 * static_cast<size_t>(count));
        mTextKeys.reserve(count);
        manager->TC_Begin_Contents_Search(".", "text");
        EString type;
        TC_Key key = -1;
        while (manager->TC_Find_Contents(type, &key)) {
            int32_t length = 0;
            manager->TC_Show_Text_Length(key, &length);
            if (length == 0)
                continue;
            float point[3] = {0, 0, 0};
            mTexts.push_back(ShowTextAtKey(key, point));
            mTextPositions.insert(mTextPositions.end(), point, point + 3);
            mTextKeys.push_back(key);
        }
        manager->TC_End_Contents_Search();
        mTextCount = static_cast<int>(mTexts.size());
    }
    if (manager->TC_Show_Existence("text path") > 0) {
        float path[3] = {1, 0, 0};
        manager->TC_Show_Text_Path(&path[0], &path[1], &path[2]);
        // The x part of the path alone decides: (1, 0, 0) is horizontal, while (0, -1, 0) gives 0
        // and so vertical text. The margin below 1 lets a slightly rounded horizontal path pass as
        // horizontal.
        mVerticalText = path[0] < 0.9f;
    }
    manager->TC_Close_Segment();
    return mTextCount;
}

// The lists and the count are cleared as one, since callers test mTextCount before they index
// mTexts or mTextPositions.
void EModifyMarkup::FreeTexts()
{
    mTexts.clear();
    mTextPositions.clear();
    mTextKeys.clear();
    mTextCount = 0;
}

// Splits the stored text at its line feeds and joins it again with the breaks the user typed. With
// mAutoWrap on and the format "01", "ab\ncd\nef" becomes "ab\r\ncdef": the '0' keeps the break
// after the first line, the '1' drops the one after the second. It relies on mVerticalText from
// CollectTexts and on the wrap fields EditText reads first.
EString EModifyMarkup::DialogTextOf(EString const &text, bool right_to_left) const
{
    std::string const whole = utf8(text);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at = whole.find('\n'); at != std::string::npos; at = whole.find('\n', start)) {
        lines.push_back(whole.substr(start, at - start));
        start = at + 1;
    }
    // The rest after the last line feed is a line too, so there is at least one line: an empty
    // text gives one empty line, and a trailing line feed gives an empty last one.
    lines.push_back(whole.substr(start));

    std::string const format = utf8(mWrapFormat);
    // The break after line number i: none where the automatic wrap broke
    // the line. A line at or past the end of the format has no character
    // of its own and counts as wrapped.
    auto breaks_after = [&](size_t i) { return !mAutoWrap || (i < format.size() && format[i] == '0'); };

    std::string result;
    size_t const n = lines.size();
    for (size_t i = 0; i < n; ++i) {
        std::string line = lines[i];
        if (right_to_left || mVerticalText) {
            EString converted(line);
            ConvertRightToLeft(converted);
            line = utf8(converted);
        }
        // With hard breaks throughout, the lines a, b, c build up as "a", then "b\r\na", then
        // "c\r\nb\r\na".
        if (mVerticalText) {
            // The lines go in reverse order: each in front of those before
            // it, with the break that followed its predecessor.
            if (i > 0)
                line += breaks_after(i - 1) ? "\r\n" : "";
            result = line + result;
            continue;
        }
        bool const last = i + 1 == n;
        // The last line ends the text, except in right-to-left text of more
        // than one line, where it keeps its break too.
        if ((!last || (right_to_left && n > 1)) && breaks_after(i))
            line += "\r\n";
        result += line;
    }
    return EString(result);
}

// The order matters: CollectTexts fills mTexts and mVerticalText, then the wrap options are read,
// and DialogTextOf uses all of them. The collected texts stay in place while the dialog is up,
// because ApplyTextDialog needs their keys, the first position and the old string.
void EModifyMarkup::EditText(ESheetDialogResponder *responder, int flag)
{
    if (CollectTexts() == 0) {
        if (responder)
            responder->SheetDialogDismissed(nullptr);
        return;
    }
    EString font;
    FindMarkupFont(&font, mParentKey);
    // Vertical text is kept out of the right-to-left case; DialogTextOf still converts its lines,
    // through its own test of mVerticalText.
    bool const right_to_left = FontNeedsReordering(font) && !mVerticalText;
    mAutoWrap = ReadWrapOptions(mWrapFormat, mWrapRect, mItemKey);

    // The wrap rectangle is moved to the origin, so the dialog gets a size: left 10 and right 110
    // become 0 and 100.
    platform::Rect const size{0, 0, mWrapRect.right - mWrapRect.left, mWrapRect.bottom - mWrapRect.top};
    // One dialog is held at a time, so a second EditText deletes the earlier one before it makes
    // its own.
    delete mDialog;
    mDialog = new EMarkupEditDialog(static_cast<int>(mParentKey), right_to_left, mVerticalText, mAutoWrap, &size,
                                    flag);
    mDialog->text = DialogTextOf(mTexts[0], right_to_left);
    mDialog->AddResponder(responder);
    LaunchSheetDialog(mDialog);
}

// Runs on the state EditText left behind. A cancelled dialog changes nothing in the item but still
// drops the collected texts, so the next edit has to collect them again.
void EModifyMarkup::ApplyTextDialog(ESheetDialog *dialog)
{
    // The sheet ID is tested before the static_cast below, which has no check of its own.
    if (!dialog || dialog->GetSheetID() != EMarkupTextDialog::kSheetId)
        return;
    auto *text_dialog = static_cast<EMarkupTextDialog *>(dialog);
    ITolvarManager *manager = TolvarUtils::Manager();
    if (dialog->WasAccepted() && manager) {
        mAutoWrap = text_dialog->wordWrap;
        mWrapFormat = GetDialogWrapFormat(text_dialog);
        mWrapRect = text_dialog->size;
        WriteWrapOptions(mItemKey, mAutoWrap, mWrapFormat, mWrapRect.left, mWrapRect.top, mWrapRect.right,
                         mWrapRect.bottom);
        EString text = GetDialogText(text_dialog);
        // CollectTexts skips zero-length texts, so an item left with an empty one would open no
        // dialog the next time; a single space keeps it editable.
        if (text.IsEmpty())
            text = EString(" ");
        EString const old = mTextCount > 0 ? mTexts[0] : EString();
        if (utf8(text) != utf8(old)) {
            // Each collected text goes, and the new one takes the place of the first.
            for (TC_Key key : mTextKeys)
                manager->TC_Delete_By_Key(key);
            float line_start[3] = {0, 0, 0}, line_end[3] = {0, 0, 0};
            bool has_line = false;
            if (mItemKey != -1) {
                manager->TC_Open_Segment_By_Key(mItemKey);
                manager->TC_Begin_Contents_Search(".", "line");
                EString type;
                TC_Key key = -1;
                // The first line found in the item is handed on as the leader. It is read before
                // InsertText, which in a derived editor may rebuild the item.
                if (manager->TC_Find_Contents(type, &key)) {
                    manager->TC_Show_Line(key, &line_start[0], &line_start[1], &line_start[2], &line_end[0],
                                          &line_end[1], &line_end[2]);
                    has_line = true;
                }
                manager->TC_End_Contents_Search();
                manager->TC_Close_Segment();
            }
            float position[3] = {0, 0, 0};
            if (mTextCount > 0)
                std::copy(mTextPositions.begin(), mTextPositions.begin() + 3, position);
            InsertText(position, text, true, has_line ? line_start : nullptr, has_line ? line_end : nullptr);
        }
        // Redraw and change mark also follow when the text stayed the same, since the wrap options
        // were written above.
        if (mView)
            mView->Update();
        MarkModelChanged(DocumentOfView(mView));
    }
    // The keys collected here may have just been deleted, so they must not outlive this call.
    FreeTexts();
}

bool EModifyMarkup::GetExtents(float *, float *) { return false; }

bool EModifyMarkup::GetLeaderEnd(float *) { return false; }

// Adds a text and removes none: the caller has already deleted the old ones. The flag and the
// leader points are ignored here.
void EModifyMarkup::InsertText(float const *point, EString const &text, bool, float const *, float const *)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager || mItemKey == -1 || !point)
        return;
    manager->TC_Open_Segment_By_Key(mItemKey);
    InsertTextAtPoint(point, text);
    manager->TC_Close_Segment();
}

bool EModifyMarkup::HitTest(float const *) { return false; }

bool EModifyMarkup::HitTestShape(float const *) { return false; }

void EModifyMarkup::RestoreVisibility()
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager || mItemKey == -1)
        return;
    manager->TC_Open_Segment_By_Key(mItemKey);
    manager->TC_UnSet_Visibility();
    manager->TC_Close_Segment();
}

// Takes the key the editor holds at this moment, so call it after the item has been written. A
// null editor is ignored.
void FinishItemEdit(EModifyMarkup *editor)
{
    if (!editor)
        return;
    ITolvarManager *manager = TolvarUtils::Manager();
    if (manager && editor->ItemKey() != -1) {
        manager->TC_Open_Segment_By_Key(editor->ItemKey());
        manager->TC_Set_Heuristics("no quick moves");
        manager->TC_Close_Segment();
    }
    // A stamp moved or resized is a change no markup file keeps.
    MarkItemChanged(DocumentOfView(editor->View()), editor->ItemKey());
}

// A second call while a copy is held does nothing, so the copy stays the state before the first
// change. mKeptPath is set when the copy succeeded and doubles as the sign that there is something
// to restore.
void EModifyMarkup::KeepItem()
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager || mItemKey == -1 || !mKeptPath.empty())
        return;
    EString path;
    manager->TC_Show_Segment(mItemKey, path);
    mItemPath = utf8(path);
    if (mItemPath.empty())
        return;
    // One copy per editor: its address tells the editors apart while
    // several live at once.
    char name[64];
    std::snprintf(name, sizeof name, "item %p", static_cast<void *>(this));
    manager->TC_Open_Segment(kKeptItems);
    // A later editor can be allocated at the address of an earlier one, so a leftover of the same
    // name is removed before the copy is made.
    if (TolvarUtils::SegmentExists(name))
        manager->TC_Delete_Segment(name);
    if (manager->TC_KCopy_Segment(mItemPath.c_str(), name) != -1)
        mKeptPath = std::string(kKeptItems) + "/" + name;
    manager->TC_Close_Segment();
}

// The kept copy itself is not used up here: it is copied into the item and stays for RestoreItem.
// What the drag had made so far is held under mDragPath, and an empty mDragPath on the way back
// stands for an item segment that was gone.
void EModifyMarkup::SetUnfinishedAside(bool aside)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager)
        return;
    if (aside) {
        // A repeated true would save the restored item as if it were the drag's state, so it is
        // turned away.
        if (mSetAside || mKeptPath.empty() || mItemPath.empty())
            return;
        mSetAside = true;
        mDragPath.clear();
        // What the drag made of the item so far waits beside the kept copy.
        if (TolvarUtils::SegmentExists(mItemPath.c_str())) {
            char name[64];
            std::snprintf(name, sizeof name, "drag %p", static_cast<void *>(this));
            manager->TC_Open_Segment(kKeptItems);
            if (TolvarUtils::SegmentExists(name))
                manager->TC_Delete_Segment(name);
            if (manager->TC_KCopy_Segment(mItemPath.c_str(), name) != -1)
                mDragPath = std::string(kKeptItems) + "/" + name;
            manager->TC_Close_Segment();
            // The segment is emptied, not deleted, so that the kept contents replace the drag's
            // contents instead of joining them.
            manager->TC_Flush_Contents(mItemPath.c_str(), kAllContents);
        }
        manager->TC_KCopy_Segment(mKeptPath.c_str(), mItemPath.c_str());
        return;
    }
    if (!mSetAside)
        return;
    // An empty mKeptPath at this point means CommitItem ran in between; then the copy of the drag
    // is out of date and is thrown away.
    mSetAside = false;
    // A drag written meanwhile (its end came while a box of the save was
    // up) left the item as it wrote it.
    if (mKeptPath.empty() || !TolvarUtils::SegmentExists(mItemPath.c_str())) {
        if (!mDragPath.empty())
            manager->TC_Delete_Segment(mDragPath.c_str());
        mDragPath.clear();
        return;
    }
    if (mDragPath.empty()) {
        // The drag had taken the item away: it goes again.
        manager->TC_Delete_Segment(mItemPath.c_str());
        return;
    }
    manager->TC_Flush_Contents(mItemPath.c_str(), kAllContents);
    manager->TC_KCopy_Segment(mDragPath.c_str(), mItemPath.c_str());
    manager->TC_Delete_Segment(mDragPath.c_str());
    mDragPath.clear();
}

// Call this once the item is written. Without the kept copy the destructor finds nothing to put
// back, and the edit stands.
void EModifyMarkup::CommitItem()
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (manager && !mKeptPath.empty())
        DropKept(manager);
}

// Needs a non-empty mKeptPath; both callers test for it.
void EModifyMarkup::DropKept(ITolvarManager *manager)
{
    manager->TC_Delete_Segment(mKeptPath.c_str());
    mKeptPath.clear();
    // The holder goes with the last copy in it.
    manager->TC_Open_Segment(kKeptItems);
    // Another editor's copy, or a drag set aside, may still be in the holder, so it goes only when
    // no subsegment is left.
    bool const empty = manager->TC_Show_Existence("subsegments") == 0;
    manager->TC_Close_Segment();
    if (empty)
        manager->TC_Delete_Segment(kKeptItems);
}

void EModifyMarkup::RestoreItem()
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager || mKeptPath.empty())
        return;
    // The item keeps its key when its segment is still there: it is
    // emptied and takes the copy's contents; a deleted item is made again
    // from the copy under its own name.
    if (TolvarUtils::SegmentExists(mItemPath.c_str()))
        manager->TC_Flush_Contents(mItemPath.c_str(), kAllContents);
    TC_Key const restored = manager->TC_KCopy_Segment(mKeptPath.c_str(), mItemPath.c_str());
    // A failed copy answers -1; the old key is kept then.
    if (restored != -1)
        mItemKey = restored;
    DropKept(manager);
    if (mView)
        mView->Update();
}

// A different key can come back if the segment had been deleted, so callers must go on with the
// answered one. Without a manager or a parent the old key is answered and nothing is opened.
TC_Key EModifyMarkup::RecreateItem()
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager || mParentKey == -1)
        return mItemKey;
    manager->TC_Open_Segment_By_Key(mParentKey);
    mItemKey = manager->TC_KOpen_Segment(utf8(mItemName).c_str());
    // Two closes for two opens: first the item, then its parent.
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    return mItemKey;
}

// When the conversion fails, out receives the point unconverted, so it is never left unset. The
// address test skips a copy onto itself when both are the same array.
void EModifyMarkup::Convert(char const *from, float const *point, char const *to, float *out) const
{
    if (!ConvertViewPoint(mView, from, point, to, out) && out != point)
        std::copy(point, point + 3, out);
}

EDocument *EModifyMarkup::Document() const { return DocumentOfView(mView); }

// The name is looked up within the segment opened here, so window must match the place where the
// preview was drawn.
void EModifyMarkup::DeletePreview(char const *name, bool window) const
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager || !mView)
        return;
    manager->TC_Open_Segment_By_Key(window ? mView->GetWindowspaceKey() : mView->GetSceneKey());
    if (TolvarUtils::SegmentExists(name))
        manager->TC_Delete_Segment(name);
    manager->TC_Close_Segment();
}

// Depth is left out, because the pointer and a handle can lie at different depths. (0, 0, 9) and
// (3, 4, 0) are 5 apart.
double EModifyMarkup::PlanarDistance(float const *a, float const *b)
{
    double const dx = static_cast<double>(a[0]) - b[0];
    double const dy = static_cast<double>(a[1]) - b[1];
    return std::sqrt(dx * dx + dy * dy);
}

// start is an exclusive upper limit. Distances 5, 2, 2 with start 1e16 answer index 1 and distance
// 2; with start 2 nothing is nearer, so the answer is -1 and distance receives 2. distance may be
// null.
int EModifyMarkup::NearestPoint(float const *pointer, float const *points, int count, double start,
                                double *distance)
{
    int best = -1;
    double best_distance = start;
    for (int i = 0; i < count; ++i) {
        double const d = PlanarDistance(pointer, points + 3 * i);
        if (d < best_distance) {
            best_distance = d;
            best = i;
        }
    }
    if (distance)
        *distance = best_distance;
    return best;
}

// Answers -1 as well without a manager or for a segment key of -1. The search is ended before the
// segment is closed.
TC_Key EModifyMarkup::FirstOfKind(TC_Key segment, char const *kind)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager || segment == -1)
        return -1;
    TC_Key found = -1;
    manager->TC_Open_Segment_By_Key(segment);
    manager->TC_Begin_Contents_Search(".", kind);
    EString type;
    TC_Key key = -1;
    if (manager->TC_Find_Contents(type, &key))
        found = key;
    manager->TC_End_Contents_Search();
    manager->TC_Close_Segment();
    return found;
}

void EModifyMarkup::UpdateDisplay() const
{
    if (mView)
        mView->Update();
}
