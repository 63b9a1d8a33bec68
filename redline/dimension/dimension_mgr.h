/*
 * dimension_mgr.h - the Dimension tool's manager of one view and its
 * dimensions.
 *
 * The manager owns the view's "measurements" segment (under the scene
 * segment) and the finished dimensions made in it, keyed by number; it
 * holds the settings the drawn dimensions read when they format their
 * values and size their lines, arrow heads and texts.
 *
 * A dimension ties two picks, their pair result and a drawn shape to its
 * numbered segment "DimensionNum%d" under "measurements". A finished
 * dimension leaves its stored record in the segment's user option
 * "result":
 *
 *   "%d %f pt1 - '%s' pt2 - '%s' dim - '%s' val - '%s'"
 *
 * number, value factor, the first and second pick's text forms, the
 * shape's text form and the pair result's text form. ".markup" files carry
 * the record, so it reads back exactly as written. A damaged record (fewer
 * than eight apostrophe-separated parts, or a first part without its
 * number and factor) is refused: ReadDimensionRecord answers false and the
 * refusal goes to the debugger output.
 *
 * Numbers come from one process-wide counter (starting at 1) and from
 * records; after a rebuild the counter continues at the rebuilt number + 1.
 * A new dimension skips every number whose "DimensionNum%d" segment
 * already exists under the "measurements" it is made in, so two managers
 * of one view never share a segment.
 *
 * GUI thread only; every graphics call goes through the calling thread's
 * graphics manager.
 */
#pragma once

#include <cstdint>
#include <map>

#include "graphics/core/include/tolvar.h"
#include "graphics/manager/EString.h"
#include "platform/base/export.h"
#include "redline/dimension/pair_evaluation.h"
#include "redline/dimension/pick_context.h"

class EDimShape;
class EDimension;
class EPairResult;
class EPickItem;
class TolvarView;
struct NevraEventInfo;

/* The angle unit code that shows angles in degrees (any other: radians). */
constexpr int32_t kDimensionDegrees = 1000;

class REDLINE_EXPORT EDimensionMgr {
public:
    /* Settings only, no view and no segment: for shapes drawn outside a
     * view's measurements. */
    EDimensionMgr() : pickContext(nullptr) {}
    /* The manager of view: creates (or opens) "measurements" under the
     * view's scene segment with depth range (0, 0.1), no simple shadow and
     * cutting planes off. */
    explicit EDimensionMgr(TolvarView *view);
    EDimensionMgr(EDimensionMgr const &) = delete;
    EDimensionMgr &operator=(EDimensionMgr const &) = delete;
    /* Frees the map nodes, not the dimensions (DeleteAll does that). */
    ~EDimensionMgr() = default;

    /* Per-view set-up, once after construction: units, base text size
     * (bounding radius x 0.015 for a drawing, x 0.05 otherwise), font,
     * scale, 3D picking, and "measurements" unselectable and red. */
    void Init(EDimension *current);
    /* Opens "measurements" by key. */
    void OpenSegment();
    /* The view shows a drawing (document type 1). */
    bool IsDrawing() const;
    /* Redraws "measurements" and updates the view. */
    void Redraw();
    /* The scale from the world length of 0.1 window units against the base
     * text size, at most 1; unchanged when that length is not above 0.
     * Then the font and every dimension's highlights follow it. */
    void UpdateScale(EDimension *current);
    void SetTextFont(EString const &font);
    /* "name='Times New Roman',size=%f oru" at the dimension size unless a
     * stored font is kept, set on "measurements". */
    void ApplyTextFont();
    /* Destroys every dimension of the map (the entries stay). */
    void DeleteAll();
    /* Lets every dimension of the map keep its segment when destroyed. */
    void ReleaseAll();
    void DrawAll();
    void RedrawAllHighlights();

    /* The dimension size: the base text size times the scale. */
    float DimensionSize() const { return baseTextSize * scale; }

    /* The document view the manager serves (borrowed); may be null. */
    TolvarView *view = nullptr;
    /* Finished dimensions by number. */
    std::map<int32_t, EDimension *> dimensions;
    EPickContext pickContext;
    /* The document's length unit code: 0 millimetres, 1 centimetres, 2
     * metres, 3 inches, 4 feet, 5 feet and inches (lengths are held in
     * metres). */
    int32_t units = 0;
    /* kDimensionDegrees for degrees, any other code for radians. */
    int32_t angleUnit = kDimensionDegrees;
    /* World size of dimension text and markers at scale 1. */
    float baseTextSize = 0.0f;
    /* The window's scale, in (0, 1]. */
    float scale = 1.0f;
    /* The view's "measurements" segment; -1 without a view. */
    TC_Key measurementsKey = -1;
    /* The text font option string of "measurements". */
    EString fontSpec;
    /* Dimensions edited as markup items keep the stored font and are drawn
     * in markup style: no colours of their own, the markup text box. */
    bool useStoredFont = false;
};

