/*
 * dimension_panel.h - the floating panel of the Dimension tool, one per
 * document: a modeless dialog owned by the frame window that shows the
 * tool's picks, its last distance and angle in the units the user chose,
 * and four pick-kind filter buttons that steer the running Dimension
 * operator.
 *
 * The panel learns everything from viewer events the Dimension engine
 * sends on the event source of the thread that made it: 101 (a document
 * became active: the panel shows for its own document only), 2008 and
 * 2009 (distance in metres, angle in radians, both doubles), 2010 and
 * 2011 (the kind of the first and second pick), 2012 and 2013 (the length
 * unit index and the angle unit code the engine uses), 2014 (no
 * dimension), 2015 (end the Dimension operator) and 2016 (the panel's
 * window goes). Events find nothing to do while the panel has no window.
 *
 * What the panel asks of the Dimension operator goes through the
 * RedlineHooks rows dimensionPickSwitches, showDimensionHoleMarkers,
 * runSetDimensionUnits and switchMeasureOperator; an empty row does
 * nothing.
 *
 * Runs on the viewer's GUI thread.
 */
#pragma once

#include "platform/base/export.h"

#include <cstdint>
#include <string>

#include "graphics/manager/EString.h"
#include "platform/base/geometry.h"
#include "platform/base/handle_table.h"
#include "redline/addin/colored_controls.h"
#include "redline/addin/viewer_event_listener.h"

class EDocument;
class ViewerFrame;

class REDLINE_EXPORT DimensionPanel {
public:
    /* Control ids of the panel's template. */
    enum : uint32_t {
        kDistanceText = 1000,
        kAngleText = 1001,
        kFacesFilter = 1020,
        kEdgesFilter = 1021,
        kPointsFilter = 1022,
        kPickList = 1023,
        kHolesFilter = 1024,
        kLengthUnits = 1025,
        kAngleUnits = 1026,
    };
    /* Pick kinds the engine announces with events 2010 and 2011. */
    enum : int32_t { kPickPoint = 1, kPickEdge = 2, kPickHole = 3, kPickFace = 4 };
    /* Length unit indexes of the unit list. */
    enum : int32_t {
        kMillimetres = 0,
        kCentimetres = 1,
        kMetres = 2,
        kInches = 3,
        kFeet = 4,
        kFeetAndInches = 5,
    };
    /* Angle unit codes the engine and the panel exchange. */
    enum : int32_t { kDegreesCode = 1000, kRadiansCode = 1001 };

    /* Connects the panel's listener to the calling thread's event source
     * (the ten events above); no window yet, no values (-1). */
    explicit DimensionPanel(EDocument *document);
    /* Destroys the panel's window when it exists, deletes the filter
     * bitmaps and disconnects the listener. */
    ~DimensionPanel();
    DimensionPanel(const DimensionPanel &) = delete;
    DimensionPanel &operator=(const DimensionPanel &) = delete;

    /* Shows the panel: makes its window from the resource library's
     * template 360, owned by the frame's window, when it has none (the
     * window the panel has is shown again instead of a second one), then
     * places it beside the frame's current side-panel tab (230 pixels left
     * of the tab's right edge, 31 below its top, 20 pixels taller than
     * its client area) and titles it with string 356. Answers the window,
     * kNullHandle when it cannot be made. */
    platform::Handle Show(ViewerFrame *frame);

    platform::Handle GetWindow() const { return mWindow; }
    EDocument *Document() const { return mDocument; }
    /* The last distance (metres) and angle (radians), -1 for none. */
    double Distance() const { return mDistance; }
    double Angle() const { return mAngle; }
    /* The tooltip of the filter buttons, kNullHandle while there is none. */
    platform::Handle Tooltip() const { return mTooltip; }

    /* The smallest size the user may drag the window to; -1 each: none. */
    void SetMinimumTrackSize(int32_t width, int32_t height)
    {
        mMinTrackWidth = width;
        mMinTrackHeight = height;
    }

    /* The distance text of a value in metres for the length unit index
     * unit: "%6.3lf" of the value in millimetres, centimetres, metres,
     * inches or feet, or whole feet and the inches over them as
     * "%d' %6.3lf\"" for feet and inches; empty for a negative value (no
     * distance) or another index. In the C locale (the caller converts it
     * for the user's language). */
    static std::string DistanceText(double metres, int32_t unit);
    /* The angle text of a value in radians: "%6.3lf" of it in degrees
     * (degrees set) or in radians; empty for a negative value. */
    static std::string AngleText(double radians, bool degrees);

private:
    static bool Proc(void *context, platform::Handle dialog, uint32_t message, uintptr_t wparam, intptr_t lparam,
                     intptr_t *result);
    static void OnViewerEvent(EAppEvent *event, int kind, void *context);
    void HandleEvent(EAppEvent *event);
    void Initialise(platform::Handle dialog);
    void DeleteBitmaps();
    void UpdateTexts();
    void AddPickLine(bool first, int32_t kind);
    void Reset();
    void SetFilters();
    void SendUnits();
    void EndDimensionOperator();
    /* The running Dimension operator of the panel's document, or null. */
    class NevraOperator *DimensionOperator() const;

    ViewerEventListener mListener;
    EDocument *mDocument;
    platform::Handle mWindow = platform::kNullHandle;
    int32_t mMinTrackWidth = -1;
    int32_t mMinTrackHeight = -1;
    platform::Handle mDistanceEdit = platform::kNullHandle;
    platform::Handle mAngleEdit = platform::kNullHandle;
    platform::Handle mPickList = platform::kNullHandle;
    platform::Handle mLengthUnits = platform::kNullHandle;
    platform::Handle mAngleUnits = platform::kNullHandle;
    platform::Handle mFilterButtons[4] = {};
    platform::Handle mFilterBitmaps[4] = {};
    ColoredStatic mLabels[4];
    ColoredPanel mFrames[4];
    platform::Handle mTooltip = platform::kNullHandle;
    double mDistance = -1.0;
    double mAngle = -1.0;
};
