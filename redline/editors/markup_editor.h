/*
 * markup_editor.h - the base of the editors that change a markup item
 * already in a comment: by dragging its handles, or by editing its text in
 * the markup text dialog.
 *
 * The markup edit handlers make an editor for the item under the pointer,
 * feed it one gesture (BeginDrag, Drags, EndDrag; or EditText and, when the
 * dialog closes, ApplyTextDialog) and delete it. The base keeps the item's
 * key, the key of the segment holding it and the item's name, collects the
 * item's texts, builds the dialog's text from the first one (its soft line
 * breaks, right-to-left and vertical text undone for editing) and writes a
 * confirmed dialog back: the wrap options, and the text when it changed.
 * Each type of item adds its handles and its drag; the rules they share
 * (handle choice, whole-item moves, preview segments, commit) are theirs to
 * follow.
 *
 * GUI thread only; every graphics call goes through the calling thread's
 * graphics manager.
 */
#pragma once

#include "platform/base/export.h"

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/manager/EString.h"
#include "platform/base/geometry.h"
#include "redline/addin/markup_text_dialog.h"
#include "tolvar.h"

class EDocument;
class ITolvarManager;
class ESheetDialog;
class ESheetDialogResponder;
class ESnapHighlight;
class RedlineAddIn;
class TolvarView;
struct NevraEventInfo;

/* The markup text dialog an editor opens, carrying the flag the edit
 * handlers gave EditText back to them. */
class REDLINE_EXPORT EMarkupEditDialog : public EMarkupTextDialog {
public:
    EMarkupEditDialog(int key, bool rightToLeft, bool reverseLines, bool wordWrap, const platform::Rect *size,
                      int flag)
        : EMarkupTextDialog(key, rightToLeft, reverseLines, wordWrap, size), editFlag(flag)
    {
    }
    int editFlag;
};

class REDLINE_EXPORT EModifyMarkup {
public:
    /* An editor of the item segment item held by parent, on view: makes
     * the snap marker, and takes the item's name from the text after the
     * last "/" of its pathname (empty when it has none). Type 99. */
    EModifyMarkup(TolvarView *view, RedlineAddIn *addin, TC_Key item, TC_Key parent);
    /* Frees the texts and the snap marker (which removes "HIGHLIGHT_SEG")
     * and a text dialog still held. */
    virtual ~EModifyMarkup();
    EModifyMarkup(const EModifyMarkup &) = delete;
    EModifyMarkup &operator=(const EModifyMarkup &) = delete;

    /* A drag of the item: point is the pointer in viewpoint coordinates,
     * event the mouse event it came with. BeginDrag reads the item,
     * chooses the handle and shows the preview; Drag moves the handle (or
     * the whole item); EndDrag writes the item and answers its key. */
    virtual void BeginDrag(float const *point, NevraEventInfo &event) = 0;
    virtual void Drag(float const *point, NevraEventInfo &event) = 0;
    virtual TC_Key EndDrag(float const *point, NevraEventInfo &event) = 0;

    /* Opens the markup text dialog on the item's first text with
     * responder told when it closes; flag goes into the dialog
     * (EMarkupEditDialog::editFlag). An item without text opens nothing:
     * the responder is told at once, with no dialog. */
    virtual void EditText(ESheetDialogResponder *responder, int flag);
    /* Writes a closed markup text dialog to the item: on OK its wrap
     * options, and its text (" " for an empty one) when it differs from
     * the item's. Another kind of dialog, or none, is ignored. */
    virtual void ApplyTextDialog(ESheetDialog *dialog);
    /* The bounding box of the item's defining points (world); false: the
     * base knows none. */
    virtual bool GetExtents(float *min, float *max);
    /* The end point of the item's leader; false: the base has none. */
    virtual bool GetLeaderEnd(float *point);
    virtual bool IsTextBox() { return false; }
    /* The next drag moves the whole item. */
    virtual void SetMoveWhole() { mMoveWhole = true; }
    /* Puts text at point (world) into the item segment; replace and the
     * leader points are for the types that rebuild their item. */
    virtual void InsertText(float const *point, EString const &text, bool replace, float const *leader_start,
                            float const *leader_end);
    /* Whether the window point picks the item or its shape; false. */
    virtual bool HitTest(float const *point);
    virtual bool HitTestShape(float const *point);
    /* Unsets the item segment's own visibility. */
    virtual void RestoreVisibility();
    /* Nothing in the base. */
    virtual void ReleaseLocks() {}
    /* Whether the editor changes a picture (an image or a stamp); false. */
    virtual bool IsPicture() { return false; }

