/*
 * measure_doc_data.h - what the Measure tool keeps per document across its
 * operators: the "Measurements2" segment tree the entities and result
 * labels draw into, the style set with the pick settings, two caches of
 * what the document holds (holes, 3D data) and the active and suspended
 * states; and whether a view can be measured at all (CanMeasure).
 *
 * The document's add-in data (redline/addin/document_data.h) makes the
 * record on first use and owns it; a Measure operator binds itself with
 * Activate and unbinds with Deactivate. Everything runs on the viewer's
 * GUI thread.
 */
#pragma once

#include <cstdint>

#include "graphics/manager/EDbEnSegment.h"
#include "platform/base/export.h"
#include "redline/addin/redline_hooks.h"
#include "redline/measure/measure_entities.h"

class EDocument;
class EMeasureStyleSet;
class EScnScene;
class NevraOperator;
class TolvarView;

/* The segments of the Measure tool under a scene segment. */
class REDLINE_EXPORT EMeasureSegments {
public:
    /* Opens (and makes when missing) "Measurements2" below scene; the
     * other handles stay invalid until Setup. */
    explicit EMeasureSegments(EDbEnSegment const &scene);
    /* Deletes "Measurements2" with everything under it. */
    ~EMeasureSegments();
    EMeasureSegments(EMeasureSegments const &) = delete;
    EMeasureSegments &operator=(EMeasureSegments const &) = delete;

    /* The root takes the template's segment, which gets the tool's
     * attributes; "Selections" and "ResultDisplays" are opened below it
     * with theirs. */
    void Setup();
    /* The root, "Selections" and "ResultDisplays" handles become invalid;
     * the segments stay. */
    void Teardown();

    EDbEnSegment const &Template() const { return mTemplate; }
    EDbEnSegment const &Root() const { return mRoot; }
    EDbEnSegment const &Selections() const { return mSelections; }
    EDbEnSegment const &Results() const { return mResults; }

private:
    EDbEnSegment mTemplate;
    EDbEnSegment mRoot;
    EDbEnSegment mSelections;
    EDbEnSegment mResults;
};

/* The Measure tool's state of one document. The add-in's fields of
 * MeasureEngineState keep their meaning: boundOperator is the current
 * Measure operator, prepared whether the exact geometry is prepared for
 * measuring, suspended whether measuring is paused while the document is
 * written. */
class REDLINE_EXPORT EMeasureDocData : public MeasureEngineState, public EMeasureDocContext {
public:
    /* Both caches untested, inactive, no operator; makes the segments
     * below the document's scene and the style set from the scene's style
     * manager. */
    explicit EMeasureDocData(EDocument *document);
    /* Ends the document's Measure operator, then deletes the style set and
     * the segments (with "Measurements2"). */
    ~EMeasureDocData() override;

    EScnScene *Scene() const override { return mScene; }
    EMeasureStyleSet *StyleSet() const override { return mStyles; }
    EDbEnSegment const &SelectionsSegment() const override { return mSegments->Selections(); }
    EMeasureSegments &Segments() const { return *mSegments; }

    /* Binds op. The first time for the document the units come from the
     * model and a 2D pick in a view with 3D data is allowed; when not
     * active yet the segments are set up, the selection styles coloured
     * for the view, the viewer's selection cleared, the caches reset and
     * the exact geometry prepared. */
    void Activate(NevraOperator *op);
    /* The operator op ends: when active, unbinds it, ends a suspension,
     * undoes the preparation and tears the segments down. */
    void Deactivate();
    /* Pauses measuring (while the document is written): when active and
     * not suspended, the exact geometry is unprepared and the bound
     * operator hides its picked entities. */
    void Suspend();
    /* Ends a suspension: the exact geometry is prepared again and the
     * bound operator shows its picked entities again. */
    void Resume();

    bool IsActive() const { return mActive; }
    bool IsSuspended() const { return suspended; }
    bool IsInitialised() const { return mInitialised; }

    /* Whether the measured geometry (the active configuration of a model,
     * the views of a drawing's active sheet) holds a hole; tested once
     * per activation. */
    bool HasHoles();
    /* The same for 3D data. */
    bool Has3DData();
    /* Prepares (true) or unprepares the exact geometry of the active
     * configuration or of every view of the active sheet. */
    void PrepareExactGeometry(bool prepare);

private:
    EScnScene *mScene = nullptr;
    EMeasureSegments *mSegments = nullptr;
    EMeasureStyleSet *mStyles = nullptr;
    int32_t mHoleCache = -1;
    int32_t m3DCache = -1;
    bool mActive = false;
    bool mInitialised = false;
};

/* Whether the view can be measured: a view is given, its model is not
 * loading, its mode is 1 or 2, the model allows measuring, the view does
 * not block it, and the document's drawing (if any) has no active sheet
 * or one that allows measuring. */
REDLINE_EXPORT bool CanMeasure(TolvarView *view);
