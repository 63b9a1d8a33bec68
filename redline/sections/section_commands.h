/*
 * section_commands.h - the commands that apply and remove a view's section
 * plane and switch its two display options (the cut faces' colour and the
 * grid). Each is built on the caller's stack and run at once by the
 * calling thread's command runner; the plane's own work is ESectionPlane's.
 *
 * A section marks the model's shared bodies ("body*" below the include
 * segment's "shared") with the cut-geometry level "segment tree", so that
 * each body's cut shows as one piece; removing the section takes the mark
 * off again.
 *
 * ECmdStandardViews turns the camera to a standard view; the section tab's
 * normal view (56830) looks along the section plane's normal.
 */
#pragma once

#include "platform/base/export.h"

#include "platform/nevraview/commands.h"
#include "redline/sections/section_plane.h"

class EDocument;
class TolvarView;

/* Sets (on) or removes the cut-geometry level on every "body*" segment
 * below the "shared" segment of the view's model include segment. */
REDLINE_EXPORT void SetCutGeometryLevel(TolvarView *view, bool on);

/* Makes plane the document's section (replacing any other); with notify
 * the side panel is told, with redraw the view redrawn. */
class REDLINE_EXPORT ECmdSetCrossSection : public NevraTolvarCommand {
public:
    ECmdSetCrossSection(EDocument *document, ESectionPlane const &plane, bool notify, bool redraw);
    void Execute() override;

private:
    ESectionPlane mPlane;
    bool mNotify;
    bool mRedraw;
};

/* Removes the document's section; the view is redrawn when there was one. */
class REDLINE_EXPORT ECmdRemoveCrossSection : public NevraTolvarCommand {
public:
    explicit ECmdRemoveCrossSection(EDocument *document) : NevraTolvarCommand(document) {}
    void Execute() override;

    /* Removes every section plane of view; true when a cutting plane
     * existed. With notify, the side panel re-reads its tabs. */
    static bool RemovePlanes(TolvarView *view, bool notify);
};

/* Shows (flag set) or hides the cut faces in their bodies' own colour. */
class REDLINE_EXPORT ECmdSetSectionCutColor : public NevraTolvarCommand {
public:
    ECmdSetSectionCutColor(EDocument *document, bool on) : NevraTolvarCommand(document), mOn(on) {}
    void Execute() override;

private:
    bool mOn;
};

/* Shows (flag set) or hides the section's grid. */
class REDLINE_EXPORT ECmdSetSectionGrid : public NevraTolvarCommand {
public:
    ECmdSetSectionGrid(EDocument *document, bool visible) : NevraTolvarCommand(document), mVisible(visible) {}
    void Execute() override;

private:
    bool mVisible;
};

/* Turns the document's view to a standard view. The view id is recorded as
 * the view's mode (HBaseView::SetViewMode, which fits the camera to the
 * model first): the view's own axis and iso views (2 to 8) turn the camera
 * themselves; any other id, such as kNormalView, keeps the fitted target
 * and its distance and puts the camera on the side of the target that
 * direction points to, looking back along it, with the y axis up (the z
 * axis when direction runs mostly along y). A zero direction, or a
 * document without a view, changes nothing. */
class REDLINE_EXPORT ECmdStandardViews : public NevraTolvarCommand {
public:
    /* The viewer's command id of the view along a section's normal. */
    static constexpr int32_t kNormalView = 56830;

    ECmdStandardViews(EDocument *document, int32_t view_id, float const direction[3]);
    void Execute() override;

private:
    int32_t mViewId;
    float mDirection[3];
};
