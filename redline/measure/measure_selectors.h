/*
 * measure_selectors.h - the four searches of the Measure picker: hole
 * markers of the exact geometry, faces and edges of the component tree,
 * the 2D geometry of drawings, and the result labels.
 *
 * Each search is built on the stack for one pick. Prepare makes its target
 * segments selectable (and for hole markers visible) for the pick; Restore
 * takes that back on the same segments; Accept filters the hits. GUI
 * thread only.
 */
#pragma once

#include <vector>

#include "graphics/manager/EDbEnSegment.h"
#include "platform/base/export.h"
#include "platform/nevraview/scene_objects.h"

struct EMeasurePickSettings;

/* The segments one kind of geometry lives in for the scene's active
 * configuration (a model) or for every view of the active sheet (a
 * drawing, in the sheet's order); none for other scenes. */
enum class EMeasureTarget { kExactGeometry, kComponentTree, k2DGeometry };
REDLINE_EXPORT std::vector<EDbEnSegment> MeasureTargetSegments(EScnScene *scene, EMeasureTarget target);

/* Hole markers of the exact geometry (shown only while it searches). */
class REDLINE_EXPORT EMeasureHoleSelector : public EScnSelector {
public:
    EMeasureHoleSelector(EScnScene *scene, EDbEnSegment const *segment, EMeasurePickSettings const &settings);
    /* Sets the pick down (restoring the targets) when it is still set up. */
    ~EMeasureHoleSelector() override;

protected:
    void Prepare() override;
    void Restore() override;
    /* A hit of the scene's active sheet, or of its active configuration. */
    bool Accept(EScnSelectedItem const &item) override;

private:
    EMeasurePickSettings const &mSettings;
    std::vector<EDbEnSegment> mTargets;
};

/* Faces and edges of the components. */
class REDLINE_EXPORT EMeasureComponentSelector : public EScnSelector {
public:
    EMeasureComponentSelector(EScnScene *scene, EDbEnSegment const *segment, EMeasurePickSettings const &settings);
    ~EMeasureComponentSelector() override;

protected:
    void Prepare() override;
    void Restore() override;
    /* A hit outside components, or of a visible component. */
    bool Accept(EScnSelectedItem const &item) override;

private:
    EMeasurePickSettings const &mSettings;
    std::vector<EDbEnSegment> mTargets;
};

/* Lines, polylines, circles, arcs and markers of the 2D geometry. */
class REDLINE_EXPORT EMeasure2DSelector : public EScnSelector {
public:
    EMeasure2DSelector(EScnScene *scene, EDbEnSegment const *segment, EMeasurePickSettings const &settings);
    ~EMeasure2DSelector() override;

protected:
    void Prepare() override;
    void Restore() override;
    /* Not under "nonmodelitems" or "hatchbucket" (any case), and not of a
     * broken view. */
    bool Accept(EScnSelectedItem const &item) override;

private:
    EMeasurePickSettings const &mSettings;
    std::vector<EDbEnSegment> mTargets;
};

/* The result labels under "ResultDisplays": records the key of the
 * "measuredisplay..." segment of the first hit inside one. */
class REDLINE_EXPORT EMeasureResultSelector : public EScnSelector {
public:
    EMeasureResultSelector(EScnScene *scene, EDbEnSegment const &results);
    ~EMeasureResultSelector() override;
    /* The label segment's key of the last hit; -1 while none was found. */
    TC_Key LabelID() const { return mLabelID; }

protected:
    void Prepare() override;
    void Restore() override;
    bool Accept(EScnSelectedItem const &item) override;

private:
    EDbEnSegment mResults;
    TC_Key mLabelID = -1;
};
