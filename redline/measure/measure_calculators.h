/*
 * measure_calculators.h - what the Measure tool works out from the picked
 * entities: nine calculators (a hole, a circle or arc, a face, a point, the
 * angle of two lines or planes, a normal distance, a distance, a circle
 * through three or more points, the length of edges) that each look at the
 * whole list and decide whether they apply. The calculator set runs them
 * in a fixed order whenever the list changes, composes the result text for
 * the measurement panel from the texts of those that apply and shows the
 * result labels of those that have something to draw.
 *
 * The panel's text listener receives the result text; the panel calls
 * SetUnits when the user picks other units. GUI thread only.
 */
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "graphics/manager/EGeoCircle.h"
#include "graphics/manager/EGeoHole.h"
#include "graphics/manager/EGeoLine.h"
#include "graphics/manager/EGeoPlane.h"
#include "graphics/manager/EGeoPoint.h"
#include "graphics/manager/EString.h"
#include "platform/base/export.h"
#include "redline/measure/measure_entity_list.h"
#include "redline/measure/measure_result_display.h"

class EMeasureStyleSet;
class EScnScene;
class EScnSelectedItem;

/* The measurement panel's unit choosers. */
class REDLINE_EXPORT EMeasureUnitsListener {
public:
    virtual ~EMeasureUnitsListener() = default;
    virtual void ShowUnits(int32_t units, int32_t angle_units) = 0;
    virtual void ShowPrecision(int32_t precision) = 0;
};

/* The measurement panel's result text. */
class REDLINE_EXPORT EMeasureTextListener {
public:
    virtual ~EMeasureTextListener() = default;
    /* Lines end in "\n". */
    virtual void ShowText(EString const &text) = 0;
};

/* Resource strings of the result texts. */
enum : uint32_t {
    kMeasureTextX = 33149,
    kMeasureTextY = 33150,
    kMeasureTextZ = 33151,
    kMeasureTextCentre = 33152,
    kMeasureTextDiameter = 33153,
    kMeasureTextCentreRow = 33155,
    kMeasureTextNormalRow = 33156,
    kMeasureTextNormalDistance = 33157,
    kMeasureTextLength = 33158,
    kMeasureTextTotalLength = 33159,
    kMeasureTextDepth = 33160,
    kMeasureTextDistance = 33161,
    kMeasureTextDistanceRow = 33162,
    kMeasureTextCentreDistanceRow = 33163,
    kMeasureTextDeltaX = 33164,
    kMeasureTextDeltaY = 33165,
    kMeasureTextDeltaZ = 33166,
    kMeasureTextDeltaXRow = 33169,
    kMeasureTextDeltaYRow = 33170,
    kMeasureTextDeltaZRow = 33171,
    kMeasureTextCurvedFace = 33172,
    kMeasureTextPlanarFace = 33173,
    kMeasureTextParallel = 33175,
    kMeasureTextPerpendicular = 33176,
    kMeasureTextAngle = 33177,
    kMeasureTextNoCircle = 33180,
    kMeasureTextCircleThroughPoints = 33181,
    kMeasureTextArcLength = 33192,
    kMeasureTextChord = 33193,
    kMeasureTextNoResult = 33195,
    kMeasureTextMixedViews = 33196,
};

class REDLINE_EXPORT EMeasureCalculator {
public:
    /* A calculator drawing its labels in a group of its own whose parent is
     * the operator's group. */
    EMeasureCalculator(EMeasureDocContext *data, EMeasureResultGroup *parent);
    /* Removes the own group's labels. */
    virtual ~EMeasureCalculator();
    EMeasureCalculator(EMeasureCalculator const &) = delete;
    EMeasureCalculator &operator=(EMeasureCalculator const &) = delete;

    /* Whether the calculator applies to list. */
    virtual bool Evaluate(EMeasureEntityList const &list) = 0;
    /* Its lines of the result text, each ending in "\n". */
    virtual EString Text() const = 0;
    /* Shows its labels (show) or removes them; whether it drew (show) or
     * had labels (not show). */
    virtual bool Show(bool show);

