/*
 * reviews_dialog.h - the small modal dialog in which the reviewer chooses
 * what a markup save writes: all reviews, or the review of one reviewer.
 *
 * Row 0 of its list stands for all reviews; below it one row per review of
 * the view's model, in the order the model holds them, showing the
 * reviewer's name (empty for a review without one). The caller presets
 * chosenKey and chosenName, runs the dialog and reads both back when it
 * ended with OK: a review's row gives that review's key and its row text,
 * row 0 leaves the preset values. The dialog opens where it was last
 * closed (the viewer's stored dialog positions, "Reviews"), else centred
 * on its owner.
 *
 * Runs on the viewer's GUI thread.
 */
#pragma once

#include "platform/base/export.h"

#include <cstdint>

#include "graphics/manager/EString.h"
#include "platform/base/handle_table.h"
#include "platform/nevraview/review_info.h"
#include "tolvar.h"

class TolvarView;

class REDLINE_EXPORT ReviewsDialog {
public:
    /* A dialog listing the reviews of view (null: none are listed). */
    explicit ReviewsDialog(TolvarView *view);
    /* Destroys the window when it still runs. */
    ~ReviewsDialog();
    ReviewsDialog(const ReviewsDialog &) = delete;
    ReviewsDialog &operator=(const ReviewsDialog &) = delete;

    /* Runs the dialog modally over owner (kNullHandle: the desktop) from
     * the resource library's template 352; answers kIdOk, kIdCancel, or -1
     * when the dialog cannot be made. */
    intptr_t DoModal(platform::Handle owner);

    /* The dialog's window while it runs, kNullHandle otherwise. */
    platform::Handle GetWindow() const { return mWindow; }

    /* The reviews listed, row i + 1 showing review i (filled when the
     * dialog opens). */
    EDynList reviewKeys;
    /* Preset by the caller; the chosen review's key after OK on a review's
     * row, -1 after Cancel. */
    int32_t chosenKey = -1;
    /* Preset by the caller; the chosen row's text after OK on a review's
     * row. */
    EString chosenName{"All Reviews"};
    TolvarView *view;

private:
    static bool Proc(void *context, platform::Handle dialog, uint32_t message, uintptr_t wparam, intptr_t lparam,
                     intptr_t *result);
    void OnInitDialog();
    void OnOk();
    void OnCancel();
    /* Keeps the dialog's rectangle for the next time it opens. */
    void StorePosition();

    platform::Handle mWindow = platform::kNullHandle;
    platform::Handle mOwner = platform::kNullHandle;
};
