/*
 * measure_styles.h - the Measure tool's style set for one document: the
 * named scene styles of picked items and result labels, the labels' font,
 * the units and number format of measured values, and the pick settings
 * that the measurement panel's filter changes.
 *
 * The set is built with the document's measure state and lives as long,
 * so the units, the filter and the colours stay for the document across
 * operators. GUI thread only.
 */
#pragma once

#include <cstdint>

#include "graphics/manager/EColor.h"
#include "graphics/manager/EString.h"
#include "platform/base/export.h"
#include "redline/measure/measure_value_text.h"

class EScnStyle;
class EScnStyleMgr;

/* What the picker may make and how it snaps; all distances are in window
 * units (-1 to 1 across the view). */
struct EMeasurePickSettings {
    bool points = true;           // point entities (markers, snapped end and mid points)
    bool lines = true;            // line and face-edge entities
    bool holes = true;            // hole entities
    bool circles = true;          // circles, arcs and circular polylines
    bool faces = true;            // face entities
    bool nonPlanarFaces = true;   // faces that are not planar
    bool pick3D = true;           // the hole and component searches run
    bool pick2D = true;           // the 2D search runs (set by the operator: a drawing is shown)
    bool pick2DIn3DViews = false; // a 2D pick in a view with 3D data counts (set when measuring first starts)
    bool fitLines = true;         // picked polylines are tried as straight lines
    bool fitCircles = true;       // picked polylines are tried as circles
    int32_t circleFitMinimum = 5;
    float circleFitTolerance1 = 0.0001f;
    float circleFitTolerance2 = 0.02f;
    float proximity = 0.3f;          // search limit; radius for markers, lines and circles
    float pointSnap = 0.02f;         // radius of snapped ends and mid points of lines and arcs
    // Farthest a face edge may lie from the pointer to be taken instead of
    // its face: as far as the ends of an edge snap (a few pixels), so that a
    // pointer inside a face, away from its outline, picks the face.
    float edgeProximity = 0.02f;
    float edgePointSnap = 0.02f;     // radius of snapped ends and mid points of face edges
    float midPointMinimum = 0.15f;   // shortest edge whose mid point snaps
    float endPointMinimum = 0.08f;   // shortest edge whose ends snap
    int32_t relatedLimit = 1;        // the search's related-selection limit
};

/* Names of the styles the set makes. */
extern REDLINE_EXPORT char const *const kMeasureHoverStyle;     // "selectionhover"
extern REDLINE_EXPORT char const *const kMeasureBaseStyle;      // "selectionbase"
extern REDLINE_EXPORT char const *const kMeasureHighlightStyle; // "selectionhighlight"

class REDLINE_EXPORT EMeasureStyleSet {
public:
    /* The result styles of the set, in the order they are made. */
    enum ResultStyle {
        kGeneric,
        kNormalDistance,
        kDistance,
        kDeltaX,
        kDeltaY,
        kDeltaZ,
        kAnchors,
        kShadow,
        kValue,
        kResultStyleCount
    };
    /* The selection styles. */
    enum SelectionStyle { kHover, kBase, kHighlight, kSelectionStyleCount };

    /* Makes the nine result styles and the three selection styles by name
     * with manager (none without a manager), colours the result styles for
     * a black background and the selection styles red, green and yellow
     * with their colours locked, and takes the label font for the user
     * interface's language. */
    explicit EMeasureStyleSet(EScnStyleMgr *manager);
    /* Deletes the selection styles, then the result styles. */
    ~EMeasureStyleSet();
    EMeasureStyleSet(EMeasureStyleSet const &) = delete;
    EMeasureStyleSet &operator=(EMeasureStyleSet const &) = delete;

    /* Units, number format and the value texts made with them. */
    EMeasureValueFormat format;
    /* The distance result also draws its x, y and z component labels. */
    bool componentLines = true;
    /* The text font of every label. */
    EString fontSpecification;
    /* The colour behind the labels. */
    EColor background;
    /* The document's pick settings. */
    EMeasurePickSettings pickSettings;

    int32_t UnitsCode() const { return format.unitsCode; }
    int32_t AngleUnitCode() const { return format.angleUnitCode; }
    int32_t Precision() const { return format.precision; }
    EString Number(float x) const { return format.Number(x); }
    EString Length(float x) const { return format.Length(x); }
    EString Angle(float x) const { return format.Angle(x); }

    /* A result or selection style; null when the set has no manager. */
    EScnStyle *Result(ResultStyle which) const { return mResult[which]; }
    EScnStyle *Selection(SelectionStyle which) const { return mSelection[which]; }
    /* The style of the set with that name ("msr_result_...", "selection...");
     * null for another name. */
    EScnStyle *StyleNamed(char const *name) const;

    /* Colours the result styles for background: light or dark labels,
     * anchors and shadows by its brightness. */
    void ApplyBackground(EColor const &background);
    /* The colours measuring starts with in a view: hover red, the listed
     * entities in selection (the viewer's selection colour, 0x00BBGGRR),
     * the panel's choice yellow; then ApplyBackground with paper (a
     * 0x00BBGGRR colour: the paper of a drawing, else the view's
     * background). */
    void ApplyViewColours(uint32_t selection, uint32_t paper);

    /* The label font for language (a language id: primary language in the
     * low 10 bits): "name=('<face>','Arial Unicode MS'),size=12pt,no size
     * tolerance". */
    static EString FontSpecificationFor(uint16_t language);

private:
    EScnStyle *mResult[kResultStyleCount] = {};
    EScnStyle *mSelection[kSelectionStyleCount] = {};
};
