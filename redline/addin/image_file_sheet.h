/*
 * image_file_sheet.h - the file-open dialog in which the user chooses the
 * picture of an image markup, with a preview of the selected file, its
 * width, height and size in kilobytes below the file dialog's own
 * controls (template 480 of the resource library).
 *
 * The image operator makes one for one choice, adds itself as responder
 * and opens it as a sheet (LaunchSheetDialog); when it is dismissed the
 * responder reads WasAccepted() and the chosen path (Path()).
 *
 * The preview is decoded through the imaging library loaded by name
 * (GdiPlusApi) and drawn over a grey and white checkerboard, so that
 * transparent parts show as such; it is kept as a GDI bitmap owned by the
 * dialog from one selection to the next, a folder change or OK. A file
 * the imaging library cannot read leaves no preview and empty texts.
 *
 * Runs on the viewer's GUI thread.
 */
#pragma once

#include "platform/base/export.h"

#include <cstdint>
#include <string>

#include "graphics/manager/EString.h"
#include "platform/base/geometry.h"
#include "platform/base/handle_table.h"
#include "platform/nevrautils/ESheetDialog.h"
#include "platform/ui/controls/common_dialogs.h"

class REDLINE_EXPORT ImageFileDialog : public ESheetDialog {
public:
    /* The sheet id of the dialog, the characters "Eimg". */
    static constexpr uint32_t kSheetId = 0x45696D67;
    /* Controls of the preview template. */
    enum : uint32_t {
        kPreview = 1071,
        kWidthText = 1072,
        kHeightText = 1073,
        kSizeText = 1074,
        kFurtherText = 1075,
    };
    /* The longest path the dialog takes, in bytes with its end. */
    static constexpr uintptr_t kMaxPath = 260;

    /* An open dialog for the graphic files with the preview template. */
    ImageFileDialog();
    /* Deletes the preview. */
    ~ImageFileDialog() override;

    /* Runs the file dialog over owner (kNullHandle: the active window),
     * sets the accepted flag when a file was chosen, then tells the
     * responders. */
    void ShowSheet(platform::Handle owner) override;

    /* The chosen path (empty until one was chosen). */
    std::string const &Path() const { return mRequest.file; }
    /* The request the file dialog runs with. */
    platform::ui::FileDialogRequest const &Request() const { return mRequest; }

    /* The preview of the selected file, kNullHandle when none; its path
     * and its rectangle (0, 0, width, height). */
    platform::Handle Preview() const { return mPreview; }
    EString const &PreviewPath() const { return mPreviewPath; }
    platform::Rect ImageRect() const { return mImageRect; }

    /* The preview template's handling of a message: true, with *result
     * set, when it handled it. The file dialog calls it through its hook;
     * template is the template's dialog, whose parent is the file
     * dialog. */
    bool TemplateMessage(platform::Handle dialog, uint32_t message, uintptr_t wparam, intptr_t lparam,
                         intptr_t *result);

    /* Where a bw x bh picture is drawn in the rectangle area: as large as
     * the area allows with its proportions, centred across the free
     * side (the first half of the free room before it). */
    static platform::Rect PreviewPlace(int32_t bw, int32_t bh, platform::Rect const &area);

private:
    static bool Hook(void *context, platform::Handle dialog, uint32_t message, uintptr_t wparam, intptr_t lparam,
                     intptr_t *result);
    void DeletePreview();
    void UpdatePreview(platform::Handle dialog);
    void DrawPreview(platform::ui::DrawItemInfo const &item);

    platform::ui::FileDialogRequest mRequest;
    platform::Handle mPreview = platform::kNullHandle;
    EString mPreviewPath;
    platform::Rect mImageRect;
};

/* The name the image operator knows the dialog by. */
using ImageFileSheet = ImageFileDialog;
