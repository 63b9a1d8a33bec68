/*
 * review_commands.cpp - making a review, a comment's accepted state and
 * its description.
 */
#include "redline/commands/review_commands.h"

#include <cmath>

#include "graphics/manager/ITolvarManager.h"
#include "platform/nevraview/documents.h"
#include "platform/nevrautils/TolvarUtils.h"
#include "redline/model/review_model.h"

namespace {

/* Points in a metre, and a metre in points. */
constexpr double kPointsPerMetre = 2834.645669291339;
// 36 points come to 0.0127 metres, the unit in which the constructor stores the font size.
constexpr double kMetresPerPoint = 0.00035277777777777776;

/* The standard font sizes a base size is brought down to. */
constexpr int kStandardPoints[] = {2, 4, 6, 8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};

EString blank_if_empty(EString const &text) { return text.IsEmpty() ? EString(" ") : text; }

} // namespace

// Works in steps: radius to points, rounding by adding 0.5 and truncating, then down to the table.
// In a drawing, radius 1 gives 42.52, rounds to 43 and lands on 36; in another document it gives
// 141.7, rounds to 142 and is kept.
int ECmdCreateReview::BaseFontPoints(float radius, int nevra_type)
{
    double const share = nevra_type == TolvarModel::kDrawing ? 0.015 : 0.05;
    double const exact = static_cast<double>(radius) * share * kPointsPerMetre + 0.5;
    // Below 2 (or no number at all) truncates to at most 1; sizes from 72
    // up are kept, capped where an int ends.
    if (!(exact >= 2.0))
        return 1;
    // fmin bounds the value before the cast, because converting a double beyond the range of int
    // is undefined; an infinite radius yields 2147483647.
    if (exact >= 72.0)
        return static_cast<int>(std::fmin(exact, 2147483647.0));
    int const points = static_cast<int>(exact);
    constexpr int count = static_cast<int>(sizeof kStandardPoints / sizeof kStandardPoints[0]);
    // points is 2 to 71 here, so some pair of neighbours encloses it; stopping one short of the
    // end keeps the i + 1 read inside the table.
    for (int i = 0; i + 1 < count; ++i) {
        if (points >= kStandardPoints[i] && points < kStandardPoints[i + 1])
            return kStandardPoints[i];
    }
    return points;
}

// Constructing the command already changes the view: the font size is set here, not in Execute.
// Without a view only the texts are kept.
ECmdCreateReview::ECmdCreateReview(EDocument *document, EString const &name, EString const &phone,
                                   EString const &email, EString const &review_id)
    : NevraTolvarCommand(document), mName(blank_if_empty(name)), mPhone(blank_if_empty(phone)),
      mEmail(blank_if_empty(email)), mReviewId(blank_if_empty(review_id))
{
    TolvarView *view = ViewOf(document);
    if (!view)
        return;
    int const points = BaseFontPoints(view->GetBoundingRadius(), document->GetNevraType());
    view->GetSystemOptions()->GetReviewInfo()->GetBaseCommentInfo().SetFontSize(
        static_cast<float>(points * kMetresPerPoint));
}

// Opens four nested segments (root, "Reviews", the review and "Info") and closes all four at the
// end; an early return has to come before the first open, as the checks do.
void ECmdCreateReview::Execute()
{
    EDocument *document = GetDocument();
    TolvarView *view = ViewOf(document);
    TolvarModel *model = ModelOf(document);
    ITolvarManager *manager = TolvarUtils::Manager();
    TC_Key const root = model ? model->GetRootKey() : -1;
    if (!view || !manager || root == -1)
        return;
    ViewReviewState &state = view->GetReviewState();
    manager->TC_Open_Segment_By_Key(root);
    TC_Key const reviews = manager->TC_KOpen_Segment("Reviews");
    manager->TC_Set_Visibility("off");
    manager->TC_Set_Rendering_Options("attribute lock=visibility");
    // Counted in the "Reviews" just opened: numbers stay unique even when
    // the view has not looked the segment up yet.
    int const number = HighestNumberWithPrefix("review", reviews) + 1;
    // Number and key are stored separately and both must describe the same review: with a highest
    // number of 3 they become 4 and the key of "Review4".
    state.currentReviewNumber = number;
    EString name;
    name.Format(EString("Review%d"), number);
    state.currentReviewKey = manager->TC_KOpen_Segment(name.GetAsUTF8());
    // Quoted, so that the id reads back as given whatever it holds.
    TolvarUtils::SetUserOptionText("reviewid", mReviewId);
    manager->TC_KOpen_Segment("Info");
    manager->TC_Set_Visibility("off");
    manager->TC_Insert_Text(0, 0, 0, EString("NAME-") + mName);
    manager->TC_Insert_Text(0, 0, 0, EString("PHONE-") + mPhone);
    manager->TC_Insert_Text(0, 0, 0, EString("EMAIL-") + mEmail);
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    MarkModelChanged(document);
}

// The comment is kept as a path, not as a key, and is looked up again when Execute runs.
ECmdSetCommentAccepted::ECmdSetCommentAccepted(EDocument *document, TC_Key comment, int state)
    : NevraTolvarCommand(document), mPath(MakeRelativeSegmentPath(document, comment)), mState(state)
{
}

void ECmdSetCommentAccepted::Execute()
{
    EDocument *document = GetDocument();
    ITolvarManager *manager = TolvarUtils::Manager();
    // The path is tested first, so that returning for a bad one does not leave the model segment
    // open.
    if (IsNoSegmentPath(mPath) || !OpenModelSegment(manager, document))
        return;
    manager->TC_Open_Segment(mPath.GetAsUTF8());
    if (mState == 1)
        manager->TC_Set_User_Options("accepted=yes");
    else if (mState == 2)
        manager->TC_Set_User_Options("accepted=no");
    else if (TolvarUtils::UserOptionExists("accepted"))
        manager->TC_UnSet_One_User_Option("accepted");
    manager->TC_Close_Segment();
    manager->TC_Close_Segment();
    MarkModelChanged(document);
    // Comes after both segments are closed and the change is marked, so that the tab is rebuilt
    // from the finished state.
    RefreshReviewTabOfAddin();
}

ECmdSetCommentDescription::ECmdSetCommentDescription(EDocument *document, TC_Key comment,
                                                     EString const &description, bool flag)
    : NevraTolvarCommand(document), mPath(MakeRelativeSegmentPath(document, comment)), mDescription(description),
      mFlag(flag)
{
}

void ECmdSetCommentDescription::Execute()
{
    EDocument *document = GetDocument();
    if (!ViewOf(document) || IsNoSegmentPath(mPath))
        return;
    // Looks the segment up instead of opening it by path, since opening makes what is missing; a
    // result of -1 leaves the document unmarked.
    TC_Key const comment = FindRelativeSegment(document, mPath);
    if (comment == -1)
        return;
    SetCommentDescription(comment, mDescription);
    MarkModelChanged(document);
}
