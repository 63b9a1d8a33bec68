/*
 * EDbAttribute.h - the attribute wrappers of a segment: small values that a
 * segment wrapper hands out (EDbEnSegment::Color(), ::Visibility() ...),
 * one class for each attribute of the graphics core.
 *
 * A wrapper remembers the segment wrapper it came from (by address: it must
 * not outlive that wrapper, and it follows that wrapper's key) and turns
 * each of its operations into one call of the calling thread's manager,
 * bracketed by opening the segment by key and closing it again, so that
 * each operation is one locked unit. It keeps no value of its own: every
 * getter asks the core again.
 *
 * The common guards of the operations, as each contract below marks them:
 *   V  nothing happens when the segment wrapper is not valid (or the thread
 *      has no manager), and a getter answers its default;
 *   S  getters and unsetters first ask IsAttributeSet() and do nothing (a
 *      getter answers its default) when it is false; the "net" getters,
 *      which answer the inherited value, skip this;
 *   E  text setters do nothing for an empty text.
 * Every operation is guarded by V. Defaults: empty text, (0, 0, 0), the
 * identity matrix, 0.0, false; reference outputs are left untouched.
 * Texts go to the core in their narrow form; floats as doubles where the
 * manager takes doubles.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/manager/EColor.h"
#include "graphics/manager/EGeoMatrix.h"
#include "graphics/manager/EGeoPoint.h"
#include "graphics/manager/EString.h"
#include "platform/base/export.h"
#include "tolvar.h"

class EDbEnSegment;

class TOLVAR_EXPORT EDbAttribute {
public:
    /* Which attribute a wrapper stands for; 20, 21 and 26 name no class. */
    enum EDbAttributeType : int32_t {
        ColorAttribute = 0,
        RenderingOptionsAttribute = 1,
        UserOptionsAttribute = 2,
        TextFontAttribute = 3,
        UnicodeOptionsAttribute = 4,
        VisibilityAttribute = 5,
        SelectabilityAttribute = 6,
        HeuristicsAttribute = 7,
        TransformAttribute = 8,
        ConditionAttribute = 9,
        CameraAttribute = 10,
        DriverOptionsAttribute = 11,
        TextAlignmentAttribute = 12,
        EdgeWeightAttribute = 13,
        LineWeightAttribute = 14,
        LinePatternAttribute = 15,
        EdgePatternAttribute = 16,
        MarkerSymbolAttribute = 17,
        MarkerSizeAttribute = 18,
        HandednessAttribute = 19,
        TextPathAttribute = 22,
        TextSpacingAttribute = 23,
        TextRegionAttribute = 24,
        ClipRegionAttribute = 25,
        WindowAttribute = 27,
        WindowFrameAttribute = 28,
        WindowPatternAttribute = 29,
    };

    /* Releases the name only; not virtual (no wrapper is destroyed through
     * a pointer to the base). */
    ~EDbAttribute() = default;
    EDbAttribute(EDbAttribute const &other) = default;
    EDbAttribute &operator=(EDbAttribute const &other) = default;

    /* V; whether the segment itself sets the attribute: TC_Show_Existence of
     * the attribute's name above 0. */
    virtual bool IsAttributeSet() const;

    EString GetAttributeName() const { return mName; }
    EDbAttributeType GetAttributeType() const { return mType; }
    /* The segment wrapper this wrapper came from. */
    EDbEnSegment const &GetSegment() const { return *mSegment; }

protected:
    EDbAttribute(EDbAttributeType type, EDbEnSegment const &segment, EString const &name)
        : mType(type), mSegment(&segment), mName(name)
    {
    }

private:
    EDbAttributeType mType;
    EDbEnSegment const *mSegment;
    EString mName;
};

/* "color" */
class TOLVAR_EXPORT EDbAtColor : public EDbAttribute {
public:
    explicit EDbAtColor(EDbEnSegment const &segment);
    /* E; TC_Set_Color(text). */
    void Set(EString const &text) const;
    /* TC_Set_Color of types, "=" and the colour text. */
    void SetOne(EString const &types, EString const &color) const;
    /* TC_Set_Color_By_Value(types, "RGB", r, g, b) with each component
     * times 0.003921569. */
    void SetOne(EString const &types, EColor const &color) const;
    /* S; TC_UnSet_One_Color(types). */
    void UnSetOne(EString const &types) const;
    /* S; TC_Show_Color. */
    EString Get() const;
    /* S; TC_Show_Color_By_Value into types and color (SetColorProp of the
     * three values whatever the colour space). */
    void GetByValue(EString &types, EColor &color) const;
    /* S; TC_Show_One_Color(types). */
    EString GetOne(EString const &types) const;
    /* S; TC_Show_One_Color_By_Value(types) as proportions; opaque black by
     * default. */
    EColor GetOneByValue(EString const &types) const;
    /* TC_Show_One_Net_Color_By_Value(types), the same conversion. */
    EColor GetOneNetByValue(EString const &types) const;
};

