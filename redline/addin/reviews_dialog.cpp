/*
 * reviews_dialog.cpp - the dialog that chooses the review a markup save
 * writes: its list of reviewers, its placement and the answer it leaves.
 *
 * Relies on the review model for the reviews of the view's model and on
 * the viewer's options for the place the dialog was last closed at.
 */
#include "redline/addin/reviews_dialog.h"

#include <string>

#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/documents.h"
#include "platform/nevraview/options.h"
#include "platform/nevrautils/StringUtils.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialogs.h"
#include "platform/ui/ui.h"
#include "redline/addin/addin_lookups.h"
#include "redline/model/review_model.h"

namespace ui = platform::ui;

namespace {

constexpr uint32_t kTemplate = 352;
constexpr uint32_t kList = 1008;
constexpr uint32_t kHelp = 57670;
constexpr uint32_t kColumnTitle = 500;
constexpr uint32_t kAllReviewsRow = 502;
constexpr char kPositionName[] = "Reviews";
/* The room the chosen row's text is read into, its end included. */
constexpr size_t kNameRoom = 256;

std::string utf8_of(EString const &s)
{
    char const *p = s.GetAsUTF8();
    return p ? std::string(p) : std::string();
}

/* The first count characters (code points) of a UTF-8 text. */
std::string first_characters(std::string const &text, size_t count)
{
    size_t at = 0, seen = 0;
    while (at < text.size()) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && seen++ == count)
            break;
        ++at;
    }
    return text.substr(0, at);
}

/* The reviewer name of the review: the text after "NAME-" among the
 * texts of its "Info" subsegment, read through the view's text search. */
std::string reviewer_of(TolvarView *view, TC_Key review)
{
    ITolvarManager *manager = TolvarUtils::Manager();
    if (!manager || !view || !TolvarUtils::IsValidSegmentKey(review))
        return std::string();
    manager->TC_Open_Segment_By_Key(review);
    manager->TC_Open_Segment("Info");
    EString text;
    TC_Key found = -1;
    view->FindStringInSegment("NAME-", text, found);
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    char const *p = text.GetAsUTF8();
    return p ? std::string(p) : std::string();
}

} // namespace

ReviewsDialog::ReviewsDialog(TolvarView *view_) : view(view_) {}

ReviewsDialog::~ReviewsDialog()
{
    if (mWindow != platform::kNullHandle && ui::is_window(mWindow))
        ui::destroy_window(mWindow);
}

intptr_t ReviewsDialog::DoModal(platform::Handle owner)
{
    ui::DialogCreation creation;
    mOwner = owner;
    creation.owner = owner;
    creation.proc = &ReviewsDialog::Proc;
    creation.context = this;
    intptr_t const result = ui::dialog_box(RedlineResources(), kTemplate, creation);
    mWindow = platform::kNullHandle;
    mOwner = platform::kNullHandle;
    return result;
}

bool ReviewsDialog::Proc(void *context, platform::Handle dialog, uint32_t message, uintptr_t wparam, intptr_t,
                         intptr_t *result)
{
    auto *self = static_cast<ReviewsDialog *>(context);
    switch (message) {
    case ui::kMsgInitDialog:
        self->mWindow = dialog;
        self->OnInitDialog();
        *result = 1;
        return true;
    case ui::kMsgCommand:
        if (self->mWindow == platform::kNullHandle)
            return false;
        switch (ui::command_id(wparam)) {
        case ui::kIdOk:
            self->OnOk();
            return true;
        case ui::kIdCancel:
            self->OnCancel();
            return true;
        case kHelp:
            Utils::DisplayHelpTopic(EString("MarkupFiles"), EString("topics/MarkupFiles"), true, false);
            return true;
        default:
            return false;
        }
    case ui::kMsgDestroy:
        if (self->mWindow != platform::kNullHandle)
            self->StorePosition();
        self->mWindow = platform::kNullHandle;
        return false;
    default:
        return false;
    }
}

void ReviewsDialog::OnInitDialog()
{
    platform::Rect stored;
    if (NevraOptions::GetDialogPosition(EString(kPositionName), &stored)) {
        ui::set_window_pos(mWindow, stored.left, stored.top, stored.width(), stored.height(),
                           ui::kPosNoZOrder | ui::kPosNoRedraw);
    } else {
        // Centred on the owner, or on the screen without one.
        platform::Rect around = ui::desktop_rect(), own;
        if (mOwner != platform::kNullHandle)
            ui::get_window_rect(mOwner, around);
        ui::get_window_rect(mWindow, own);
        ui::set_window_pos(mWindow, around.left + (around.width() - own.width()) / 2,
                           around.top + (around.height() - own.height()) / 2, 0, 0,
                           ui::kPosNoSize | ui::kPosNoZOrder);
    }

    // The viewer has no help to show (Utils::DisplayHelpTopic only notes
    // the topic): a Help button would do nothing a person sees.
    ui::show_window(ui::get_dialog_item(mWindow, kHelp), ui::kShowHide);

    platform::Handle list = ui::get_dialog_item(mWindow, kList);
    platform::Rect list_rect;
    ui::get_window_rect(list, list_rect);
    ui::ListViewColumn column;
    column.text = utf8_of(ResourceString(kColumnTitle));
    column.width = list_rect.width();
    ui::send_message(list, ui::kListViewInsertColumn, 0, reinterpret_cast<intptr_t>(&column));

    ui::ListViewItem row;
    row.item = 0;
    row.text = utf8_of(ResourceString(kAllReviewsRow));
    ui::send_message(list, ui::kListViewInsertItem, 0, reinterpret_cast<intptr_t>(&row));

    reviewKeys.Clear();
    CollectReviewKeys(view, reviewKeys);
    for (int i = 0; i < reviewKeys.Count(); ++i) {
        ui::ListViewItem review;
        review.item = i + 1;
        review.text = reviewer_of(view, reviewKeys.At(i));
        ui::send_message(list, ui::kListViewInsertItem, 0, reinterpret_cast<intptr_t>(&review));
    }

    ui::ListViewItem select;
    select.state = ui::kListViewSelected | ui::kListViewFocused;
    select.state_mask = ui::kListViewSelected | ui::kListViewFocused;
    ui::send_message(list, ui::kListViewSetItemState, 0, reinterpret_cast<intptr_t>(&select));
}

void ReviewsDialog::OnOk()
{
    platform::Handle list = ui::get_dialog_item(mWindow, kList);
    intptr_t const row = ui::send_message(list, ui::kListViewGetNextItem, uintptr_t(-1), ui::kListViewNextSelected);
    if (row > 0) {
        chosenKey = reviewKeys.At(int(row - 1));
        ui::ListViewItem item;
        item.sub_item = 0;
        ui::send_message(list, ui::kListViewGetItemText, uintptr_t(row), reinterpret_cast<intptr_t>(&item));
        chosenName = EString(first_characters(item.text, kNameRoom - 1).c_str());
    }
    ui::end_dialog(mWindow, ui::kIdOk);
}

void ReviewsDialog::OnCancel()
{
    chosenKey = -1;
    ui::end_dialog(mWindow, ui::kIdCancel);
}

void ReviewsDialog::StorePosition()
{
    platform::Rect rect;
    if (ui::get_window_rect(mWindow, rect) == platform::Status::Ok)
        NevraOptions::SetDialogPosition(EString(kPositionName), rect);
}
