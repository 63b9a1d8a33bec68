/*
 * switch_records.h - the switch records of a segment: 'H' Heuristics, 'V'
 * Visibility and '!' Selectability. Each carries a mask (the switches the
 * segment sets) and a value (their settings); the masks grow in steps and
 * continuation bits inside them say when more bytes follow.
 */
#pragma once

#include "graphics/stream/field_script.h"
#include "platform/base/export.h"

/* Heuristics mask and value bits. */
enum TK_Heuristics_Bits {
    TKO_Heuristic_Hidden_Surfaces = 0x000001,
    TKO_Heuristic_Backplane_Cull = 0x000002,
    TKO_Heuristic_Polygon_Handedness = 0x000004,
    TKO_Heuristic_Quick_Moves = 0x000008,
    TKO_Heuristic_Partial_Erase = 0x000010,
    TKO_Heuristic_Memory_Purge = 0x000020,
    TKO_Heuristic_Related_Select_Limit = 0x000040,
    TKO_Heuristic_Internal_Shell_Limit = 0x000080,
    TKO_Heuristic_Clipping = 0x000100,
    TKO_Heuristic_Transformations = 0x000200,
    TKO_Heuristic_Intersecting_Polygons = 0x000400,
    TKO_Heuristic_Polygon_Crossings = 0x000800,
    TKO_Heuristic_Concave_Polygons = 0x001000,
    TKO_Heuristic_Incremental_Updates = 0x002000,
    TKO_Heuristic_Selection_Sorting = 0x004000,
    TKO_Heuristic_Extended = 0x008000,
    TKO_Heuristic_Culling = 0x010000,
    TKO_Heuristic_Exclude_Bounding = 0x020000,
    TKO_Heuristic_Detail_Selection = 0x040000,
    TKO_Heuristic_Ordered_Drawing = 0x080000,
    TKO_Heuristic_Ordered_Unit = 0x100000,
    TKO_Heuristic_Ordered_Weights = 0x200000,
    TKO_Heuristic_Internal_Polyline_Limit = 0x400000
};

/* Culling word of TK_Heuristics. */
enum TK_Heuristics_Culling {
    TKO_Heur_Cull_View_Frustum = 0x01,
    TKO_Heur_Cull_Obscuration = 0x02,
    TKO_Heur_Cull_Extent = 0x04,
    TKO_Heur_Cull_No_View_Frustum = 0x10,
    TKO_Heur_Cull_No_Obscuration = 0x20,
    TKO_Heur_Cull_No_Extent = 0x40,
    TKO_Heur_Cull_Extended = 0x80,
    TKO_Heur_Cull_Use_Octree = 0x100
};

/* 'H' Heuristics. */
class TOLVAR_EXPORT TK_Heuristics : public TK_Field_Script_Handler {
public:
    enum { Weight_Count = 6 };

    TK_Heuristics() : TK_Field_Script_Handler('H') {}
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    void SetMask(int mask) { m_mask = static_cast<unsigned int>(mask); }
    int GetMask() const { return static_cast<int>(m_mask); }
    void SetValue(int value) { m_value = static_cast<unsigned int>(value); }
    int GetValue() const { return static_cast<int>(m_value); }
    void SetRelatedSelectionLimit(int limit) { m_related = limit; }
    int GetRelatedSelectionLimit() const { return m_related; }
    void SetInternalSelectionLimit(int limit) { m_internal_shell = limit; }
    int GetInternalSelectionLimit() const { return m_internal_shell; }
    void SetInternalPolylineSelectionLimit(int limit) { m_internal_polyline = limit; }
    int GetInternalPolylineSelectionLimit() const { return m_internal_polyline; }
    void SetExtras(int extras) { m_extras = static_cast<unsigned char>(extras); }
    int GetExtras() const { return m_extras; }
    void SetCulling(int culling) { m_culling = static_cast<unsigned short>(culling); }
    int GetCulling() const { return m_culling; }
    void SetPixelThreshold(int pixels) { m_pixel_threshold = pixels; }
    int GetPixelThreshold() const { return m_pixel_threshold; }
    void SetMaximumExtent(int extent) { m_maximum_extent = extent; }
    int GetMaximumExtent() const { return m_maximum_extent; }
    /* Weight i (0 to 5) and its bit in the weights mask. */
    void SetOrderedWeight(int i, float weight);
    float GetOrderedWeight(int i) const { return m_weights[i]; }
    int GetOrderedWeightsMask() const { return m_weights_mask; }

protected:
    unsigned int m_mask = 0;
    unsigned int m_value = 0;
    int m_related = 0;
    int m_internal_shell = 0;
    int m_internal_polyline = 0;
    unsigned char m_extras = 0;
    unsigned short m_culling = 0;
    int m_pixel_threshold = 0;
    int m_maximum_extent = 0;
    unsigned char m_weights_mask = 0;
    float m_weights[Weight_Count] = {};
};

/* 'V' Visibility: bits 0x80 and 0x800000 of the mask say that bits 8-23
 * and 24-31 follow. */
class TOLVAR_EXPORT TK_Visibility : public TK_Field_Script_Handler {
public:
    TK_Visibility() : TK_Field_Script_Handler('V') {}
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    void SetGeometry(int mask) { m_mask = static_cast<unsigned int>(mask); }
    int GetGeometry() const { return static_cast<int>(m_mask); }
    void SetValue(int value) { m_value = static_cast<unsigned int>(value); }
    int GetValue() const { return static_cast<int>(m_value); }

protected:
    unsigned int m_mask = 0;
    unsigned int m_value = 0;
};

/* '!' Selectability: a mask and five action sets, all 16-bit when the
 * mask has 0x80 and one byte otherwise. */
class TOLVAR_EXPORT TK_Selectability : public TK_Field_Script_Handler {
public:
    TK_Selectability() : TK_Field_Script_Handler('!') {}
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    void SetGeometry(int mask) { m_mask = mask; }
    int GetGeometry() const { return m_mask; }
    /* The action sets, in stream order. */
    enum Action { Down = 0, Up = 1, Move_Down = 2, Set_O = 3, Set_Bang = 4, Action_Count = 5 };
    void SetActionSet(int action, int set) { m_sets[action] = set; }
    int GetActionSet(int action) const { return m_sets[action]; }

protected:
    int m_mask = 0;
    int m_sets[Action_Count] = {}; // "v", "^", "*", "O", "!"
};
