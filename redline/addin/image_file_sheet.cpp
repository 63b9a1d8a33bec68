/*
 * image_file_sheet.cpp - the picture chooser: the file dialog's request,
 * its run as a sheet, and the preview template's handling of the file
 * dialog's notifications and of drawing the preview.
 */
#include "redline/addin/image_file_sheet.h"

#include <filesystem>
#include <system_error>

#include "platform/base/utf.h"
#include "platform/gdi/gdi.h"
#include "platform/image/imaging/GdiPlusApi.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialogs.h"
#include "platform/ui/ui.h"
#include "redline/addin/addin_lookups.h"
#include "redline/model/review_model.h"

namespace ui = platform::ui;
namespace gdi = platform::gdi;

namespace {

// Runs a file-open dialog with a preview of the selected picture. ShowSheet runs the request that
// the constructor filled in; while the dialog is open its messages come through Hook to
// TemplateMessage. A selection change decodes the file into the bitmap mPreview and refreshes the
// texts, a draw request paints that bitmap, and a folder change or OK deletes it. mPreview is the
// state these steps share: it holds one bitmap at most, owned by the dialog object, and is deleted
// before another is made.
constexpr uint32_t kTemplate = 480;
// Bars separate the label the user sees from the patterns that select files. The endings stand in
// both parts, so a new one has to be added twice.
constexpr char kFilter[] = "Graphic Files (*.bmp;*.gif;*.tif;*.tiff;*.jpg;*.jpeg;*.png)|"
                           "*.bmp;*.gif;*.tif;*.tiff;*.jpg;*.jpeg;*.png|";
/* Texts of the width, height and size, each with one number. */
constexpr uint32_t kWidthFormat = 33184;
constexpr uint32_t kHeightFormat = 33185;
constexpr uint32_t kSizeFormat = 33191;
/* The checkerboard under the preview: white squares on light grey. */
constexpr uint32_t kCheckerFore = 0xFFFFFFFF;
constexpr uint32_t kCheckerBack = 0xFFC0C0C0;
constexpr uint32_t kWhiteArgb = 0xFFFFFFFF;

/* A resource text with its number put in place of its "%d" (the text is
 * the resource library's, never a format of its own). */
std::string with_number(uint32_t text_id, long long number)
{
    EString const resource = ResourceString(text_id);
    char const *s = resource.GetAsUTF8();
    std::string text = s ? s : "";
    // Only the first "%d" is replaced: "W %d px" with 640 gives "W 640 px". A text without the
    // mark gets the number after a space, so "W" gives "W 640", and an empty text gives the number
    // alone.
    size_t const at = text.find("%d");
    std::string const digits = std::to_string(number);
    if (at == std::string::npos)
        return text.empty() ? digits : text + " " + digits;
    return text.replace(at, 2, digits);
}

/* The size of a file in bytes, -1 when it cannot be had. The path is the
 * name's own bytes, whether they are UTF-8 or not. */
long long file_bytes(std::string const &path)
{
    // With the error_code argument file_size reports a failure instead of throwing, so a file that
    // has vanished since it was selected ends as -1.
    std::error_code error;
    auto const size = std::filesystem::file_size(std::filesystem::path(path), error);
    return error ? -1 : static_cast<long long>(size);
}

/* The preview of a file: its picture over the checkerboard as a GDI
 * bitmap, and its size; kNullHandle when the imaging library cannot read
 * it. The table is loaded. */
platform::Handle preview_bitmap(GdiPlusApi &api, std::string const &path, int32_t *width, int32_t *height)
{
    // The library takes the name as 16-bit text that keeps every byte.
    std::u16string const wide = platform::name_to_utf16(path);
    ImagingImage *image = nullptr;
    // Nothing but the image is asked for so far, so a failure can return at once. After this point
    // the image exists and must be disposed of on every path.
    if (api.GdipCreateBitmapFromFile(wide.c_str(), &image) != kImagingOk || !image)
        return platform::kNullHandle;
    uint32_t w = 0, h = 0;
    ImagingImage *clone = nullptr;
    ImagingGraphics *graphics = nullptr;
    ImagingBrush *checker = nullptr;
    platform::Handle bitmap = platform::kNullHandle;
    // Each step runs only while status is still good. The first failure therefore skips the rest
    // and falls through to the clean-up, with the pointers of the steps not reached still null.
    ImagingStatus status = api.GdipGetImageWidth(image, &w);
    if (status == kImagingOk)
        status = api.GdipGetImageHeight(image, &h);
    // The checkerboard is painted into the image itself, so its pixels are copied first. The
    // 32-bit format with alpha keeps the transparency that lets the squares show through later.
    if (status == kImagingOk)
        status = api.GdipCloneBitmapAreaI(0, 0, int32_t(w), int32_t(h), kImagingFormat32bppArgb, image, &clone);
    if (status == kImagingOk)
        status = api.GdipGetImageGraphicsContext(image, &graphics);
    if (status == kImagingOk)
        status = api.GdipCreateHatchBrush(kImagingHatchLargeCheckerBoard, kCheckerFore, kCheckerBack, &checker);
    // The squares are opaque and cover the whole picture; from here on the original pixels exist
    // only in the clone.
    if (status == kImagingOk)
        status = api.GdipFillRectangle(graphics, checker, 0, 0, float(w), float(h));
    if (status == kImagingOk)
        status = api.GdipDrawImage(graphics, image, 0, 0);
    // Drawing the copy blends it by its alpha: opaque parts hide the checkerboard, transparent
    // parts leave it visible.
    if (status == kImagingOk)
        status = api.GdipDrawImage(graphics, clone, 0, 0);
    if (status == kImagingOk)
        status = api.GdipCreateHBITMAPFromBitmap(image, &bitmap, kWhiteArgb);
    // This part runs after success and failure alike. The graphics goes before the image it draws
    // into, and the null tests cover steps that were not reached.
    if (graphics)
        api.GdipDeleteGraphics(graphics);
    if (clone)
        api.GdipDisposeImage(clone);
    api.GdipDisposeImage(image);
    // The caller's width and height are written only on success; after a failure they keep the
    // values they had.
    if (status != kImagingOk) {
        if (bitmap != platform::kNullHandle)
            gdi::delete_object(bitmap);
        return platform::kNullHandle;
    }
    *width = int32_t(w);
    *height = int32_t(h);
    return bitmap;
}

} // namespace

