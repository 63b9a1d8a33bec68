/*
 * image_operator.cpp - the image tool's file sheet, its outline and the
 * writing of the picture.
 */
#include "redline/operators/image_operator.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "graphics/manager/ITolvarManager.h"
#include "mdreader/EBitmap.h"
#include "platform/base/utf.h"
#include "platform/nevraview/document_files.h"
#include "platform/nevraview/documents.h"
#include "platform/nevrautils/NevraMessageBox.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "platform/ui/controls/common_dialogs.h"
#include "redline/addin/comment_activation.h"
#include "redline/addin/document_data.h"
#include "redline/addin/image_file_sheet.h"
#include "redline/addin/operator_ids.h"
#include "redline/commands/markup_command.h"
#include "redline/commands/picture_commands.h"
#include "redline/draw/markup_drawing.h"

namespace {

constexpr char kOutline[] = "line";
constexpr uint32_t kEscape = 27;

/* Deletes the window-space outline of view when there is one. */
void delete_outline(ITolvarManager *manager, TolvarView *view)
{
    if (!manager || !view)
        return;
    manager->TC_Open_Segment_By_Key(view->GetWindowspaceKey());
    if (TolvarUtils::SegmentExists(kOutline))
        manager->TC_Delete_Segment(kOutline);
    manager->TC_Close_Segment();
    view->Update();
}

} // namespace

void ReportUnreadablePicture(EString const &path)
{
    char const *name = path.GetAsUTF8();
    std::string text = "The picture \"";
    // A file's name may hold control characters: shown escaped.
    text += platform::printable_text(name ? name : "");
    // A name that is no regular file that opens (a FIFO, a folder, a file
    // gone) is named for what it is; a file that is there holds no
    // picture the tool reads. The loader has refused the name already,
    // without waiting on it: asking again only finds out why.
    std::string const why = UnreadableFileReason(name ? name : "");
    if (!why.empty())
        text += "\" cannot be read: " + why + ".";
    else
        text += "\" cannot be read. Only PNG, JPEG and BMP pictures can be placed.";
    NevraMessageBox(EString(text.c_str()), platform::ui::kBoxOk | platform::ui::kBoxIconWarning,
                    platform::ui::kIdOk);
}

EOpImage::EOpImage(EDocument *document, RedlineAddIn *addin, TC_Key comment)
    : EOpMarkup(document, addin, comment, EString("image_"))
{
}

EOpImage::~EOpImage()
{
    delete_outline(Manager(), View());
    if (mSheet)
        mSheet->RemoveResponder(this);
}

int32_t EOpImage::GetOperatorID() { return ImageOperatorId(); }

std::vector<TC_Key> EOpImage::UnfinishedSegments() const
{
    if (mItemKey != -1 || mMarkupKey == -1)
        return {};
    return {mMarkupKey};
}

void EOpImage::ChooseImageFile()
{
    mPicture.reset();
    if (mSheet)
        mSheet->RemoveResponder(this);
    mSheet = std::make_unique<ImageFileSheet>();
    mSheet->AddResponder(this);
    // Closing the sheet may leave the tool: its deletion waits until the
    // scope ends, after which nothing here touches it.
    EDocOperatorMgr::EventScope scope(GetDocument() ? GetDocument()->GetOperatorMgr() : nullptr);
    LaunchSheetDialog(mSheet.get());
}

void EOpImage::LeaveTool()
{
    if (EDocument *document = GetDocument())
        document->GetOperatorMgr()->ExitOperator(ImageOperatorId());
}

void EOpImage::SheetDialogDismissed(ESheetDialog *dialog)
{
    if (!dialog || dialog->GetSheetID() != ImageFileSheet::kSheetId)
        return;
    if (!dialog->WasAccepted()) {
        LeaveTool();
        return;
    }
    EString const path(static_cast<ImageFileSheet *>(dialog)->Path().c_str());
    mPicture = std::make_unique<EBitmap>(path);
    if (!mPicture->IsValid()) {
        // Nothing to place: say so rather than leave an empty item.
        mPicture.reset();
        ReportUnreadablePicture(path);
        LeaveTool();
        return;
    }
    // Like the first click of the other tools, a picture chosen with no
    // comment open makes one recording the view.
    if (mCommentKey == -1)
        mCommentKey = CreateCommentWithView(View());
    ITolvarManager *manager = Manager();
    if (mCommentKey == -1 || !manager)
        return;
    SetCursor(MarkupCursor(kPicturePlaceCursor));
    manager->TC_Open_Segment_By_Key(mCommentKey);
    CreateMarkupSegment();
    CloseCurrentSegment();
    manager->TC_Close_Segment();
    mWaiting = false;
}