/* "condition" */
class TOLVAR_EXPORT EDbAtCondition : public EDbAttribute {
public:
    explicit EDbAtCondition(EDbEnSegment const &segment);
    /* E; TC_Set_Conditions(text). */
    void SetOne(EString const &text) const;
    /* S, E; TC_UnSet_One_Condition(text). */
    void UnSetOne(EString const &text) const;
};

/* "driver options" */
class TOLVAR_EXPORT EDbAtDriverOptions : public EDbAttribute {
public:
    explicit EDbAtDriverOptions(EDbEnSegment const &segment);
    /* E; TC_Set_Driver_Options. */
    void Set(EString const &text) const;
    /* S; TC_Show_Driver_Options. */
    EString Get() const;
    /* S; TC_Show_One_Driver_Option(name). */
    EString GetOne(EString const &name) const;
};

/* "edge pattern" */
class TOLVAR_EXPORT EDbAtEdgePattern : public EDbAttribute {
public:
    explicit EDbAtEdgePattern(EDbEnSegment const &segment);
    /* TC_Set_Edge_Pattern, an empty text included. */
    void Set(EString const &text) const;
    /* S; TC_Show_Edge_Pattern. */
    EString Get() const;
};

/* "edge weight" */
class TOLVAR_EXPORT EDbAtEdgeWeight : public EDbAttribute {
public:
    explicit EDbAtEdgeWeight(EDbEnSegment const &segment);
    /* TC_Set_Edge_Weight. */
    void Set(float weight) const;
    /* TC_Set_Variable_Edge_Weight(text). */
    void SetVariable(EString const &text) const;
    /* S; TC_UnSet_Edge_Weight. */
    void UnSet() const;
    /* S; TC_Show_Edge_Weight; 0.0 when not set. */
    float Get() const;
};

/* "handedness" */
class TOLVAR_EXPORT EDbAtHandedness : public EDbAttribute {
public:
    explicit EDbAtHandedness(EDbEnSegment const &segment);
    /* TC_Set_Handedness("left") / ("right"). */
    void SetLeft() const;
    void SetRight() const;
    /* S; TC_Show_Handedness equals "left" (or "right") ignoring case. */
    bool IsLeft() const;
    bool IsRight() const;
};

/* "heuristics" */
class TOLVAR_EXPORT EDbAtHeuristics : public EDbAttribute {
public:
    explicit EDbAtHeuristics(EDbEnSegment const &segment);
    /* E; TC_Set_Heuristics. */
    void Set(EString const &text) const;
    /* S; TC_Show_Heuristics. */
    EString Get() const;
    /* S; TC_UnSet_One_Heuristic(name). */
    void UnSetOne(EString const &name) const;
    /* S; TC_Show_One_Heuristic(name). */
    EString GetOne(EString const &name) const;
};

/* "line pattern" */
class TOLVAR_EXPORT EDbAtLinePattern : public EDbAttribute {
public:
    explicit EDbAtLinePattern(EDbEnSegment const &segment);
    /* TC_Set_Line_Pattern. */
    void Set(EString const &text) const;
    /* S; TC_Show_Line_Pattern. */
    EString Get() const;
};

/* "line weight" */
class TOLVAR_EXPORT EDbAtLineWeight : public EDbAttribute {
public:
    explicit EDbAtLineWeight(EDbEnSegment const &segment);
    /* TC_Set_Line_Weight. */
    void Set(float weight) const;
    /* TC_Set_Variable_Line_Weight(text). */
    void SetVariable(EString const &text) const;
    /* S; TC_UnSet_Line_Weight. */
    void UnSet() const;
    /* S; TC_Show_Line_Weight; 0.0 when not set. */
    float Get() const;
};