ImageFileDialog::ImageFileDialog() : ESheetDialog(kSheetId)
{
    mRequest.save = false;
    mRequest.filter = kFilter;
    mRequest.flags = ui::kFileEnableSizing | ui::kFileExplorer | ui::kFileEnableTemplate | ui::kFileEnableHook |
                     ui::kFileHideReadOnly;
    mRequest.template_module = RedlineResources();
    mRequest.template_id = kTemplate;
    mRequest.hook = &ImageFileDialog::Hook;
    // The hook gets this object's address back as its context, so the object must stay alive and
    // in place while the file dialog runs.
    mRequest.hook_context = this;
}

ImageFileDialog::~ImageFileDialog() { DeletePreview(); }

void ImageFileDialog::ShowSheet(platform::Handle owner)
{
    // The flag is cleared first, so that a dialog shown again and then cancelled does not report
    // the earlier acceptance.
    SetAccepted(false);
    if (owner == platform::kNullHandle)
        owner = ui::get_focus_top_level();
    mRequest.owner = owner;
    if (ui::run_file_dialog(mRequest))
        SetAccepted(true);
    // This comes last, and after a cancel too: by the time the responders are told, the accepted
    // flag already has its final value.
    SheetDismissed();
}

void ImageFileDialog::DeletePreview()
{
    if (mPreview != platform::kNullHandle)
        gdi::delete_object(mPreview);
    // Resetting the handle makes repeated calls harmless, such as the one at OK followed by the
    // one in the destructor.
    mPreview = platform::kNullHandle;
}

platform::Rect ImageFileDialog::PreviewPlace(int32_t bw, int32_t bh, platform::Rect const &area)
{
    int32_t const width = area.right - area.left, height = area.bottom - area.top;
    // A picture without extent gives an empty rectangle at the area's top left corner, and the
    // divisions below never meet a zero.
    if (bw <= 0 || bh <= 0)
        return platform::Rect{area.left, area.top, area.left, area.top};
    // A picture wider than high takes the full width. For 800 x 400 in an area from 0, 0 to 200,
    // 200, drawn is 0.5 * 200 = 100 and top is (200 - 100) / 2 = 50, giving 0, 50, 200, 150.
    if (bw > bh) {
        auto const drawn = int32_t(double(bh) / double(bw) * width);
        int32_t const top = area.top + (height - drawn) / 2;
        return platform::Rect{area.left, top, area.right, top + drawn};
    }
    // High and square pictures take the full height. For 300 x 600 in the same area, drawn is 100
    // and left is 50, giving 50, 0, 150, 200.
    auto const drawn = int32_t(double(bw) / double(bh) * height);
    int32_t const left = area.left + (width - drawn) / 2;
    return platform::Rect{left, area.top, left + drawn, area.bottom};
}

