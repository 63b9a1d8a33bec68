/*
 * stamp_tab.cpp - the stamp tab's pane: listing and decoding the stamp
 * images, drawing their rows, choosing a stamp and placing one on the
 * markup control's request.
 *
 * Decoding goes through the imaging table loaded by name for each file,
 * as the imaging library is not linked. Brushes the table makes have no
 * release entry: the library's shut-down after each file releases them.
 */
#include "redline/addin/stamp_tab.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>

#include "platform/base/utf.h"
#include "platform/fs/fs.h"
#include "platform/gdi/gdi.h"
#include "platform/image/imaging/GdiPlusApi.h"
#include "platform/nevraview/document_files.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/event_ids.h"
#include "platform/nevraview/frame.h"
#include "platform/nevraview/message_sink.h"
#include "platform/nevraview/operators.h"
#include "platform/nevraview/review_info.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialogs.h"
#include "platform/ui/ui.h"
#include "redline/addin/addin_lookups.h"
#include "redline/addin/operator_ids.h"
#include "redline/addin/side_tabs.h"
#include "redline/model/review_model.h"

namespace ui = platform::ui;
namespace gdi = platform::gdi;

namespace {

constexpr uint32_t kNoStampsText = 33141;
constexpr uint32_t kWhiteArgb = 0xFFFFFFFF;
constexpr platform::ColorRef kWhite = 0xFFFFFF;
/* The image extensions a stamp may have. */
constexpr char const *kStampExtensions[] = {"bmp", "gif", "tiff", "tif", "jpg", "jpeg", "png"};
/* The row keeps this much room round an image drawn unscaled. */
constexpr int32_t kRowMargin = 20;
/* A scaled stamp is at most this tall. */
constexpr double kMaxStampHeight = 100.0;

std::string utf8(EString const &text)
{
    char const *s = text.GetAsUTF8();
    return s ? std::string(s) : std::string();
}

/* The bytes of the file name text holds: its narrow text as it is, or its
 * 16-bit text, which carries a name's bytes that are not UTF-8 as
 * platform::name_to_utf16 does, turned back into those bytes. */
std::string name_bytes(EString const &text)
{
    if (text.IsUnicode())
        return platform::name_from_utf16(text.GetAsSTLU16String());
    return utf8(text);
}

bool equals_ignoring_case(std::string const &a, std::string const &b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

/* Whether the text after the name's last "." names a stamp image. */
bool has_stamp_extension(std::string const &name)
{
    size_t const dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    std::string const extension = name.substr(dot + 1);
    for (char const *known : kStampExtensions) {
        if (equals_ignoring_case(extension, known))
            return true;
    }
    return false;
}

/* The path of a file of the directory: the two joined by "/" (the
 * directory may end in a separator of either kind, and may use "\"). */
std::string join_path(std::string const &directory, std::string const &name)
{
    std::string path = platform::fs::native_path(directory);
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path + name;
}

/* Why the imaging library could not read a file, for the user. */
std::string imaging_reason(ImagingStatus status)
{
    switch (status) {
    case kImagingGenericError: return "the image data is damaged";
    case kImagingInvalidParameter: return "the image could not be read";
    case kImagingOutOfMemory: return "the image is too large";
    case kImagingFileNotFound: return "the file could not be opened";
    case kImagingUnknownImageFormat: return "the imaging library does not read this kind of image";
    case kImagingNotInitialized: return "the imaging library is not started";
    default: return "the imaging library answered " + std::to_string(status);
    }
}

void report_unreadable(std::string const &path, ImagingStatus status)
{
    // A name the library would not open (a FIFO, which is never waited
    // on, a link to nothing) is named for what it is.
    std::string const why = status == kImagingFileNotFound ? UnreadableFileReason(path) : std::string();
    if (MessageSink *sink = CurrentMessageSink())
        sink->AddMessage(nevraview::kMessageStampLoadError,
                         EString((path + ": " + (why.empty() ? imaging_reason(status) : why)).c_str()));
}

/* The GDI bitmap of an image file composed on white, with its size; the
 * imaging library's status when the file cannot be read. The table is
 * loaded. */
ImagingStatus stamp_bitmap(GdiPlusApi &api, std::string const &path, platform::Handle *bitmap, int32_t *width,
                           int32_t *height)
{
    *bitmap = platform::kNullHandle;
    // The library takes the name as 16-bit text that keeps every byte.
    std::u16string const wide = platform::name_to_utf16(path);
    ImagingImage *image = nullptr;
    ImagingStatus status = api.GdipCreateBitmapFromFile(wide.c_str(), &image);
    if (status != kImagingOk || !image)
        return status != kImagingOk ? status : kImagingGenericError;
    uint32_t w = 0, h = 0;
    ImagingImage *clone = nullptr;
    ImagingGraphics *graphics = nullptr;
    ImagingBrush *white = nullptr;
    status = api.GdipGetImageWidth(image, &w);
    if (status == kImagingOk)
        status = api.GdipGetImageHeight(image, &h);
    // The clone keeps the picture while the image itself is painted white
    // under it, so that transparent parts end white.
    if (status == kImagingOk)
        status = api.GdipCloneBitmapAreaI(0, 0, int32_t(w), int32_t(h), kImagingFormat32bppArgb, image, &clone);
    if (status == kImagingOk)
        status = api.GdipGetImageGraphicsContext(image, &graphics);
    if (status == kImagingOk)
        status = api.GdipCreateSolidFill(kWhiteArgb, &white);
    if (status == kImagingOk)
        status = api.GdipFillRectangle(graphics, white, 0, 0, float(w), float(h));
    if (status == kImagingOk)
        status = api.GdipDrawImage(graphics, image, 0, 0);
    if (status == kImagingOk)
        status = api.GdipDrawImage(graphics, clone, 0, 0);
    if (status == kImagingOk)
        status = api.GdipCreateHBITMAPFromBitmap(image, bitmap, kWhiteArgb);
    if (graphics)
        api.GdipDeleteGraphics(graphics);
    if (clone)
        api.GdipDisposeImage(clone);
    api.GdipDisposeImage(image);
    if (status != kImagingOk) {
        if (*bitmap != platform::kNullHandle)
            gdi::delete_object(*bitmap);
        *bitmap = platform::kNullHandle;
        return status;
    }
    *width = int32_t(w);
    *height = int32_t(h);
    return kImagingOk;
}

/* The document whose view is view, and its current operator. */
NevraOperator *current_operator(TolvarView *view)
{
    EDocument *document = DocumentOfView(view);
    EDocOperatorMgr *operators = document ? document->GetOperatorMgr() : nullptr;
    return operators ? operators->GetOperator() : nullptr;
}

} // namespace

EString ReviewStampDirectory() { return NevraReviewInfo().GetStampDir(); }

StampDialog::StampDialog() : PaneDialog(true)
{
    mTitle.SetWhite();
    mHint.SetWhite();
    mListLook.SetWhite();
}

StampDialog::~StampDialog()
{
    // The rows announce their going to this object's handler, which gives
    // their bitmaps back: the dialog must go while the handler is there.
    platform::Handle const window = GetWindow();
    if (window != platform::kNullHandle && ui::is_window(window))
        ui::destroy_window(window);
}

double StampDialog::ScaleFactor(int32_t row_width, int32_t row_height, int32_t width, int32_t height)
{
    if (!(row_width - kRowMargin < width || row_height - kRowMargin < height) || width <= 0 || height <= 0)
        return 1.0;
    double const across = double(row_width) / double(width);
    if (row_width < width && height > kMaxStampHeight)
        return std::min(kMaxStampHeight / double(height), across);
    if (row_width < width)
        return across;
    if (height > kMaxStampHeight)
        return kMaxStampHeight / double(height);
    return 1.0;
}

platform::Handle StampDialog::List()
{
    if (mList == platform::kNullHandle || !ui::is_window(mList))
        mList = ui::get_dialog_item(GetWindow(), kStampList);
    return mList;
}

bool StampDialog::BuildList()
{
    platform::Handle const list = List();
    mNoStamps = false;
    std::string const directory = name_bytes(mStampDirectory);
    std::vector<platform::fs::DirectoryEntry> entries;
    int error = 0;
    if (!directory.empty())
        platform::fs::list_directory(platform::fs::native_path(directory), "*.*", &entries, &error,
                                     platform::fs::LinkMode::NoFollow);
    for (platform::fs::DirectoryEntry const &entry : entries) {
        if (entry.directory || entry.link || !has_stamp_extension(entry.name))
            continue;
        GdiPlusApi api;
        if (!api.Load())
            return false;
        std::string const path = join_path(directory, entry.name);
        platform::Handle bitmap = platform::kNullHandle;
        int32_t width = 0, height = 0;
        ImagingStatus const status = stamp_bitmap(api, path, &bitmap, &width, &height);
        api.Unload();
        // One damaged file must not hide the stamps after it.
        if (status != kImagingOk) {
            report_unreadable(path, status);
            continue;
        }
        intptr_t const row =
            ui::send_message(list, ui::kListBoxAddString, 0, reinterpret_cast<intptr_t>(entry.name.c_str()));
        if (row < 0) {
            gdi::delete_object(bitmap);
            continue;
        }
        ui::send_message(list, ui::kListBoxSetItemData, uintptr_t(row), static_cast<intptr_t>(bitmap));
        mStampPaths.emplace_back(path.c_str());
        mStampRects.push_back(platform::Rect{0, 0, width, height});
    }
    if (ui::send_message(list, ui::kListBoxGetCount, 0, 0) <= 0) {
        mNoStamps = true;
        ui::send_message(list, ui::kListBoxAddString, 0, reinterpret_cast<intptr_t>(directory.c_str()));
    }
    if (mTooltip == platform::kNullHandle || !ui::is_window(mTooltip)) {
        ui::CreateParams tip;
        tip.class_name = "tooltips_class32";
        tip.style = ui::kStylePopup;
        tip.parent = GetWindow(); // goes with the pane
        mTooltip = ui::create_window(tip);
    }
    if (mTooltip != platform::kNullHandle) {
        ui::ToolInfo tool;
        tool.flags = ui::kToolIdIsWindow | ui::kToolSubclass;
        tool.owner = GetWindow();
        tool.id = list;
        // Shown as every name is shown: escaped.
        tool.text = platform::printable_text(directory);
        // A rebuilt list keeps one tool with the new directory.
        ui::send_message(mTooltip, ui::kTooltipDelTool, 0, reinterpret_cast<intptr_t>(&tool));
        ui::send_message(mTooltip, ui::kTooltipAddTool, 0, reinterpret_cast<intptr_t>(&tool));
        ui::send_message(mTooltip, ui::kTooltipActivate, 1, 0);
    }
    return true;
}

void StampDialog::Initialise(platform::Handle dialog)
{
    mListLook.Attach(ui::get_dialog_item(dialog, kStampList));
    mTitle.Attach(ui::get_dialog_item(dialog, kTitleLabel));
    mHint.Attach(ui::get_dialog_item(dialog, kHintLabel));
    // The viewer's frame keeps no stamp settings to show: the button that
    // would ask it for them is shown greyed.
    ui::enable_window(ui::get_dialog_item(dialog, kStampSettings), false);
    mStampDirectory = ReviewStampDirectory();
    BuildList();
}

void StampDialog::EraseBackground(platform::Handle dialog)
{
    PaintWindowWhite(dialog);
    platform::Handle const list = List();
    ui::enable_window(list, true);
    EString const directory = ReviewStampDirectory();
    if (equals_ignoring_case(name_bytes(directory), name_bytes(mStampDirectory)))
        return;
    mStampDirectory = directory;
    mStampPaths.clear();
    mStampRects.clear();
    // Each row's bitmap goes with its row (kMsgDeleteItem).
    ui::send_message(list, ui::kListBoxResetContent, 0, 0);
    BuildList();
}

void StampDialog::DrawRow(ui::DrawItemInfo const &item)
{
    if (item.item < 0)
        return;
    platform::Handle const dc = item.dc;
    platform::Rect const &row = item.rect;
    if (mNoStamps) {
        std::u16string const none = ResourceString(kNoStampsText).GetAsSTLU16String();
        // The folder's name as every name is shown: escaped.
        std::u16string const where = platform::utf8_to_utf16(platform::printable_text(name_bytes(mStampDirectory)));
        gdi::TextMetrics metrics;
        gdi::text_metrics(dc, metrics);
        gdi::text_out(dc, row.left, row.top, none.data(), none.size());
        gdi::text_out(dc, row.left, row.top + int32_t(1.5 * metrics.height), where.data(), where.size());
        return;
    }
    platform::Handle const dialog = GetWindow();
    platform::Rect list_rect;
    ui::get_window_rect(List(), list_rect);
    ui::move_window(ui::get_dialog_item(dialog, kTitleLabel), 10, 10, list_rect.width(), 20, true);
    ui::move_window(ui::get_dialog_item(dialog, kHintLabel), 10, 30, list_rect.width(), 30, true);

    size_t const index = size_t(item.item);
    if ((item.action & ui::kDrawEntire) && index < mStampRects.size() && item.data != 0) {
        int32_t const row_width = row.width(), row_height = row.height();
        int32_t const width = mStampRects[index].width(), height = mStampRects[index].height();
        platform::Handle const source = gdi::create_memory_dc(dc);
        platform::Handle const previous = gdi::select_object(source, static_cast<platform::Handle>(item.data));
        double const e = ScaleFactor(row_width, row_height, width, height);
        auto const drawn_width = int32_t(width * e), drawn_height = int32_t(height * e);
        int32_t const x = row_width / 2 - drawn_width / 2;
        int32_t const y = row_height / 2 - drawn_height / 2;
        if (e != 1.0) {
            // The stamp is stretched onto a white picture of the row, which
            // then covers the row.
            platform::Handle const canvas_dc = gdi::create_memory_dc(dc);
            platform::Handle const canvas = gdi::create_compatible_bitmap(dc, row_width, row_height);
            platform::Handle const old_canvas = gdi::select_object(canvas_dc, canvas);
            platform::Handle const brush = gdi::create_solid_brush(kWhite);
            platform::Handle const old_brush = gdi::select_object(canvas_dc, brush);
            gdi::flood_fill(canvas_dc, 0, 0, kWhite, gdi::FloodFillKind::Border);
            gdi::select_object(canvas_dc, old_brush);
            gdi::delete_object(brush);
            gdi::stretch_blt(canvas_dc, x, y, drawn_width, drawn_height, source, 0, 0, width, height, gdi::kSrcCopy);
            gdi::bit_blt(dc, row.left, row.top, row_width, row_height, canvas_dc, 0, 0, gdi::kSrcCopy);
            gdi::select_object(canvas_dc, old_canvas);
            gdi::delete_object(canvas);
            gdi::delete_dc(canvas_dc);
        } else {
            gdi::bit_blt(dc, row.left + x, row.top + y, width, height, source, 0, 0, gdi::kSrcCopy);
        }
        gdi::select_object(source, previous);
        gdi::delete_dc(source);
    }
    bool const selected = (item.state & ui::kDrawStateSelected) != 0;
    if (selected ? (item.action & (ui::kDrawEntire | ui::kDrawSelect)) != 0 : (item.action & ui::kDrawSelect) != 0)
        gdi::draw_focus_rect(dc, row);
}

void StampDialog::ChooseStamp()
{
    if (mNoStamps)
        return;
    RedlineHooks const &hooks = Hooks();
    TolvarView *view = CurrentView();
    if (view) {
        NevraOperator *current = current_operator(view);
        EDocument *document = DocumentOfView(view);
        if ((!current || current->GetOperatorID() != StampOperatorId()) && document && hooks.makeStampOperator)
            document->GetOperatorMgr()->SetOperator(hooks.makeStampOperator(view));
    }
    auto const row = static_cast<int32_t>(ui::send_message(List(), ui::kListBoxGetCurSel, 0, 0));
    if (row < 0 || size_t(row) >= mStampPaths.size())
        return;
    mCurrentStamp = mStampPaths[size_t(row)];
    mCurrentRect = mStampRects[size_t(row)];
    if (mTooltip != platform::kNullHandle) {
        char text[64];
        std::snprintf(text, sizeof text, ", %d x %d", mCurrentRect.width(), mCurrentRect.height());
        ui::ToolInfo tool;
        tool.flags = ui::kToolIdIsWindow;
        tool.owner = GetWindow();
        tool.id = List();
        tool.text = platform::printable_text(name_bytes(mCurrentStamp)) + text;
        ui::send_message(mTooltip, ui::kTooltipUpdateTipText, 0, reinterpret_cast<intptr_t>(&tool));
        ui::send_message(mTooltip, ui::kTooltipActivate, 1, 0);
    }
    NevraOperator *current = view ? current_operator(view) : nullptr;
    if (current && current->GetOperatorID() == StampOperatorId() && hooks.setStampFile)
        hooks.setStampFile(current, mCurrentStamp);
}

intptr_t StampDialog::PlaceStamp(StampRequest const *request)
{
    TolvarView *view = CurrentView();
    if (!view)
        return 1;
    if (!request)
        return 0;
    GdiPlusApi api;
    if (!api.Load())
        return 0;
    // The request's name whichever form it came in, as its bytes: the
    // library takes them as 16-bit text that keeps every byte, and the
    // stamp operator as narrow text.
    std::string const name = name_bytes(request->path);
    EString const path(name.c_str());
    std::u16string const wide = platform::name_to_utf16(name);
    ImagingImage *image = nullptr;
    ImagingStatus const status = api.GdipCreateBitmapFromFile(wide.c_str(), &image);
    if (status != kImagingOk || !image) {
        api.Unload();
        return 0;
    }
    api.GdipDisposeImage(image);
    RedlineHooks const &hooks = Hooks();
    if (NevraOperator *op = hooks.makeStampOperator ? hooks.makeStampOperator(view) : nullptr) {
        if (hooks.setStampFile)
            hooks.setStampFile(op, path);
        if (hooks.placeStamp)
            hooks.placeStamp(op, *request);
        delete op;
    }
    api.Unload();
    return 1;
}

bool StampDialog::OnMessage(uint32_t message, uintptr_t wparam, intptr_t lparam, intptr_t *result)
{
    platform::Handle const dialog = GetWindow();
    switch (message) {
    case ui::kMsgInitDialog:
        Initialise(dialog);
        *result = 1;
        return true;
    case ui::kMsgEraseBackground:
        EraseBackground(dialog);
        *result = 1; // painted
        return true;
    case ui::kMsgMeasureItem:
        if (auto *info = reinterpret_cast<ui::MeasureItemInfo *>(lparam); info && info->id == kStampList) {
            info->height = kRowHeight;
            *result = 1;
            return true;
        }
        return false;
    case ui::kMsgDrawItem:
        if (auto *info = reinterpret_cast<ui::DrawItemInfo const *>(lparam); info && info->id == kStampList) {
            DrawRow(*info);
            *result = 1;
            return true;
        }
        return false;
    case ui::kMsgDeleteItem:
        // A row's bitmap lives as long as its row.
        if (auto *info = reinterpret_cast<ui::DeleteItemInfo const *>(lparam); info && info->id == kStampList) {
            if (info->data != 0 && gdi::object_type(static_cast<platform::Handle>(info->data)) ==
                                       gdi::ObjectKind::Bitmap)
                gdi::delete_object(static_cast<platform::Handle>(info->data));
            *result = 1;
            return true;
        }
        return false;
    case ui::kMsgCommand: {
        uint32_t const id = ui::command_id(wparam);
        uint32_t const code = ui::command_code(wparam);
        if (id == kUseStamp || (id == kStampList && code == ui::kListBoxSelChange)) {
            ChooseStamp();
            return true;
        }
        if (id == kStampSettings) {
            ViewerFrame *frame = CurrentFrame();
            platform::Handle const frame_window = frame ? frame->GetWindow() : platform::kNullHandle;
            if (frame_window != platform::kNullHandle)
                ui::send_message(frame_window, kMsgStampSettings, 0, 0);
            return true;
        }
        return false;
    }
    case kMsgPlaceStamp:
        *result = PlaceStamp(reinterpret_cast<StampRequest const *>(lparam));
        return true;
    case ui::kMsgSize: {
        platform::Rect client;
        if (ui::get_client_rect(dialog, client) == platform::Status::Ok)
            ui::set_window_pos(List(), 0, 0, client.width() - 20, client.height() - 75,
                               ui::kPosNoMove | ui::kPosNoZOrder);
        return false;
    }
    case ui::kMsgGetMinMaxInfo:
        if (mMinTrackSize.cx >= 0 && mMinTrackSize.cy >= 0) {
            if (auto *info = reinterpret_cast<ui::MinMaxInfo *>(lparam))
                info->min_track = mMinTrackSize;
            *result = 0;
            return true;
        }
        return false;
    case ui::kMsgDestroy:
        // The list outlives this message, but the rows it drops afterwards
        // no longer reach the pane: their bitmaps go now.
        if (mList != platform::kNullHandle && ui::is_window(mList)) {
            auto const rows = ui::send_message(mList, ui::kListBoxGetCount, 0, 0);
            for (intptr_t row = 0; row < rows; ++row) {
                auto const bitmap = static_cast<platform::Handle>(
                    ui::send_message(mList, ui::kListBoxGetItemData, uintptr_t(row), 0));
                if (bitmap != platform::kNullHandle && gdi::object_type(bitmap) == gdi::ObjectKind::Bitmap)
                    gdi::delete_object(bitmap);
                ui::send_message(mList, ui::kListBoxSetItemData, uintptr_t(row), 0);
            }
        }
        mTooltip = platform::kNullHandle;
        mList = platform::kNullHandle;
        return false;
    default:
        return false;
    }
}

/* ---- the tab ---- */

PaneDialog *StampTab::MakePane() { return new (std::nothrow) StampDialog; }
