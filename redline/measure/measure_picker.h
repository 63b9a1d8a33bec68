/*
 * measure_picker.h - what lies under the pointer for the Measure tool:
 * the picker turns a window point into a measure entity (a point, line,
 * circle, hole, face or face edge), snapping to end and mid points of
 * edges that are long enough on screen, fitting polylines to circles and
 * lines, turning holes and lines towards the pick, and keeping the
 * candidate nearest the eye. A fourth search finds the result label under
 * the pointer.
 *
 * A pick runs up to three searches, each over its own target segments
 * (exact geometry with hole markers, the component tree, 2D geometry),
 * which are made selectable for the search and restored before it
 * returns. A pick runs on every mouse move. GUI thread only.
 */
#pragma once

#include "graphics/manager/EDbEnSegment.h"
#include "graphics/manager/EGeoHole.h"
#include "graphics/manager/EGeoLine.h"
#include "graphics/manager/EGeoPoint.h"
#include "graphics/manager/EGeoPolyline.h"
#include "platform/base/export.h"
#include "redline/measure/measure_entities.h"

class EMeasureResultDisplay;
class EScnFace;
class EScnScene;
class EScnSegment;
class EScnSelectedItem;
struct EMeasurePickSettings;

/* The measurement panel's filter check boxes. */
class REDLINE_EXPORT EMeasureFilterListener {
public:
    virtual ~EMeasureFilterListener() = default;
    virtual void ShowFilter(bool points, bool lines, bool faces, bool holes, bool circles) = 0;
    virtual void EnableFilterChoices(bool points, bool lines, bool faces, bool holes, bool circles) = 0;
};

/* The result labels a result-label search looks among (the operator's
 * result group). */
class REDLINE_EXPORT EMeasureResultLookup {
public:
    virtual ~EMeasureResultLookup() = default;
    /* The segment the labels are drawn under ("ResultDisplays"). */
    virtual EDbEnSegment const &ResultsSegment() const = 0;
    /* The label whose display segment has key id, or none. */
    virtual EMeasureResultDisplay *DisplayWithSegmentId(TC_Key id) const = 0;
};

class REDLINE_EXPORT EMeasurePicker {
public:
    /* A picker for the document's measure state, whose style set holds the
     * pick settings; no filter listener. */
    explicit EMeasurePicker(EMeasureDocContext *data);
    /* Stores the panel's five filter flags into the pick settings. */
    virtual void SetFilter(bool points, bool lines, bool faces, bool holes, bool circles);
    virtual ~EMeasurePicker();
    EMeasurePicker(EMeasurePicker const &) = delete;
    EMeasurePicker &operator=(EMeasurePicker const &) = delete;

    /* The entity under window point p (x and y from -1 to 1), searched
     * below start (the scene's active segment when none): a new entity the
     * caller owns, or none. */
    EMeasureEntity *Pick(EGeoPoint const &p, EScnSegment const *start = nullptr);

    /* The result label under window point p among labels, or none. */
    static EMeasureResultDisplay *ResultLabelAt(EScnScene *scene, EMeasureResultLookup const *labels,
                                                EGeoPoint const &p);

    /* The entity one selected item gives when the pointer's closest window
     * point on it is candidate_point (what a search does with each of its
     * candidates): none when its kind gives no entity. The entity records
     * its pick point. */
    EMeasureEntity *EntityFor(EScnSelectedItem const &candidate, EGeoPoint const &candidate_point);
    /* The polyline rule for item with its points and the search's two best
     * offsets. An offset that names no point of the polyline gives no
     * entity. */
    EMeasureEntity *EntityForPolyline(EScnSelectedItem const &item, EGeoPoint const &candidate_point,
                                      EGeoPolyline const &points, int offset1, int offset2);
    /* The face rule for item with the search's best offset; an offset that
     * names no point of the face gives no entity. */
    EMeasureEntity *EntityForFace(EScnSelectedItem const &item, EGeoPoint const &candidate_point,
                                  EScnFace const &face, int offset);

    void SetFilterListener(EMeasureFilterListener *listener) { mFilterListener = listener; }
    EMeasureFilterListener *FilterListener() const { return mFilterListener; }
    EMeasurePickSettings &Settings() const;

    /* The window depth of entity: its closest point to its pick point in
     * window coordinates (z); 0 without a pick point. */
    static float Depth(EMeasureEntity const &entity);

private:
    /* The candidate loop of one search: the entity nearest the eye of all
     * accepted candidates, or none. */
    template <class Selector>
    EMeasureEntity *BestOf(Selector &selector, EGeoPoint const &p);
    EMeasureEntity *Build();
    EMeasureEntity *PointRule(EGeoPoint const &q, float radius);
    EMeasureEntity *LineRule(EGeoLine const &line);
    EMeasureEntity *PolylineRule(EGeoPolyline const &points, int offset1, int offset2);
    EMeasureEntity *FaceRule(EScnFace const &face, int offset);
    EMeasureEntity *HoleRule(EGeoHole const &hole);
    /* Runs rule on item with candidate_point as the current candidate. */
    template <class Rule>
    EMeasureEntity *WithCandidate(EScnSelectedItem const &item, EGeoPoint const &candidate_point, Rule rule);

    EMeasureFilterListener *mFilterListener = nullptr;
    EMeasureDocContext *mData;
    EGeoPoint mPickPoint;
    EGeoPoint mCandidatePoint;
    EScnSelectedItem const *mCurrentItem = nullptr; // the candidate examined, the search's own
};
