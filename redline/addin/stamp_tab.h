/*
 * stamp_tab.h - the stamp tab's pane: the reviewer's stamp images listed
 * as thumbnails, from which the user chooses the stamp the stamp operator
 * places, and the markup control's request to place a stamp from a file.
 *
 * The list is built from the reviewer's stamp directory (the profile's
 * "StampDir"), listed without following links: every file whose extension
 * is, in any ASCII case, bmp, gif, tiff, tif, jpg, jpeg or png. Each image
 * is decoded through the imaging library loaded by name (GdiPlusApi, once
 * per file), composed on white and kept as the GDI bitmap of its row (the
 * row's item data); a row's bitmap is deleted when its row goes (the list
 * announces each row it loses). A file the imaging library cannot read is
 * left out and reported to the thread's message sink with its name and the
 * library's reason; the rows after it are still made. When the imaging
 * library itself cannot be had, the list stops where it is. A directory
 * without stamps shows one row with string 33141 and the directory.
 *
 * The list is built when the pane is made and again whenever the
 * reviewer's stamp directory changed (checked on every background erase).
 *
 * The stamp operator is reached through the RedlineHooks rows
 * makeStampOperator, setStampFile and placeStamp; an empty row does
 * nothing.
 *
 * Runs on the viewer's GUI thread.
 */
#pragma once

#include "platform/base/export.h"

#include <cstdint>
#include <vector>

#include "graphics/manager/EString.h"
#include "platform/base/geometry.h"
#include "platform/base/handle_table.h"
#include "redline/addin/colored_controls.h"
#include "redline/addin/pane_dialog.h"
#include "redline/addin/pane_messages.h"
#include "redline/addin/redline_hooks.h"

namespace platform::ui {
struct DrawItemInfo;
}


class REDLINE_EXPORT StampDialog : public PaneDialog {
public:
    /* Control ids of the pane's template. */
    enum : uint32_t {
        kStampList = 1056,
        kUseStamp = 1069,
        kStampSettings = 1076,
        kTitleLabel = 1080,
        kHintLabel = 1081,
    };
    /* The pane's private message from the markup control: lparam points
     * to a StampRequest; answers 1 when the stamp was placed or there is
     * no view, 0 when its file cannot be read. */
    static constexpr uint32_t kMsgPlaceStamp = kMsgStampAdd;
    /* What the settings button sends the frame window. */
    static constexpr uint32_t kMsgStampSettings = 1296;
    /* Height of a list row. */
    static constexpr int32_t kRowHeight = 100;

    StampDialog();
    /* Destroys the dialog first, so that its rows' bitmaps go with them. */
    ~StampDialog() override;

    /* Fills the emptied list from StampDirectory(): false when the
     * imaging library cannot be had (the rows made so far stay). */
    bool BuildList();
    /* The smallest size the user may drag the pane to; -1 each: none. */
    void SetMinimumTrackSize(int32_t width, int32_t height) { mMinTrackSize = platform::Size{width, height}; }

    EString const &StampDirectory() const { return mStampDirectory; }
    EString const &CurrentStamp() const { return mCurrentStamp; }
    platform::Rect CurrentRect() const { return mCurrentRect; }
    std::vector<EString> const &StampPaths() const { return mStampPaths; }
    std::vector<platform::Rect> const &StampRects() const { return mStampRects; }
    bool NoStamps() const { return mNoStamps; }
    platform::Handle Tooltip() const { return mTooltip; }

    /* The factor a w x h image is drawn with in a row of W x H pixels:
     * 1 when it fits with 10 pixels to spare on each side; otherwise as
     * tall as 100 pixels at most and as wide as the row at most. */
    static double ScaleFactor(int32_t row_width, int32_t row_height, int32_t width, int32_t height);

protected:
    bool OnMessage(uint32_t message, uintptr_t wparam, intptr_t lparam, intptr_t *result) override;

private:
    void Initialise(platform::Handle dialog);
    platform::Handle List();
    void EraseBackground(platform::Handle dialog);
    void DrawRow(platform::ui::DrawItemInfo const &item);
    void ChooseStamp();
    intptr_t PlaceStamp(StampRequest const *request);

    platform::Size mMinTrackSize{-1, -1};
    platform::Handle mList = platform::kNullHandle;
    EString mCurrentStamp;
    EString mStampDirectory;
    platform::Rect mCurrentRect;
    platform::Handle mTooltip = platform::kNullHandle;
    ColoredStatic mTitle;
    ColoredStatic mHint;
    ColoredStatic mListLook;
    std::vector<EString> mStampPaths;
    std::vector<platform::Rect> mStampRects;
    bool mNoStamps = false;
};

/* The reviewer's stamp directory as the profile names it now. */
REDLINE_EXPORT EString ReviewStampDirectory();