    /* Reads the item's non-empty texts (string, insertion point, key) in
     * contents order and whether its text path makes it vertical text;
     * answers how many were read. */
    int CollectTexts();
    /* Drops the collected texts. */
    void FreeTexts();

    /* For the life of a save (aside true, then false): while a drag has
     * the item kept aside (KeepItem) and not yet written, the item as it
     * was before the drag stands in its place, so that the save keeps it
     * and not what the drag made of it so far; then the drag's state comes
     * back and the drag goes on. Nothing outside such a drag. */
    void SetUnfinishedAside(bool aside);

    TC_Key ItemKey() const { return mItemKey; }
    TC_Key ParentKey() const { return mParentKey; }
    EString const &ItemName() const { return mItemName; }
    int32_t ItemType() const { return mItemType; }
    void SetItemType(int32_t type) { mItemType = type; }
    bool IsVerticalText() const { return mVerticalText; }
    int TextCount() const { return mTextCount; }
    EString const &TextAt(int index) const { return mTexts[index]; }
    bool AutoWrap() const { return mAutoWrap; }
    EString const &WrapFormat() const { return mWrapFormat; }
    platform::Rect const &WrapRect() const { return mWrapRect; }
    TolvarView *View() const { return mView; }
    RedlineAddIn *AddIn() const { return mAddIn; }
    ESnapHighlight *SnapMarker() const { return mSnap; }

protected:
    /* Copies the item segment as it stands aside, before a drag changes
     * it; the editor's end puts that copy back in its place unless
     * CommitItem was called first, so that a gesture that never reaches
     * EndDrag leaves the item as it was. */
    void KeepItem();
    /* The drag is written: the copy kept by KeepItem is dropped. */
    void CommitItem();
    /* Opens the parent segment and makes (or finds) the item segment by its
     * name there; the new key becomes the item key and is answered. */
    TC_Key RecreateItem();
    /* Converts point between coordinate systems of the view's scene. */
    void Convert(char const *from, float const *point, char const *to, float *out) const;
    /* The document of the view; null without one. */
    EDocument *Document() const;
    /* Deletes the subsegment name of the window-space (window true) or of
     * the scene segment when it exists. */
    void DeletePreview(char const *name, bool window) const;
    /* The index of the point of points (count viewpoint points) nearest to
     * pointer in x and y; the first of equals; -1 when none is nearer than
     * start. distance receives the best distance. */
    static int NearestPoint(float const *pointer, float const *points, int count, double start, double *distance);
    /* The key of the first entity of kind (a contents search type) in
     * segment, or -1. */
    static TC_Key FirstOfKind(TC_Key segment, char const *kind);
    /* Asks the view to redraw (the display of the view's scene). */
    void UpdateDisplay() const;
    /* The x and y distance of two points. */
    static double PlanarDistance(float const *a, float const *b);

    /* The dialog text of the item's first text (see EditText): lines
     * joined by "\r\n" except where the stored wrap format marks a soft
     * break, each converted when right to left, in reverse order when
     * vertical. */
    EString DialogTextOf(EString const &text, bool right_to_left) const;

    TolvarView *mView;
    ESnapHighlight *mSnap = nullptr;
    RedlineAddIn *mAddIn;
    TC_Key mItemKey;
    TC_Key mParentKey;
    EString mItemName;
    int32_t mItemType = 99;
    bool mMoveWhole = false;
    float mDragOrigin[3] = {0, 0, 0};
    bool mVerticalText = false;
    int mTextCount = 0;
    std::vector<EString> mTexts;
    std::vector<float> mTextPositions; // three floats per text
    std::vector<TC_Key> mTextKeys;
    bool mAutoWrap = false;
    platform::Rect mWrapRect{};
    EString mWrapFormat;
    /* The dialog EditText opened, until the editor goes. */
    EMarkupEditDialog *mDialog = nullptr;

private:
    /* Puts the kept copy back in the item's place and deletes it. */
    void RestoreItem();
    /* Deletes the kept copy (and its holder when that is left empty). */
    void DropKept(ITolvarManager *manager);
    /* Pathname of the copy KeepItem made (empty: none) and of the item at
     * that time. */
    std::string mKeptPath;
    std::string mItemPath;
    /* While a save has the drag set aside: whether the item segment stood
     * then, and the pathname of the copy of it (empty when it did not). */
    bool mSetAside = false;
    std::string mDragPath;
};

/* The end of an image, stamp or text-box edit: the item (when its key is
 * not -1) gets the heuristics "no quick moves", and the document model is
 * marked changed. */
REDLINE_EXPORT void FinishItemEdit(EModifyMarkup *editor);
