/*
 * comment_view.h - the view a comment remembers: capturing it into the
 * comment segment when the comment is made (or its view is stored again)
 * and bringing it back when the comment is opened.
 *
 * A comment keeps, below its segment (redline/model/review_model.h):
 * - "Camera" (invisible): one text, the saved camera
 *   (redline/model/camera_text.h);
 * - "cross section": the view's section plane, when it had one;
 * - "thirdparty": "mesh=...,table=...,title=..." ("true" or "false"),
 *   whether the container's overlays were shown, for views whose overlay
 *   flag is set;
 * - "exploded=yes" on the comment, in an assembly whose explode animation
 *   had been played;
 * - "LayerState": one subsegment per layer of the drawing, named "layer%d"
 *   by the layer's place, with the options "layername" (the layer's name,
 *   quoted) and "curstate" ("on" or "off");
 * - "comp%d", numbered from 0: the records of the components of an
 *   assembly that differ from their defaults (platform/nevraview/
 *   display_records.h).
 * Restoring hands the comment to the view's display-state manager, which
 * applies the component records, and queues the camera move and the
 * section for it to play.
 *
 * The section is written, read and removed through the RedlineHooks slots
 * writeSectionDefinition, readSectionDefinition and removeSectionPlanes; an
 * empty slot leaves that step out.
 *
 * Everything goes through the calling thread's graphics manager (nothing
 * happens without one) and runs on the viewer's GUI thread.
 */
#pragma once

#include <string>

#include "platform/base/export.h"
#include "tolvar.h"

class RedlineAddIn;
class TolvarView;

/* Stores view's camera, section, overlay state, exploded state and
 * component records in comment, replacing what an earlier capture stored
 * there (an older "cross section" and older "comp%d" records go). Nothing
 * for key -1 or a null view. */
REDLINE_EXPORT void CaptureCommentView(TolvarView *view, TC_Key comment);
/* Stores the visibility of each layer of view's drawing under comment's
 * "LayerState", replacing what it held. Nothing for key -1 or a null
 * view. */
REDLINE_EXPORT void CaptureCommentLayers(TolvarView *view, TC_Key comment);
/* Brings back the view comment stores in the current view: its component
 * records, its camera (a camera text that is no whole saved camera
 * restores no camera), its section (or none), its overlays and its
 * exploded state; then plays the queued changes and computes the view's
 * bounding box again. Nothing for key -1, without a current view, or
 * while addin's savedNewCommentPending is set. */
REDLINE_EXPORT void RestoreCommentView(RedlineAddIn *addin, TC_Key comment);
/* Brings back the layer visibility comment stores, in a drawing shown by
 * the current view: each layer with an entry under "LayerState" (found by
 * its "layername") is shown exactly when its "curstate" is "on"; a layer
 * without one keeps its visibility. Nothing for other documents. */
REDLINE_EXPORT void RestoreCommentLayers(TC_Key comment);
/* Sets the played flag of the explode animation of view's current
 * configuration, when there is one. */
REDLINE_EXPORT void SetExplodeAnimationPlayed(TolvarView *view, bool played);

/* The component record text (display_records.h) of one component, from
 * what capture read of it; the parts appear as the record layout lists
 * them, each only when it applies. Numbers are printed with "%f" in the
 * "C" locale; a name or value from the document that the option grammar
 * would split or read as quoting goes in double quotes. */
struct ComponentLook {
    std::string name;
    bool defaultVisible = true;
    float defaultTransmission = 0;
    bool hasDefaultColor = false;
    float defaultColor[3] = {0, 0, 0};
    std::string displayMode, edgesInShaded, textureName, textureAngle, textureScale;
    bool hasDisplayMode = false, hasTexture = false;
    bool visible = true;
    float transmission = 0;
    bool hasColor = false;
    float color[3] = {0, 0, 0};
    bool moved = false;
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};
/* Whether the component differs from its defaults (or carries a display
 * mode or texture), so that it gets a record. */
REDLINE_EXPORT bool ComponentNeedsRecord(ComponentLook const &look);
REDLINE_EXPORT std::string FormatComponentRecord(ComponentLook const &look);