/* "marker size" */
class TOLVAR_EXPORT EDbAtMarkerSize : public EDbAttribute {
public:
    explicit EDbAtMarkerSize(EDbEnSegment const &segment);
    /* TC_Set_Marker_Size. */
    void Set(float size) const;
    /* S; TC_Show_Marker_Size; 0.0 when not set. */
    float Get() const;
};

/* "marker symbol" */
class TOLVAR_EXPORT EDbAtMarkerSymbol : public EDbAttribute {
public:
    explicit EDbAtMarkerSymbol(EDbEnSegment const &segment);
    /* TC_Set_Marker_Symbol. */
    void Set(EString const &text) const;
    /* S; TC_Show_Marker_Symbol. */
    EString Get() const;
};

/* "rendering options" */
class TOLVAR_EXPORT EDbAtRenderingOptions : public EDbAttribute {
public:
    explicit EDbAtRenderingOptions(EDbEnSegment const &segment);
    /* E; TC_Set_Rendering_Options. */
    void Set(EString const &text) const;
    /* S; TC_Show_Rendering_Options. */
    EString Get() const;
    /* S; TC_UnSet_One_Rendering_Option(name). */
    void UnSetOne(EString const &name) const;
    /* S; TC_Show_One_Rendering_Option(name). */
    EString GetOne(EString const &name) const;
    /* TC_Show_One_Net_Rendering_Optio(name). */
    EString GetOneNet(EString const &name) const;
    /* TC_Set_Rendering_Options("attribute lock=" and the name): locks one
     * more attribute type. */
    void SetOneAttributeLock(EString const &name) const;
    /* UnSetOne("attribute lock"): no attribute type stays locked. */
    void UnSetAttributeLock() const;
    /* Unlocks the attribute type `name` and leaves the other locked types
     * locked: the segment's lock list without the items of that type (the
     * comparison ignores case); a list left empty unsets the attribute
     * lock. */
    void UnSetOneAttributeLock(EString const &name) const;
};

/* "selectability" */
class TOLVAR_EXPORT EDbAtSelectability : public EDbAttribute {
public:
    explicit EDbAtSelectability(EDbEnSegment const &segment);
    /* E; TC_Set_Selectability. */
    void Set(EString const &text) const;
    /* S; TC_UnSet_Selectability. */
    void UnSet() const;
    /* S; TC_Show_Selectability. */
    EString Get() const;
    /* Get(), to be given back to RestoreFromString. */
    EString SaveToString() const;
    /* UnSet(), then Set(text) when the text is not empty. */
    void RestoreFromString(EString const &text) const;
};

/* "text alignment" */
class TOLVAR_EXPORT EDbAtTextAlignment : public EDbAttribute {
public:
    explicit EDbAtTextAlignment(EDbEnSegment const &segment);
    /* TC_Set_Text_Alignment. */
    void Set(EString const &text) const;
    /* S; TC_UnSet_Text_Alignment. */
    void UnSet() const;
    /* S; TC_Show_Text_Alignment. */
    EString Get() const;
    /* The alignment in force along a path of keys
     * (TC_PShow_Net_Text_Alignment); no segment is opened. Empty on a thread
     * without a manager. */
    static EString GetNetFromPath(int count, TC_Key const *keys);
};

/* "text font" */
class TOLVAR_EXPORT EDbAtTextFont : public EDbAttribute {
public:
    explicit EDbAtTextFont(EDbEnSegment const &segment);
    /* E; TC_Set_Text_Font. */
    void Set(EString const &text) const;
    /* S; TC_Show_Text_Font. */
    EString Get() const;
    /* S; TC_Show_One_Text_Font(name). */
    EString GetOne(EString const &name) const;
};

/* "text path" */
class TOLVAR_EXPORT EDbAtTextPath : public EDbAttribute {
public:
    explicit EDbAtTextPath(EDbEnSegment const &segment);
    /* TC_Set_Text_Path(x, y, z). */
    void Set(EGeoPoint const &path) const;
    /* S; TC_Show_Text_Path. */
    EGeoPoint Get() const;
};

/* "text region" */
class TOLVAR_EXPORT EDbAtTextRegion : public EDbAttribute {
public:
    explicit EDbAtTextRegion(EDbEnSegment const &segment);
    /* TC_Set_Text_Region(count, points, options). */
    void Set(int count, EGeoPoint const *points, EString const &options) const;
};