int EOpImage::OnNoButtonDownAndMove(NevraEventInfo &event)
{
    ShowImageOutline(event);
    return 1;
}

void EOpImage::ShowImageOutline(NevraEventInfo &event)
{
    if (!mPicture)
        return;
    float const x = event.pixel_point[0], y = event.pixel_point[1];
    float const w = float(mPicture->GetWidth()) / 2, h = float(mPicture->GetHeight()) / 2;
    ShowOutline(x - w, y + h, x + w, y - h, event.pixel_point[2]);
}

void EOpImage::ShowOutline(float left, float top, float right, float bottom, float z)
{
    ITolvarManager *manager = Manager();
    TolvarView *view = View();
    if (!manager || !view)
        return;
    float corners[4][3] = {{left, top, z}, {right, top, z}, {right, bottom, z}, {left, bottom, z}};
    for (auto &corner : corners)
        ConvertViewPoint(view, "local pixels", corner, "outer window", corner);
    manager->TC_Open_Segment_By_Key(view->GetWindowspaceKey());
    manager->TC_Open_Segment(kOutline);
    manager->TC_Flush_Contents(".", "everything");
    for (int i = 0; i < 4; ++i) {
        float const *a = corners[i], *b = corners[(i + 1) % 4];
        manager->TC_Insert_Line(a[0], a[1], a[2], b[0], b[1], b[2]);
    }
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    view->Update();
}

int EOpImage::OnLButtonDown(NevraEventInfo &event)
{
    mPressed = true;
    std::copy(event.pixel_point, event.pixel_point + 3, mPressPixel);
    return 1;
}

int EOpImage::OnLButtonDownAndMove(NevraEventInfo &event)
{
    if (!mPicture || !mPressed)
        return 1;
    ShowOutline(mPressPixel[0], mPressPixel[1], event.pixel_point[0], event.pixel_point[1], mPressPixel[2]);
    return 1;
}

int EOpImage::OnLButtonUp(NevraEventInfo &event)
{
    EOpEventDispatcher::OnLButtonUp(event);
    bool const pressed = mPressed;
    mPressed = false;
    ITolvarManager *manager = Manager();
    if (!mPicture || !manager)
        return 1;
    if (mCommentKey == -1) {
        // No comment could be made for the picture: nothing to write to.
        EndMarkup(true);
        return 1;
    }
    // A box dragged from the press: the picture fills it, centred on its
    // middle; a click places it at its own size where it was released.
    float const box_width = std::abs(event.pixel_point[0] - mPressPixel[0]);
    float const box_height = std::abs(event.pixel_point[1] - mPressPixel[1]);
    bool const boxed = pressed && box_width >= kMinimumBox && box_height >= kMinimumBox;
    if (boxed) {
        float const middle[3] = {(event.pixel_point[0] + mPressPixel[0]) / 2,
                                 (event.pixel_point[1] + mPressPixel[1]) / 2, mPressPixel[2]};
        ConvertViewPoint(View(), "local pixels", middle, "viewpoint", mPositionViewpoint);
    } else {
        std::copy(event.viewpoint_point, event.viewpoint_point + 3, mPositionViewpoint);
    }
    ConvertViewPoint(View(), "viewpoint", mPositionViewpoint, "world", mPositionWorld);
    manager->TC_Open_Segment_By_Key(mCommentKey);
    mItemKey = manager->TC_KOpen_Segment(mMarkupName.GetAsUTF8() ? mMarkupName.GetAsUTF8() : "");
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    ECmdInsertImageMarkup command(GetDocument(), mItemKey, mPositionWorld[0], mPositionWorld[1], mPositionWorld[2],
                                  mPicture.get(), 0, 0);
    if (boxed)
        command.SetPixelSize(box_width, box_height);
    RunCommand(command);
    mWaiting = false;
    EndMarkup(true);
    return 1;
}

int EOpImage::OnKeyDown(NevraEventInfo &event)
{
    if (event.key == kEscape)
        LeaveTool();
    return 0;
}
