/*
 * markup_text_dialog.h - the modal dialog in which the text of a text
 * markup, a cloud, a text box or a dimension is typed or edited.
 *
 * The markup tools construct it with the markup segment whose font it
 * shows the text in, set `text`, add themselves as its responder and
 * launch it (LaunchSheetDialog); when they are told it was dismissed they
 * read `text`, `lineBreaks` and `size`. The dialog splits the edit box's
 * text into lines, marks each as ending in a hard or a soft (word-wrap)
 * break, and converts right-to-left lines through the RedlineHooks slot
 * convertRightToLeft.
 *
 * The window exists only while the dialog runs; everything runs on the
 * viewer's GUI thread.
 */
#pragma once

#include "platform/base/export.h"

#include <cstdint>

#include "graphics/manager/EString.h"
#include "platform/base/geometry.h"
#include "platform/base/handle_table.h"
#include "platform/nevrautils/ESheetDialog.h"

class REDLINE_EXPORT EMarkupTextDialog : public ESheetDialog {
public:
    /* The sheet id of the dialog ("Eedt"). */
    static constexpr uint32_t kSheetId = 0x45656474;

    /* A dialog for the markup segment key: `text` empty, the font the
     * system's menus use, replaced by the text font of that segment when
     * the RedlineHooks slot findMarkupFont finds one; `size` the given
     * client rectangle (null: all zeros). */
    EMarkupTextDialog(int key, bool rightToLeft, bool reverseLines, bool wordWrap, const platform::Rect *size);
    /* Destroys the window when it still runs, and the button bitmaps and
     * the edit box's font. */
    ~EMarkupTextDialog() override;

    /* Runs the dialog modally from the resource library's template 351
     * over owner; the accepted flag is set when it ends with OK. Then
     * tells the responders (SheetDismissed). */
    void ShowSheet(platform::Handle owner) override;

    /* The dialog's window while it runs, kNullHandle otherwise. */
    platform::Handle GetWindow() const { return mWindow; }

    /* The initial text on entry; on exit the result, its lines joined by
     * "\n", and empty after Cancel. */
    EString text;
    /* One "0" or "1" per line of the result: "1" when the line ended in
     * a soft (word-wrap) break. */
    EString lineBreaks;
    bool wordWrap;
    EString fontName;
    /* A LOGFONT height: negative for a character height in pixels. */
    int fontHeight = 0;
    bool rightToLeft;
    bool reverseLines;
    /* The client rectangle wanted on entry (used only when both extents
     * are positive) and the client rectangle on OK. */
    platform::Rect size;
    /* Removes every degree sign from the text when the dialog starts. */
    bool stripDegreeSigns = false;

private:
    static bool Proc(void *context, platform::Handle dialog, uint32_t message, uintptr_t wparam, intptr_t lparam,
                     intptr_t *result);
    void OnInitDialog();
    void OnWordWrap();
    void OnSize(int32_t width, int32_t height);
    void OnOk();
    void OnCancel();
    /* Replaces the edit box by a new one holding `text`. */
    void CreateEditBox();
    /* A control's rectangle in the dialog's client coordinates. */
    platform::Rect ClientRectOf(uint32_t control) const;
    /* The edit box's whole text (with soft breaks marked when the box
     * formats its lines). */
    EString EditText() const;
    /* Sets bitmap id on button, deleting the one it showed before. */
    void SetButtonBitmap(uint32_t button, uint32_t id, platform::Handle &kept);

    platform::Handle mWindow = platform::kNullHandle;
    /* The window the dialog runs over (kNullHandle: the desktop). */
    platform::Handle mOwner = platform::kNullHandle;
    platform::Handle mOkBitmap = platform::kNullHandle;
    platform::Handle mCancelBitmap = platform::kNullHandle;
    /* The edit box's margins in the dialog, in pixels. */
    int32_t mRightMargin = 0;
    int32_t mBottomMargin = 0;
    int32_t mLeftMargin = 0;
    int32_t mTopMargin = 0;
    platform::Handle mEdit = platform::kNullHandle;
    platform::Handle mEditFont = platform::kNullHandle;
};
