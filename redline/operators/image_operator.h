/*
 * image_operator.h - the image tool: one picture from an image file placed
 * in the open comment.
 *
 * When the tool starts (ChooseImageFile) the image-file sheet opens. OK
 * with a picture that loads makes the item image_<n> in the open comment
 * (a comment recording the view is made first when none is open); then an
 * outline of the picture at its size in pixels follows the pointer and a
 * click writes the picture there through the insert-image command and
 * leaves the tool; a box dragged instead is filled with the picture.
 * Cancel, Escape or a picture that does not load (the user is told which
 * file in a message box) leave the tool without an item. A save before
 * the picture is placed writes no empty item (SetUnfinishedAside).
 *
 * GUI thread only.
 */
#pragma once

#include <memory>

#include "platform/nevrautils/ESheetDialog.h"
#include "redline/operators/markup_operator.h"

class EBitmap;
class ImageFileDialog;

/* The cursor of picture placement (also the stamp tool's). */
constexpr unsigned int kPicturePlaceCursor = 404;

/* Tells the user that the picture in path could not be read, and why
 * when the name is no regular file that opens ("is not a regular file"
 * for a FIFO, "is a directory", "no such file"). */
REDLINE_EXPORT void ReportUnreadablePicture(EString const &path);

class REDLINE_EXPORT EOpImage : public EOpMarkup, public ESheetDialogResponder {
public:
    /* No cursor until a picture is chosen. */
    EOpImage(EDocument *document, RedlineAddIn *addin, TC_Key comment);
    /* Removes the outline and drops the picture and the sheet. */
    ~EOpImage() override;

    int32_t GetOperatorID() override;
    /* Keeps where the press was: the release places the picture. */
    int OnLButtonDown(NevraEventInfo &event) override;
    /* A click places the picture at its size in pixels centred on the
     * release; a box dragged (both sides kMinimumBox pixels or more) is
     * filled with it. */
    int OnLButtonUp(NevraEventInfo &event) override;
    /* The outline of the box dragged from the press. */
    int OnLButtonDownAndMove(NevraEventInfo &event) override;
    int OnNoButtonDownAndMove(NevraEventInfo &event) override;
    /* Escape leaves the tool. */
    int OnKeyDown(NevraEventInfo &event) override;
    /* The outline of the picture centred on the event's pixel, in the
     * window-space segment "line"; nothing without a picture. */
    virtual void ShowImageOutline(NevraEventInfo &event);

    /* Opens the image-file sheet (the tool's start, once it is current). */
    void ChooseImageFile();
    void SheetDialogDismissed(ESheetDialog *dialog) override;

    bool IsWaitingForFile() const { return mWaiting; }
    EBitmap const *Picture() const { return mPicture.get(); }
    TC_Key ItemKey() const { return mItemKey; }

    /* The smallest side of a dragged box, in pixels: a smaller gesture is
     * a click. */
    static constexpr float kMinimumBox = 4;

protected:
    /* The item made for the picture, until the picture is placed in it. */
    std::vector<TC_Key> UnfinishedSegments() const override;

private:
    void LeaveTool();
    /* The outline of the window-pixel box left, top, right, bottom at
     * depth z. */
    void ShowOutline(float left, float top, float right, float bottom, float z);

    TC_Key mItemKey = -1;
    float mPositionViewpoint[3] = {0, 0, 0};
    float mPositionWorld[3] = {0, 0, 0};
    std::unique_ptr<EBitmap> mPicture;
    std::unique_ptr<ImageFileDialog> mSheet;
    bool mWaiting = true;
    /* The left button is down in the view, pressed at mPressPixel (local
     * pixels). */
    bool mPressed = false;
    float mPressPixel[3] = {0, 0, 0};
};