/* Hides (visibility off, locked) or shows again the "measurements" segment
 * of view's scene; nothing without a view or without that segment. */
REDLINE_EXPORT void SetMeasurementsHidden(bool hide, TolvarView *view);
/* The highlight colour of the viewer options as red, green and blue
 * proportions. */
REDLINE_EXPORT void GetHighlightColor(float *rgb);

/* The process-wide dimension counter: the number the next new dimension
 * tries first. */
REDLINE_EXPORT int32_t NextDimensionNumber();
REDLINE_EXPORT void SetNextDimensionNumber(int32_t number);

/* The parts of a stored dimension record. */
struct EDimensionRecord {
    int32_t number = 0;
    float valueFactor = 1.0f;
    EString pick1;
    EString pick2;
    EString shape;
    EString pair;
};

/* Splits record into its parts: at apostrophes, runs of them one separator
 * and leading ones skipped; parts 0, 1, 3, 5 and 7 taken. False (and a
 * line on the debugger output) when fewer than eight parts are there or
 * part 0 does not begin with a number and a factor. */
REDLINE_EXPORT bool ReadDimensionRecord(char const *record, EDimensionRecord &out);

class REDLINE_EXPORT EDimension {
public:
    /* A new dimension with the next free number, its segment under
     * "measurements" holding a null shape in "dim", an empty pair
     * result. */
    explicit EDimension(EDimensionMgr *mgr);
    /* Rebuilds a dimension from a record checked by ReadDimensionRecord
     * (see FromRecord, which checks). The counter continues at its number +
     * 1. */
    EDimension(EDimensionRecord const &record, EString const &value_text, EDimensionMgr *mgr);
    EDimension(EDimension const &) = delete;
    EDimension &operator=(EDimension const &) = delete;
    /* Deletes shape, pair result and picks; the segment too while
     * ownsSegment. */
    ~EDimension();

    /* A rebuilt dimension, or null (nothing made, a line on the debugger
     * output) for a damaged record. */
    static EDimension *FromRecord(EString const &record, EString const &value_text, EDimensionMgr *mgr);

    /* Writes the record into the segment's "result" option. */
    void StoreResult();
    /* Left button down: takes the hovered pick, or hands the event to the
     * shape once both picks are done or while highlighted. */
    bool AddPick(NevraEventInfo &event);
    bool OnButtonUp(NevraEventInfo &event);
    /* Mouse move with no button down: hover picks, or the shape's move. */
    bool OnMouseMove(NevraEventInfo &event);
    /* Rebuilds the shape from the picks. */
    void Evaluate();
    void SetHighlighted(bool on);
    /* Both picks done and the shape placed and not being dragged. */
    bool IsComplete() const;
    void Show();
    void RedrawHighlights();
    void SetValueText(EString const &text);

    EDimShape *shape = nullptr;
    EPickItem *firstPick = nullptr;
    EPickItem *secondPick = nullptr;
    EPairResult *pair = nullptr;
    int32_t number = 0;
    bool highlighted = false;
    bool firstPickDone = false;
    bool secondPickDone = false;
    TC_Key pickSegmentKey = -1;
    /* The dimension's segment "DimensionNum%d". */
    TC_Key segmentKey = -1;
    float valueFactor = 1.0f;
    EDimensionMgr *manager = nullptr;
    EPairContext pairContext;
    TolvarView *view = nullptr;
    bool ownsSegment = true;
    EString valueText;
};

/* The stored record of dimension (both picks, a shape and a pair result
 * must exist). */
REDLINE_EXPORT EString FormatDimensionResult(EDimension const &dimension);

/* A stored dimension found from a picked key: the "measurements" segment
 * on its path (opened under a base segment) and the dimension segment below
 * it. Keys not found stay -1; Found() tells whether both were. */
class REDLINE_EXPORT EPickedDimension {
public:
    EPickedDimension(TC_Key picked, TC_Key base);

    bool Found() const { return measurementsKey != -1 && dimensionKey != -1; }
    /* The dimension segment's "result" option. */
    void GetResult(EString &result) const;
    /* Hides the dimension segment (visibility off, locked). */
    void Hide() const;

    TC_Key measurementsKey = -1;
    TC_Key dimensionKey = -1;
    TC_Key ownerKey = -1;
    TC_Key unusedKey = -1;
};