/* "text spacing" */
class TOLVAR_EXPORT EDbAtTextSpacing : public EDbAttribute {
public:
    explicit EDbAtTextSpacing(EDbEnSegment const &segment);
    /* TC_Set_Text_Spacing. */
    void Set(float spacing) const;
};

/* "modelling matrix" */
class TOLVAR_EXPORT EDbAtTransform : public EDbAttribute {
public:
    explicit EDbAtTransform(EDbEnSegment const &segment);
    /* TC_Set_Modelling_Matrix with the sixteen floats. */
    void Set(EGeoMatrix const &matrix) const;
    /* S; TC_UnSet_Modelling_Matrix. */
    void UnSet() const;
    /* S; TC_Show_Modelling_Matrix; the identity when not set. */
    EGeoMatrix Get() const;
    /* TC_Show_Net_Modelling_Matrix: the transform in force. */
    EGeoMatrix GetNet() const;
    /* TC_Rotate_Object, TC_Scale_Object, TC_Translate_Object. */
    void Rotate(float x, float y, float z) const;
    void Scale(float x, float y, float z) const;
    void Translate(EGeoPoint const &offset) const;
    /* The transform in force along a path of keys
     * (TC_PShow_Net_Modelling_Matrix); no segment is opened. */
    static EGeoMatrix GetAlongPath(int count, TC_Key const *keys);
    /* The rotation by `angle` degrees about `axis` through the origin
     * (TC_Compute_Offaxis_Rotation). */
    static EGeoMatrix ComputeOffaxisRotation(EGeoPoint const &axis, float angle);
};

/* "visibility" */
class TOLVAR_EXPORT EDbAtVisibility : public EDbAttribute {
public:
    explicit EDbAtVisibility(EDbEnSegment const &segment);
    /* E; TC_Set_Visibility. */
    void Set(EString const &text) const;
    /* S; TC_UnSet_Visibility. */
    void UnSet() const;
    /* S; TC_Show_Visibility. */
    EString Get() const;
    /* S; TC_UnSet_One_Visibility(name). */
    void UnSetOne(EString const &name) const;
    /* S; TC_Show_One_Visibility(name). */
    EString GetOne(EString const &name) const;
    /* TC_Show_One_Net_Visibility(name). */
    EString GetOneNet(EString const &name) const;
};

/* "window" */
class TOLVAR_EXPORT EDbAtWindow : public EDbAttribute {
public:
    explicit EDbAtWindow(EDbEnSegment const &segment);
    /* TC_Set_Window(left, right, bottom, top). */
    void Set(float left, float right, float bottom, float top) const;
    /* S; TC_Show_Window into the four floats (untouched otherwise). */
    void Get(float &left, float &right, float &bottom, float &top) const;
};

/* "window frame" */
class TOLVAR_EXPORT EDbAtWindowFrame : public EDbAttribute {
public:
    explicit EDbAtWindowFrame(EDbEnSegment const &segment);
    /* TC_Set_Window_Frame("on" or "off"). */
    void Set(bool on) const;
    /* S; TC_Show_Window_Frame is exactly "on" (case matters). */
    bool Get() const;
};

/* "window pattern" */
class TOLVAR_EXPORT EDbAtWindowPattern : public EDbAttribute {
public:
    explicit EDbAtWindowPattern(EDbEnSegment const &segment);
    /* E; TC_Set_Window_Pattern. */
    void Set(EString const &text) const;
    /* S; TC_Show_Window_Pattern. */
    EString Get() const;
};

/* "clip region" */
class TOLVAR_EXPORT EDbAtClipRegion : public EDbAttribute {
public:
    explicit EDbAtClipRegion(EDbEnSegment const &segment);
    /* TC_Set_Polygonal_Clip_Region(count, points, options), only for a
     * count above 0 and given points. */
    void Add(int count, EGeoPoint const *points, EString const &options) const;
    /* The same with the vector's points: an empty vector does nothing. */
    void Add(std::vector<EGeoPoint> const &points, EString const &options) const;
    /* Only index 0 is served (any other leaves points as they were); the
     * options argument is not used. Without a valid segment or a clip
     * region, points is emptied; otherwise it receives the region's points
     * (TC_Show_Clip_Region_Size, then TC_Show_Clip_Region). */
    void GetOne(int index, std::vector<EGeoPoint> &points, EString const &options) const;
    /* S; TC_UnSet_Clip_Region. */
    void Unset() const;
};
