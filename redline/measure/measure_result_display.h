/*
 * measure_result_display.h - the Measure tool's result labels: a small
 * two-column table of descriptions and values drawn in the view at a fixed
 * screen size, with a drop shadow, borders and row separators, tied by an
 * anchor line to the point it describes and optionally drawing the
 * measured line, a leader line and a circle.
 *
 * Result groups collect labels: a calculator's group makes and owns its
 * labels and lists each in every ancestor group; the operator's group lays
 * new labels out around the measured geometry so that they stay inside
 * the window and do not overlap. GUI thread only.
 */
#pragma once

#include <vector>

#include "graphics/manager/EDbEnSegment.h"
#include "graphics/manager/EGeoCircle.h"
#include "graphics/manager/EGeoLine.h"
#include "graphics/manager/EGeoPoint.h"
#include "graphics/manager/EGeoRect.h"
#include "graphics/manager/EString.h"
#include "platform/base/export.h"
#include "redline/measure/measure_entities.h"
#include "redline/measure/measure_picker.h"

class EScnCoordinateConverter;
class EScnStyle;
class EMeasureStyleSet;

class REDLINE_EXPORT EMeasureResultDisplay {
public:
    /* A label of data's document numbered from the process-wide counter,
     * drawn in the subsegment "measuredisplay<n>" of results; registers
     * for the view's redraw signals. */
    EMeasureResultDisplay(EMeasureDocContext *data, EDbEnSegment const &results);
    /* Deletes the label's segment and unregisters the signal. */
    virtual ~EMeasureResultDisplay();
    EMeasureResultDisplay(EMeasureResultDisplay const &) = delete;
    EMeasureResultDisplay &operator=(EMeasureResultDisplay const &) = delete;

    void AddRow(EString const &description, EString const &value);
    void ClearRows();
    /* Rebuilds the label's graphics (show) or only removes them. */
    void Redraw(bool show);
    /* Whether the hover state changed. */
    bool SetHover(bool hover);
    /* Moves the text block with the pointer (window point) while dragging:
     * whether the label moved and is visible. */
    bool DragTo(EGeoPoint const &pointer);
    /* Starts a drag at the pointer (window point). */
    void BeginDrag(EGeoPoint const &pointer);
    void EndDrag() { mDragging = false; }
    /* The text block's rectangle in pixels. */
    EGeoRect PixelRect() const;

    /* The text block in pixels relative to the text position (x right,
     * y down): its width and height. */
    EGeoPoint BlockSize() const;

    void SetKindStyle(EScnStyle *style) { mKindStyle = style; }
    EScnStyle *KindStyle() const { return mKindStyle; }
    void SetAnchor(EGeoPoint const &p) { mAnchor = p; }
    EGeoPoint Anchor() const { return mAnchor; }
    void SetTextPosition(EGeoPoint const &p)
    {
        mTextPosition = p;
        mPlaced = true;
    }
    EGeoPoint TextPosition() const { return mTextPosition; }
    bool IsPlaced() const { return mPlaced; }
    void SetDirection(EGeoPoint const &v) { mDirection = v; }
    EGeoPoint Direction() const { return mDirection; }
    void SetRadial(EGeoPoint const &v)
    {
        mRadial = v;
        mHasRadial = true;
    }
    EGeoPoint Radial() const { return mRadial; }
    bool HasRadial() const { return mHasRadial; }
    void SetResultLine(EGeoLine const &line)
    {
        mResultLine = line;
        mHasResultLine = true;
    }
    bool HasResultLine() const { return mHasResultLine; }
    EGeoLine ResultLine() const { return mResultLine; }
    void SetLeaderLine(EGeoLine const &line)
    {
        mLeaderLine = line;
        mHasLeaderLine = true;
    }
    bool HasLeaderLine() const { return mHasLeaderLine; }
    EGeoLine LeaderLine() const { return mLeaderLine; }
    void SetCircle(EGeoCircle const &circle)
    {
        mCircle = circle;
        mHasCircle = true;
    }
    bool HasCircle() const { return mHasCircle; }
    std::vector<EString> const &Descriptions() const { return mDescriptions; }
    std::vector<EString> const &Values() const { return mValues; }
    void SetVisible(bool visible) { mVisible = visible; }
    bool IsVisible() const { return mVisible; }
    bool IsHovered() const { return mHovered; }
    bool IsDragging() const { return mDragging; }
    EDbEnSegment const &DisplaySegment() const { return mDisplay; }
    EDbEnSegment const &HighlightSegment() const { return mHighlight; }
    int Number() const { return mNumber; }
    EScnCoordinateConverter *Converter() const { return mConverter; }

private:
    struct Block;
    Block Geometry() const;
    EGeoPoint TextSize(EString const &text) const;
    EGeoPoint ToSegmentPoint(EGeoPoint const &pixel) const;
    void DrawResultLines() const;
    void DrawLeaderLines() const;
    void DrawAnchorLine() const;
    void DrawTextBlock();
    static bool OnSignal(int signal, void *data, void *user_data);

