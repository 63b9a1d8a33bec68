/*
 * stamp_operator.h - placing a stamp: a picture from an image file put in
 * the "stamps" segment of a parent segment, where it keeps its place on
 * the screen.
 *
 * PlaceStampFromFile loads the picture and makes the next stamp_<n> under
 * "stamps" (numbers continue from the highest there, whatever the gaps);
 * a picture that does not load makes no item, tells the user which file it
 * was and leaves the tool when it is current. Interactively an outline of
 * the stamp follows the pointer, kept inside the window and hidden within
 * 8 pixels of an edge, and the release places the stamp at the outline's
 * centre; Escape removes the empty stamp_<n> and leaves. PlaceStampAt
 * places it at a given position without interaction. Documents of model
 * type 1 take the picture as an image item, the others as a stamp.
 *
 * Not a markup tool of a comment: no comment is made and the camera is
 * not moved while it is current. GUI thread only.
 */
#pragma once

#include "platform/base/export.h"

#include <memory>

#include "graphics/manager/EString.h"
#include "platform/nevraview/operators.h"
#include "tolvar.h"

class EBitmap;
class EDocument;
class TolvarView;
struct StampRequest;

class REDLINE_EXPORT EOpStamp : public NevraOperator {
public:
    /* Opens (makes when needed) "stamps" in parent, with the heuristics
     * "exclude bounding". */
    EOpStamp(TolvarView *view, TC_Key parent);
    /* Removes the outline and drops the picture. */
    ~EOpStamp() override;

    int32_t GetOperatorID() override;
    int OnLButtonDown(NevraEventInfo &) override { return 1; }
    int OnLButtonUp(NevraEventInfo &event) override;
    int OnNoButtonDownAndMove(NevraEventInfo &event) override;
    int OnKeyDown(NevraEventInfo &event) override;
    /* The outline centred on the event's pixel, clamped to the window. */
    virtual void ShowStampOutline(NevraEventInfo &event);

    /* Loads the picture and makes stamp_<n>; false (no item, the user
     * told, the tool left when current) when the picture does not load. */
    bool PlaceStampFromFile(EString const &path);
    /* Places the loaded picture at the request's "local window" position
     * and leaves the tool when it is current. */
    void PlaceStampAt(StampRequest const &request);

    /* The highest number after prefix in the names of segment's
     * subsegments, 0 when none has one. */
    static int FindHighestStampNumber(char const *prefix, TC_Key segment);

    TC_Key StampsKey() const { return mStampsKey; }
    TC_Key ItemKey() const { return mItemKey; }
    EString const &ItemName() const { return mItemName; }
    EBitmap const *Picture() const { return mPicture.get(); }
    /* The centre the last outline was computed for (pixels). */
    float const *Centre() const { return mCentre; }
    /* Whether the last outline was shown (the pointer away from the
     * edges). */
    bool OutlineShown() const { return mOutlineShown; }

private:
    void DeleteOutline();
    void Place();
    /* Leaves the tool when it is the document's current operator. */
    void Leave();

    TolvarView *mView;
    EDocument *mDocument;
    TC_Key mParentKey;
    TC_Key mItemKey = -1;
    TC_Key mStampsKey = -1;
    float mCentre[3] = {0, 0, 0};
    float mOther[3] = {0, 0, 0};
    float mOutline[5][3] = {};
    std::unique_ptr<EBitmap> mPicture;
    EString mItemName;
    bool mOutlineShown = false;
};
