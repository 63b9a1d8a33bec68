/*
 * picture_pass.h - the pass over a document's pictures before it is
 * written: every stamp is made unselectable and its picture's name, and
 * the picture names of the comments' image items, join the model's
 * texture list, so that the pictures are written with the document.
 *
 * The model's top-level segments whose names contain "config" are its
 * configurations; a model without any is one configuration itself. Stamps
 * are the "stamp_" segments in the "stamps" segments of the
 * configurations' sheets; each stamp's own pictures are the image items
 * inside it. Comment images are the "image_" items of the comments in the
 * sheets' "sheetreviews" segments.
 *
 * GUI thread only.
 */
#pragma once

#include "platform/base/export.h"

#include <vector>

#include "tolvar.h"

class TolvarView;

class REDLINE_EXPORT EPictureScan {
public:
    explicit EPictureScan(TolvarView *view) : mView(view) {}
    /* Deletes "/include library/scratchstamps" when it exists and
     * redraws the view. */
    ~EPictureScan();
    EPictureScan(const EPictureScan &) = delete;
    EPictureScan &operator=(const EPictureScan &) = delete;

    /* Removes the stamp handles, makes each stamp unselectable and enters
     * its pictures' names; true when a stamp was found. */
    bool ScanStamps();
    /* Enters the picture names of the comments' image items; false when
     * the model has no segment. */
    bool ScanCommentImages();
    /* Whether "/include library/scratchstamps" exists. */
    static bool ScratchStampsExists();

    std::vector<TC_Key> const &Stamps() const { return mStamps; }

private:
    void CollectConfigurations();
    void AddTexture(TC_Key image);

    TolvarView *mView;
    std::vector<TC_Key> mConfigurations;
    std::vector<TC_Key> mStamps;
    /* The image items inside each stamp, by stamp. */
    std::vector<std::vector<TC_Key>> mImages;
};