    EMeasureDocContext *mData;
    EScnCoordinateConverter *mConverter = nullptr;
    EMeasureStyleSet *mStyles = nullptr;
    EScnStyle *mKindStyle = nullptr;
    EGeoPoint mAnchor;
    EGeoPoint mTextPosition;
    bool mPlaced = false;
    EGeoPoint mDirection;
    EGeoPoint mRadial;
    bool mHasRadial = false;
    EGeoLine mResultLine;
    bool mHasResultLine = false;
    EGeoLine mLeaderLine;
    bool mHasLeaderLine = false;
    EGeoCircle mCircle;
    bool mHasCircle = false;
    std::vector<EString> mDescriptions;
    std::vector<EString> mValues;
    bool mVisible = false;
    bool mHovered = false;
    EDbEnSegment mDisplay;
    EDbEnSegment mHighlight;
    int mMargin = 3;
    float mShadowOffset = 2.5f;
    unsigned long mSignalId = 0;
    EGeoPoint mDragStartPointer;
    EGeoPoint mDragStartText;
    bool mDragging = false;
    int mNumber = 0;
};

class REDLINE_EXPORT EMeasureResultGroup : public EMeasureResultLookup {
public:
    /* A group of data's labels drawn under results; parent (may be none)
     * lists every label this group makes. */
    EMeasureResultGroup(EMeasureDocContext *data, EDbEnSegment const &results,
                        EMeasureResultGroup *parent = nullptr);
    /* Removes the labels this group made. */
    virtual ~EMeasureResultGroup();
    EMeasureResultGroup(EMeasureResultGroup const &) = delete;
    EMeasureResultGroup &operator=(EMeasureResultGroup const &) = delete;

    /* A new label owned by this group and listed in every ancestor. */
    EMeasureResultDisplay *NewDisplay();
    /* Removes and deletes this group's labels: whether there were any. */
    bool RemoveAll();
    /* Places the labels not placed yet (the operator's group). */
    void LayOut();

    EDbEnSegment const &ResultsSegment() const override { return mResults; }
    EMeasureResultDisplay *DisplayWithSegmentId(TC_Key id) const override;

    std::vector<EMeasureResultDisplay *> const &Displays() const { return mDisplays; }
    EMeasureResultGroup *Parent() const { return mParent; }

private:
    void Unlist(EMeasureResultDisplay *display);
    void KeepInside(EMeasureResultDisplay *display);
    void Separate(size_t index);

    std::vector<EMeasureResultDisplay *> mDisplays;
    std::vector<EMeasureResultDisplay *> mOwned;
    EMeasureDocContext *mData;
    EScnCoordinateConverter *mConverter = nullptr;
    EMeasureResultGroup *mParent;
    EDbEnSegment mResults;
};