void ImageFileDialog::UpdatePreview(platform::Handle dialog)
{
    std::string path;
    // The template is a child of the file dialog, so the question goes to its parent. The answer
    // is written through the pointer in the last argument while the call runs, which is why a
    // local string will do.
    ui::send_message(ui::get_parent(dialog), ui::kFileDialogGetFilePath, kMaxPath, reinterpret_cast<intptr_t>(&path));
    // The old preview goes before anything can fail, so an unreadable file or a library that does
    // not load leaves none rather than the previous picture.
    DeletePreview();
    GdiPlusApi api;
    if (api.Load()) {
        mPreviewPath = EString(path.c_str());
        int32_t width = 0, height = 0;
        mPreview = preview_bitmap(api, path, &width, &height);
        if (mPreview != platform::kNullHandle)
            mImageRect = platform::Rect{0, 0, width, height};
        // The preview is a GDI bitmap and not an object of the imaging library, so it can outlast
        // the unloading.
        api.Unload();
    }
    platform::Handle const preview = ui::get_dialog_item(dialog, kPreview);
    // The repaint comes back as a draw message for this control. The background is erased as well,
    // because DrawPreview paints nothing when there is no preview.
    if (preview != platform::kNullHandle)
        ui::invalidate_rect(preview, nullptr, true);
    // Texts of a file that is no longer previewed would describe one that
    // is not selected: without a preview they are emptied.
    if (mPreview == platform::kNullHandle) {
        ui::set_dialog_item_text(dialog, kWidthText, "");
        ui::set_dialog_item_text(dialog, kHeightText, "");
        ui::set_dialog_item_text(dialog, kFurtherText, "");
        ui::set_dialog_item_text(dialog, kSizeText, "");
        return;
    }
    platform::Size size;
    gdi::bitmap_size(mPreview, size);
    long long const bytes = file_bytes(path);
    ui::set_dialog_item_text(dialog, kWidthText, with_number(kWidthFormat, size.cx));
    ui::set_dialog_item_text(dialog, kHeightText, with_number(kHeightFormat, size.cy));
    // The shift divides by 1024 and rounds down: 10240 bytes show as 10, 1023 bytes as 0. A size
    // that could not be read also shows as 0.
    ui::set_dialog_item_text(dialog, kSizeText, with_number(kSizeFormat, bytes < 0 ? 0 : bytes >> 10));
}

void ImageFileDialog::DrawPreview(ui::DrawItemInfo const &item)
{
    if (mPreview == platform::kNullHandle)
        return;
    platform::Size size;
    if (!gdi::bitmap_size(mPreview, size))
        return;
    platform::Rect const place = PreviewPlace(size.cx, size.cy, item.rect);
    platform::Handle const source = gdi::create_memory_dc(item.dc);
    platform::Handle const previous = gdi::select_object(source, mPreview);
    gdi::stretch_blt(item.dc, place.left, place.top, place.right - place.left, place.bottom - place.top, source, 0,
                     0, size.cx, size.cy, gdi::kSrcCopy);
    // The bitmap must be out of the memory DC before the DC goes, since GDI does not delete a
    // bitmap that is still selected and DeletePreview has to be able to.
    gdi::select_object(source, previous);
    gdi::delete_dc(source);
}

bool ImageFileDialog::TemplateMessage(platform::Handle dialog, uint32_t message, uintptr_t, intptr_t lparam,
                                      intptr_t *result)
{
    switch (message) {
    case ui::kMsgInitDialog: {
        // The file dialog, the template's parent, is centred on the screen
        // at its size.
        platform::Handle const file_dialog = ui::get_parent(dialog);
        platform::Rect outer;
        if (file_dialog != platform::kNullHandle &&
            ui::get_window_rect(file_dialog, outer) == platform::Status::Ok) {
            platform::Rect const screen = ui::desktop_rect();
            // On a screen 1920 wide starting at 0, a dialog 800 wide gets left (1920 - 800) / 2 =
            // 560. The two zeros for the size are ignored because of kPosNoSize.
            ui::set_window_pos(file_dialog, screen.left + (screen.width() - outer.width()) / 2,
                               screen.top + (screen.height() - outer.height()) / 2, 0, 0,
                               ui::kPosNoSize | ui::kPosNoZOrder);
        }
        *result = 0;
        return true;
    }
    case ui::kMsgNotify: {
        auto const *header = reinterpret_cast<ui::NotifyHeader const *>(lparam);
        if (!header)
            return false;
        switch (header->code) {
        case ui::kNotifyFileDialogSelChange:
            UpdatePreview(dialog);
            *result = 1;
            return true;
        case ui::kNotifyFileDialogInitDone:
        case ui::kNotifyFileDialogFolderChange:
            DeletePreview();
            *result = 1;
            return true;
        case ui::kNotifyFileDialogFileOk:
            DeletePreview();
            *result = 0; // the dialog may close
            return true;
        // Other notifications count as handled with result 0, so a code that needs an answer of
        // its own must get a case above.
        default:
            *result = 0;
            return true;
        }
    }
    case ui::kMsgDrawItem: {
        auto const *item = reinterpret_cast<ui::DrawItemInfo const *>(lparam);
        // Draw requests for other controls are left unhandled.
        if (!item || item->id != kPreview)
            return false;
        DrawPreview(*item);
        *result = 1;
        return true;
    }
    default:
        return false;
    }
}

bool ImageFileDialog::Hook(void *context, platform::Handle dialog, uint32_t message, uintptr_t wparam,
                           intptr_t lparam, intptr_t *result)
{
    // The request takes a plain function, so this static one turns the context back into the
    // object. Without a context the message counts as unhandled.
    auto *self = static_cast<ImageFileDialog *>(context);
    return self && self->TemplateMessage(dialog, message, wparam, lparam, result);
}