    /* Before an evaluation: flags reset. */
    void Reset(EMeasureEntityList const &list);
    void SetValid(bool valid) { mValid = valid; }
    bool IsValid() const { return mValid; }
    bool HasGraphics() const { return mHasGraphics; }
    bool IsShown() const { return mShown; }
    void SetShown(bool shown) { mShown = shown; }
    EMeasureResultGroup &Group() { return mGroup; }

protected:
    /* What an entity offers, carried from its own object frame (its
     * component's) into the world, the document's coordinates: entities
     * picked on different components meet only there, so every calculator
     * measures, reports and draws in it. Each answers false, out left as
     * it was, when the entity does not offer that kind. */
    static bool PointOf(EMeasureEntity const &entity, EGeoPoint &point);
    static bool LineOf(EMeasureEntity const &entity, EGeoLine &line);
    static bool CircleOf(EMeasureEntity const &entity, EGeoCircle &circle);
    static bool HoleOf(EMeasureEntity const &entity, EGeoHole &hole);
    static bool PlaneOf(EMeasureEntity const &entity, EGeoPlane &plane);
    /* The entity's closest point to its pick point, else fallback (object
     * coordinates of the entity), in the world. */
    static EGeoPoint AnchorOf(EMeasureEntity const &entity, EGeoPoint const &fallback);
    /* The label in slot (made on first need), its rows cleared. */
    EMeasureResultDisplay *Label(EMeasureResultDisplay *&slot);
    /* Forgets the labels in slots and removes the own group's labels. */
    bool Forget(std::initializer_list<EMeasureResultDisplay **> slots);
    EString Length(float x) const;
    EString Angle(float x) const;
    EScnStyle *KindStyle(char const *name) const;

    EMeasureStyleSet *mStyles;
    EMeasureResultGroup mGroup;
    bool mValid = false;
    bool mHasGraphics = false;
    bool mShown = false;
};

class REDLINE_EXPORT EMeasureCalculatorSet : public EMeasureListEvaluator {
public:
    /* Sets the style set's units and angle units, recomposes the text and
     * redraws the labels. */
    virtual void SetUnits(int32_t units, int32_t angle_units);
    /* The style set's precision becomes n (0 for a negative n); nothing is
     * redrawn. */
    virtual void SetPrecision(int32_t n);
    ~EMeasureCalculatorSet() override;
    EMeasureCalculatorSet(EMeasureCalculatorSet const &) = delete;
    EMeasureCalculatorSet &operator=(EMeasureCalculatorSet const &) = delete;

    /* The set of the nine calculators for the operator's group. */
    static EMeasureCalculatorSet *Register(EMeasureResultGroup *group, EMeasureDocContext *data);

    bool Reevaluate(EMeasureEntityList const &list) override;
    /* Builds the result text and sends it to the text listener. */
    EString ComposeText();
    /* Shows or hides every calculator's labels; whether any drew or any
     * label exists. */
    bool Show(bool show);

    void SetUnitsListener(EMeasureUnitsListener *listener) { mUnitsListener = listener; }
    EMeasureUnitsListener *UnitsListener() const { return mUnitsListener; }
    void SetTextListener(EMeasureTextListener *listener) { mTextListener = listener; }
    EMeasureTextListener *TextListener() const { return mTextListener; }
    std::vector<EMeasureCalculator *> const &Calculators() const { return mCalculators; }
    bool HasEntities() const { return mHasEntities; }
    bool MixedViews() const { return mMixedViews; }
    EMeasureResultGroup *ResultGroup() const { return mGroup; }

private:
    EMeasureCalculatorSet(EMeasureResultGroup *group, EMeasureDocContext *data);

    EMeasureUnitsListener *mUnitsListener = nullptr;
    EMeasureTextListener *mTextListener = nullptr;
    std::vector<EMeasureCalculator *> mCalculators;
    bool mHasEntities = false;
    bool mMixedViews = false;
    EMeasureResultGroup *mGroup;
    EScnScene *mScene;
    EMeasureStyleSet *mStyles;
};

/* The set of the nine calculators in their text order. */
REDLINE_EXPORT EMeasureCalculatorSet *RegisterMeasureCalculators(EMeasureResultGroup *group,
                                                                 EMeasureDocContext *data);
