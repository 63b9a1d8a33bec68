/*
 * rendering_options.h - the 'R' Rendering_Options record: a segment's
 * rendering options as two mask words (the options the segment sets) and
 * two value words (their settings), each option with parameters adding its
 * fields after the header in a fixed order when its bits ask for them.
 */
#pragma once

#include "graphics/stream/field_script.h"
#include "platform/base/export.h"

/* Mask 0 and value 0 bits. */
enum TK_Rendering_Options_Bits {
    TKO_Interp_Texture_Faces = 0x00000001,
    TKO_Interp_Texture_Edges = 0x00000002,
    TKO_Interp_Texture_Markers = 0x00000004,
    TKO_Interp_Color_Faces = 0x00000008,
    TKO_Interp_Color_Edges = 0x00000010,
    TKO_Interp_Color_Markers = 0x00000020,
    TKO_Interp_Index_Faces = 0x00000040,
    TKO_Interp_Index_Edges = 0x00000080,
    TKO_Interp_Lighting_Faces_Gouraud = 0x00000100,
    TKO_Interp_Lighting_Faces_Phong = 0x00000200,
    /* Both shading bits of the face pair together: 0x100 | 0x200 = 0x300. Testing a word with &
       against this name is true when either bit is set, so compare the masked result with one of
       the single bits to tell Gouraud from Phong. */
    TKO_Interp_Lighting_Faces = 0x00000300,
    TKO_Interp_Lighting_Edges_Gouraud = 0x00000400,
    TKO_Interp_Lighting_Edges_Phong = 0x00000800,
    /* The edge pair works like the face pair two bits higher: 0x400 | 0x800 = 0xC00. Clear the
       pair through this name before setting one of its bits, or the earlier choice stays beside
       the new one. */
    TKO_Interp_Lighting_Edges = 0x00000C00,
    TKO_Rendo_HSR_Algorithm = 0x00001000,
    TKO_Rendo_THSR_Algorithm = 0x00002000,
    TKO_Rendo_Local_Viewer = 0x00004000,
    TKO_Rendo_Perspective_Correction = 0x00008000,
    TKO_Rendo_Display_Lists = 0x00010000,
    TKO_Rendo_Debug = 0x00020000,
    TKO_Rendo_Technology = 0x00040000,
    TKO_Rendo_Quantization = 0x00080000,
    TKO_Rendo_Attribute_Lock = 0x00100000,
    TKO_Rendo_Face_Displacement = 0x00200000,
    TKO_Rendo_Fog = 0x00400000,
    TKO_Rendo_Buffer_Options = 0x00800000,
    TKO_Rendo_Hidden_Line_Options = 0x01000000,
    TKO_Rendo_LOD = 0x02000000,
    TKO_Rendo_LOD_Options = 0x04000000,
    TKO_Rendo_NURBS_Curve_Options = 0x08000000,
    TKO_Rendo_NURBS_Surface_Options = 0x10000000,
    TKO_Rendo_Stereo = 0x20000000,
    TKO_Rendo_Stereo_Separation = 0x40000000,
    /* The top bit does not fit a positive int, and the bare literal is unsigned. The cast makes
       the enumerator negative, so the whole enum stays within int and can be passed to the int
       parameters of SetMask and SetValue. The words themselves are held unsigned, so the bit
       pattern survives the round trip. */
    TKO_Rendo_Extended = static_cast<int>(0x80000000u)
};

/* Mask 1 and value 1 bits. */
enum TK_Rendering_Options_Bits_1 {
    /* Numbering starts again at 1 for the second pair of words, so this value equals
       TKO_Interp_Texture_Faces. Nothing in the type of the int arguments tells the two sets apart:
       use these names only with which = 1. */
    TKO_Rendo_Tessellation = 0x0001,
    TKO_Rendo_Transparency_Style = 0x0002,
    TKO_Rendo_Transparency_Hardware = 0x0004,
    TKO_Rendo_Cut_Geometry = 0x0008,
    TKO_Rendo_Depth_Range = 0x0010,
    TKO_Rendo_Mask_Transform = 0x0020,
    TKO_Rendo_Image_Scale = 0x0040,
    TKO_Rendo_Local_Cutting_Planes = 0x0080,
    TKO_Rendo_Simple_Shadow = 0x0100,
    TKO_Rendo_Geometry_Options = 0x0200,
    TKO_Rendo_Image_Tint = 0x0400,
    /* The index interpolation bit for isolines lives in this word, while those for faces and edges
       (0x40 and 0x80) are in word 0. Code that handles index interpolation as a whole has to look
       at both words. */
    TKO_Interp_Index_Isolines = 0x0800,
    TKO_Rendo_Force_Grayscale = 0x1000,
    TKO_Rendo_Transparency_Depth_Peeling = 0x2000,
    TKO_Rendo_General_Displacement = 0x4000,
    TKO_Rendo_Join_Cutoff_Angle = 0x8000
};

/* Kinds of the colour lock block, in the order their channel pairs
 * travel. */
enum TK_Color_Lock_Kind {
    /* The enumerators are row numbers of m_channel_locks, starting at 0. As their order is also
       the order of travel, a kind inserted in the middle would move the later rows and change the
       layout of the block in the stream. */
    TKO_Lock_Face, TKO_Lock_Back, TKO_Lock_Edge, TKO_Lock_Line, TKO_Lock_Text,
    TKO_Lock_Markers, TKO_Lock_Vertices, TKO_Lock_Window, TKO_Lock_Face_Contrast,
    TKO_Lock_Edge_Contrast, TKO_Lock_Line_Contrast, TKO_Lock_Text_Contrast,
    TKO_Lock_Marker_Contrast, TKO_Lock_Vertex_Contrast, TKO_Lock_Window_Contrast,
    /* The last enumerator counts the kinds before it, 17 here, and gives m_channel_locks its
       number of rows. It has to stay last and is not itself a kind to pass to the channel lock
       methods. */
    TKO_Lock_Cut_Face, TKO_Lock_Cut_Edge, TKO_Lock_Kind_Count
};

/* Holds the record as plain members with one setter and getter for each parameter. The inline
   parameter setters store their value only and leave the mask and value words alone, so a caller
   that wants a parameter to travel must also set the option's bits with SetMask and SetValue. The
   arrays are members too, so the object owns no separate memory and its pointer getters stay valid
   for as long as it lives. */
class TOLVAR_EXPORT TK_Rendering_Options : public TK_Field_Script_Handler {
public:
    /* The largest number of ratios, thresholds, cutoffs and tessellation
     * levels a record holds. */
    enum { Max_List = 8 };

    TK_Rendering_Options() : TK_Field_Script_Handler('R') {}
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    /* Masks and values, NURBS masks, tessellation and hidden-line flags,
     * general displacement and join cutoff angle 0. */
    void Reset() override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    /* which: 0 or 1. */
    void SetMask(int which, int mask) { m_mask[which & 1] = static_cast<unsigned int>(mask); }
    /* Only the lowest bit of which counts, so 2 reads word 0 and 3 reads word 1. With the top bit
       set the result is negative as an int: test bits with & and compare with 0 for equality, not
       with > 0. */
    int GetMask(int which) const { return static_cast<int>(m_mask[which & 1]); }
    void SetValue(int which, int value) { m_value[which & 1] = static_cast<unsigned int>(value); }
    int GetValue(int which) const { return static_cast<int>(m_value[which & 1]); }

    /* The two hidden surface choices share one byte, this one in the low four bits. The other half
       is kept: with m_hsr at 0x25, SetHSR(3) gives 0x23. A value above 15 loses its upper bits, so
       0x12 is stored as 2. */
    void SetHSR(int hsr) { m_hsr = static_cast<unsigned char>((m_hsr & 0xF0) | (hsr & 0x0F)); }
    int GetHSR() const { return m_hsr & 0x0F; }
    /* Shifts the choice into the high four bits: on 0x05, a value of 2 gives 0x25, and the getter
       shifts it down to 2 again. Callers therefore use plain numbers from 0 to 15 on both sides. */
    void SetTransparentHSR(int t) { m_hsr = static_cast<unsigned char>((m_hsr & 0x0F) | ((t & 0x0F) << 4)); }
    int GetTransparentHSR() const { return m_hsr >> 4; }
    /* Technology takes the low half of m_tq as a plain number from 0 to 15, leaving the
       quantization bits in the high half as they were. */
    void SetTechnology(int t) { m_tq = static_cast<unsigned char>((m_tq & 0xF0) | (t & 0x0F)); }
    int GetTechnology() const { return m_tq & 0x0F; }
    /* Unlike the transparent choice above, this value is not shifted: it must arrive already
       placed in the high four bits. On 0x03, SetQuantization(0x20) gives 0x23, while
       SetQuantization(2) would store 0. The getter likewise gives back 0x20, not 2. */
    void SetQuantization(int q) { m_tq = static_cast<unsigned char>((m_tq & 0x0F) | (q & 0xF0)); }
    int GetQuantization() const { return m_tq & 0xF0; }
    void SetFaceDisplacement(int d) { m_face_displacement = d; }
    int GetFaceDisplacement() const { return m_face_displacement; }

    /* The attribute, colour and visibility locks each keep a full int for the mask and another for
       the value. They are separate from the record's own mask and value words, which carry only
       the single TKO_Rendo_Attribute_Lock bit for the whole group. */
    void SetLockMask(int m) { m_lock_mask = m; }
    int GetLockMask() const { return m_lock_mask; }
    void SetLockValue(int v) { m_lock_value = v; }
    int GetLockValue() const { return m_lock_value; }
    void SetColorLockMask(int m) { m_color_lock_mask = m; }
    int GetColorLockMask() const { return m_color_lock_mask; }
    void SetColorLockValue(int v) { m_color_lock_value = v; }
    int GetColorLockValue() const { return m_color_lock_value; }
    /* The channel mask and value of one kind (TK_Color_Lock_Kind). */
    void SetColorChannelLock(int kind, int mask, int value)
    {
        /* kind indexes the rows directly, so it must lie from 0 to TKO_Lock_Kind_Count - 1. Mask
           and value are cut to 16 bits each: 0x12345 is kept as 0x2345. */
        m_channel_locks[kind][0] = static_cast<unsigned short>(mask);
        m_channel_locks[kind][1] = static_cast<unsigned short>(value);
    }
    /* The stored half-word is unsigned, so the int result lies between 0 and 65535 and a full
       channel mask reads as 65535, not -1. */
    int GetColorChannelLockMask(int kind) const { return m_channel_locks[kind][0]; }
    int GetColorChannelLockValue(int kind) const { return m_channel_locks[kind][1]; }
    void SetVisibilityLockMask(int m) { m_visibility_lock_mask = m; }
    int GetVisibilityLockMask() const { return m_visibility_lock_mask; }
    void SetVisibilityLockValue(int v) { m_visibility_lock_value = v; }
    int GetVisibilityLockValue() const { return m_visibility_lock_value; }

    void SetFogLimits(float hither, float yon) { m_fog[0] = hither; m_fog[1] = yon; }
    /* Points at the member pair, near limit first, and not at a copy: a later SetFogLimits shows
       through a pointer fetched earlier. The other getters that return float const * work in the
       same way. */
    float const *GetFogLimits() const { return m_fog; }
    void SetDebugValue(int d) { m_debug = d; }
    int GetDebugValue() const { return m_debug; }
    void SetStereoSeparation(float s) { m_stereo_separation = s; }
    float GetStereoSeparation() const { return m_stereo_separation; }
    /* Mask and value of the buffer options are one byte each, so only the low eight bits are kept,
       whereas the size limit below keeps its full int range. */
    void SetBufferOptionsMask(int m) { m_buffer_mask = static_cast<unsigned char>(m); }
    int GetBufferOptionsMask() const { return m_buffer_mask; }
    void SetBufferOptionsValue(int v) { m_buffer_value = static_cast<unsigned char>(v); }
    int GetBufferOptionsValue() const { return m_buffer_value; }
    void SetBufferSizeLimit(int l) { m_buffer_size_limit = l; }
    int GetBufferSizeLimit() const { return m_buffer_size_limit; }

    /* These flags are a word of their own beside the hidden-line parameters. Setting a pattern,
       colour or weight below does not raise a flag here, so the flags have to be set along with
       them. */
    void SetHlrOptions(int flags) { m_hlr_flags = static_cast<unsigned int>(flags); }
    int GetHlrOptions() const { return static_cast<int>(m_hlr_flags); }
    void SetHlrLinePattern(int p) { m_hlr_pattern = p; }
    int GetHlrLinePattern() const { return m_hlr_pattern; }
    void SetHlrDimFactor(float f) { m_hlr_dim_factor = f; }
    float GetHlrDimFactor() const { return m_hlr_dim_factor; }
    void SetHlrFaceDisplacement(float d) { m_hlr_face_displacement = d; }
    float GetHlrFaceDisplacement() const { return m_hlr_face_displacement; }
    void SetHlrColor(float r, float g, float b) { m_hlr_color[0] = r; m_hlr_color[1] = g; m_hlr_color[2] = b; }
    float const *GetHlrColor() const { return m_hlr_color; }
    /* A weight of -1.0 means none and travels without its units. */
    void SetHlrWeight(float w, int units) { m_hlr_weight = w; m_hlr_weight_units = static_cast<unsigned char>(units); }
    float GetHlrWeight() const { return m_hlr_weight; }
    int GetHlrWeightUnits() const { return m_hlr_weight_units; }
    /* The hidden-line algorithm has a whole byte to itself and is independent of the packed choice
       that SetHSR stores. */
    void SetHlrHSRAlgorithm(int a) { m_hlr_hsr = static_cast<unsigned char>(a); }
    int GetHlrHSRAlgorithm() const { return m_hlr_hsr; }

    /* One 16-bit mask and one 16-bit value serve the curve and the surface parameters alike. Code
       that sets options for curves must keep the bits already there for surfaces, as this call
       replaces the whole mask. */
    void SetNURBSOptionsMask(int m) { m_nurbs_mask = static_cast<unsigned short>(m); }
    int GetNURBSOptionsMask() const { return m_nurbs_mask; }
    void SetNURBSOptionsValue(int v) { m_nurbs_value = static_cast<unsigned short>(v); }
    int GetNURBSOptionsValue() const { return m_nurbs_value; }
    void SetNURBSCurveBudget(int b) { m_curve_budget = b; }
    int GetNURBSCurveBudget() const { return m_curve_budget; }
    void SetNURBSCurveContinuedBudget(int b) { m_curve_continued_budget = b; }
    int GetNURBSCurveContinuedBudget() const { return m_curve_continued_budget; }
    void SetNURBSSurfaceBudget(int b) { m_surface_budget = b; }
    int GetNURBSSurfaceBudget() const { return m_surface_budget; }
    void SetNURBSSurfaceTrimBudget(int b) { m_surface_trim_budget = b; }
    int GetNURBSSurfaceTrimBudget() const { return m_surface_trim_budget; }
    void SetNURBSSurfaceMaxTrimCurveDeviation(float d) { m_surface_max_trim_deviation = d; }
    float GetNURBSSurfaceMaxTrimCurveDeviation() const { return m_surface_max_trim_deviation; }
    void SetNURBSSurfaceMaxFacetAngle(float a) { m_surface_max_facet_angle = a; }
    float GetNURBSSurfaceMaxFacetAngle() const { return m_surface_max_facet_angle; }
    void SetNURBSSurfaceMaxFacetDeviation(float d) { m_surface_max_facet_deviation = d; }
    float GetNURBSSurfaceMaxFacetDeviation() const { return m_surface_max_facet_deviation; }
    void SetNURBSSurfaceMaxFacetWidth(float w) { m_surface_max_facet_width = w; }
    float GetNURBSSurfaceMaxFacetWidth() const { return m_surface_max_facet_width; }
    void SetNURBSCurveMaxAngle(float a) { m_curve_max_angle = a; }
    float GetNURBSCurveMaxAngle() const { return m_curve_max_angle; }
    void SetNURBSCurveMaxDeviation(float d) { m_curve_max_deviation = d; }
    float GetNURBSCurveMaxDeviation() const { return m_curve_max_deviation; }
    void SetNURBSCurveMaxLength(float l) { m_curve_max_length = l; }
    float GetNURBSCurveMaxLength() const { return m_curve_max_length; }

    /* The setter and getter say mask where the member says flags: m_lod_flags is the mask and
       m_lod_values the settings. Both keep all 32 bits, while most LOD choices below are cut to a
       byte. */
    void SetLODOptionsMask(int m) { m_lod_flags = static_cast<unsigned int>(m); }
    int GetLODOptionsMask() const { return static_cast<int>(m_lod_flags); }
    void SetLODOptionsValue(int v) { m_lod_values = static_cast<unsigned int>(v); }
    int GetLODOptionsValue() const { return static_cast<int>(m_lod_values); }
    void SetLODAlgorithm(int a) { m_lod_algorithm = static_cast<unsigned char>(a); }
    int GetLODAlgorithm() const { return m_lod_algorithm; }
    /* The argument has to point at six floats, the size of m_lod_bounding. */
    void SetLODBounding(float const *six);
    float const *GetLODBounding() const { return m_lod_bounding; }
    void SetLODClamp(int c) { m_lod_clamp = static_cast<unsigned char>(c); }
    int GetLODClamp() const { return m_lod_clamp; }
    void SetLODFallback(int f) { m_lod_fallback = static_cast<unsigned char>(f); }
    int GetLODFallback() const { return m_lod_fallback; }
    void SetLODMaxDegree(int d) { m_lod_max_degree = d; }
    int GetLODMaxDegree() const { return m_lod_max_degree; }
    void SetLODMinTriangleCount(int c) { m_lod_min_triangles = c; }
    int GetLODMinTriangleCount() const { return m_lod_min_triangles; }
    /* The level count is stored by itself and does not change the lengths of the ratio, threshold
       or cutoff lists. As it is held in a byte, 256 would wrap to 0. */
    void SetLODNumLevels(int n) { m_lod_levels = static_cast<unsigned char>(n); }
    int GetLODNumLevels() const { return m_lod_levels; }
    void SetLODThresholdType(int t) { m_lod_threshold_type = static_cast<unsigned char>(t); }
    int GetLODThresholdType() const { return m_lod_threshold_type; }
    void SetLODHeuristic(int h) { m_lod_heuristic = static_cast<unsigned char>(h); }
    int GetLODHeuristic() const { return m_lod_heuristic; }
    /* The lists: false (and nothing stored) for a count outside 0 to
     * Max_List. */
    bool SetLODCutoffs(int count, float const *values) { return set_list(m_lod_cutoffs, m_lod_cutoff_count, count, values); }
    /* The number of leading entries in use. The array behind GetLODCutoffs has Max_List slots
       whatever this count is, so a reader must stop here and not at the end of the array. */
    int GetLODNumCutoffs() const { return m_lod_cutoff_count; }
    float const *GetLODCutoffs() const { return m_lod_cutoffs; }
    /* The list and its count are handed to the helper together, which keeps the two in step. After
       a refused count, such as 9, the earlier ratios are still in place, so the result matters to
       a caller that expects a replacement. */
    bool SetLODRatios(int count, float const *values) { return set_list(m_lod_ratios, m_lod_ratio_count, count, values); }
    int GetLODNumRatios() const { return m_lod_ratio_count; }
    float const *GetLODRatios() const { return m_lod_ratios; }
    bool SetLODThresholds(int count, float const *values) { return set_list(m_lod_thresholds, m_lod_threshold_count, count, values); }
    int GetLODNumThresholds() const { return m_lod_threshold_count; }
    float const *GetLODThresholds() const { return m_lod_thresholds; }

    void SetTessellationMask(int m) { m_tessellations = static_cast<unsigned char>(m); }
    int GetTessellationMask() const { return m_tessellations; }
    /* Levels are plain chars, not floats, and so go through set_levels. Whether a char above 127
       reads back as negative depends on the platform, so small levels are the portable choice. */
    bool SetCylinderTessellations(int count, char const *levels) { return set_levels(m_cylinder, m_cylinder_count, count, levels); }
    int GetNumCylinderTessellations() const { return m_cylinder_count; }
    char const *GetCylinderTessellations() const { return m_cylinder; }
    bool SetSphereTessellations(int count, char const *levels) { return set_levels(m_sphere, m_sphere_count, count, levels); }
    int GetNumSphereTessellations() const { return m_sphere_count; }
    char const *GetSphereTessellations() const { return m_sphere; }

    void SetTransparentStyle(int s) { m_transparency = static_cast<unsigned char>(s); }
    int GetTransparentStyle() const { return m_transparency; }
    /* Layers are held in a byte: 255 is the largest count that is kept, and 300 would come back as
       44 (300 - 256). */
    void SetDepthPeelingLayers(int l) { m_peeling_layers = static_cast<unsigned char>(l); }
    int GetDepthPeelingLayers() const { return m_peeling_layers; }
    void SetDepthPeelingMinimumArea(float a) { m_peeling_min_area = a; }
    float GetDepthPeelingMinimumArea() const { return m_peeling_min_area; }

    void SetCutGeometry(int c) { m_cut_geometry = static_cast<unsigned char>(c); }
    int GetCutGeometry() const { return m_cut_geometry; }
    void SetCutGeometryLevel(int l) { m_cut_level = static_cast<unsigned char>(l); }
    int GetCutGeometryLevel() const { return m_cut_level; }
    void SetCutGeometryTolerance(float t) { m_cut_tolerance = t; }
    float GetCutGeometryTolerance() const { return m_cut_tolerance; }
    void SetCutGeometryMatch(int m) { m_cut_match = static_cast<unsigned char>(m); }
    int GetCutGeometryMatch() const { return m_cut_match; }

    void SetDepthRange(float n, float f) { m_depth_range[0] = n; m_depth_range[1] = f; }
    float const *GetDepthRange() const { return m_depth_range; }
    void SetMaskTransform(int m) { m_mask_transform = static_cast<unsigned char>(m); }
    int GetMaskTransform() const { return m_mask_transform; }
    void SetImageScale(float x, float y) { m_image_scale[0] = x; m_image_scale[1] = y; }
    float const *GetImageScale() const { return m_image_scale; }

    void SetSimpleShadow(int flags) { m_shadow_flags = static_cast<unsigned short>(flags); }
    int GetSimpleShadow() const { return m_shadow_flags; }
    /* The argument has to point at four floats, the size of m_shadow_plane. */
    void SetSimpleShadowPlane(float const *four);
    float const *GetSimpleShadowPlane() const { return m_shadow_plane; }
    void SetSimpleShadowLight(float x, float y, float z) { m_shadow_light[0] = x; m_shadow_light[1] = y; m_shadow_light[2] = z; }
    float const *GetSimpleShadowLight() const { return m_shadow_light; }
    void SetSimpleShadowColor(float r, float g, float b) { m_shadow_color[0] = r; m_shadow_color[1] = g; m_shadow_color[2] = b; }
    float const *GetSimpleShadowColor() const { return m_shadow_color; }
    void SetSimpleShadowBlur(int b) { m_shadow_blur = static_cast<unsigned char>(b); }
    int GetSimpleShadowBlur() const { return m_shadow_blur; }
    /* The resolution has 16 bits, so the largest is 65535 and 65536 would be stored as 0. The blur
       above has only eight. */
    void SetSimpleShadowResolution(int r) { m_shadow_resolution = static_cast<unsigned short>(r); }
    int GetSimpleShadowResolution() const { return m_shadow_resolution; }
    void SetSimpleShadowOpacity(float o) { m_shadow_opacity = o; }
    float GetSimpleShadowOpacity() const { return m_shadow_opacity; }

    void SetGeometryOptionsMask(int m) { m_geometry_options = static_cast<unsigned char>(m); }
    int GetGeometryOptionsMask() const { return m_geometry_options; }
    void SetHardEdgeAngle(float a) { m_hard_edge_angle = a; }
    float GetHardEdgeAngle() const { return m_hard_edge_angle; }
    void SetImageTintColor(float r, float g, float b) { m_image_tint[0] = r; m_image_tint[1] = g; m_image_tint[2] = b; }
    float const *GetImageTintColor() const { return m_image_tint; }
    void SetGeneralDisplacement(int d) { m_general_displacement = d; }
    int GetGeneralDisplacement() const { return m_general_displacement; }
    void SetJoinCutoffAngle(int a) { m_join_cutoff_angle = a; }
    int GetJoinCutoffAngle() const { return m_join_cutoff_angle; }

protected:
    /* The record in either direction: the same fields in the same order. */
    TK_Status transfer(BStreamFileToolkit &tk, bool writing);
    /* Static, because it works on whichever list and count it is given; the count is a reference
       so that the helper can update it along with the array. */
    static bool set_list(float *list, unsigned char &count, int n, float const *values);
    static bool set_levels(char *list, unsigned char &count, int n, char const *values);

    unsigned int m_mask[2] = {0, 0};
    /* Read each value bit together with the same bit of m_mask. With 0x00400000 in m_mask[0] and
       not in m_value[0], the segment sets the fog option to 0; with the bit absent from the mask,
       the segment says nothing about fog. */
    unsigned int m_value[2] = {0, 0};
    unsigned char m_hsr = 0;
    unsigned char m_tq = 0;
    int m_face_displacement = 0;

    int m_lock_mask = 0;
    int m_lock_value = 0;
    int m_color_lock_mask = 0;
    int m_color_lock_value = 0;
    /* One row for each TK_Color_Lock_Kind: column 0 is the channel mask, column 1 the channel
       value. */
    unsigned short m_channel_locks[TKO_Lock_Kind_Count][2] = {};
    int m_visibility_lock_mask = 0;
    int m_visibility_lock_value = 0;

    float m_fog[2] = {0, 0};
    int m_debug = 0;
    float m_stereo_separation = 0;
    unsigned char m_buffer_mask = 0;
    unsigned char m_buffer_value = 0;
    int m_buffer_size_limit = 0;

    unsigned int m_hlr_flags = 0;
    /* The pattern starts at -1 and not 0, so an untouched pattern differs from a pattern number 0
       that was set on purpose. */
    int m_hlr_pattern = -1;
    float m_hlr_dim_factor = 0;
    float m_hlr_face_displacement = 0;
    float m_hlr_color[3] = {-1, -1, -1};
    /* Starts as "no weight", so the units below have no meaning until SetHlrWeight stores another
       weight. */
    float m_hlr_weight = -1.0f;
    unsigned char m_hlr_weight_units = 0;
    unsigned char m_hlr_hsr = 0;

    unsigned short m_nurbs_mask = 0;
    unsigned short m_nurbs_value = 0;
    int m_curve_budget = 0;
    int m_curve_continued_budget = 0;
    int m_surface_budget = 0;
    int m_surface_trim_budget = 0;
    float m_surface_max_trim_deviation = 0;
    float m_surface_max_facet_angle = 0;
    float m_surface_max_facet_deviation = 0;
    float m_surface_max_facet_width = 0;
    float m_curve_max_angle = 0;
    float m_curve_max_deviation = 0;
    float m_curve_max_length = 0;

    unsigned int m_lod_flags = 0;
    unsigned int m_lod_values = 0;
    unsigned char m_lod_algorithm = 0;
    float m_lod_bounding[6] = {};
    /* A byte is enough for the list counts, as Max_List is 8. A larger Max_List would have to stay
       within 255 for these members to hold it. */
    unsigned char m_lod_cutoff_count = 0;
    float m_lod_cutoffs[Max_List] = {};
    unsigned char m_lod_clamp = 0;
    unsigned char m_lod_fallback = 0;
    int m_lod_max_degree = 0;
    int m_lod_min_triangles = 0;
    unsigned char m_lod_levels = 0;
    unsigned char m_lod_ratio_count = 0;
    float m_lod_ratios[Max_List] = {};
    unsigned char m_lod_threshold_count = 0;
    float m_lod_thresholds[Max_List] = {};
    unsigned char m_lod_threshold_type = 0;
    unsigned char m_lod_heuristic = 0;

    unsigned char m_tessellations = 0;
    unsigned char m_cylinder_count = 0;
    char m_cylinder[Max_List] = {};
    unsigned char m_sphere_count = 0;
    char m_sphere[Max_List] = {};

    unsigned char m_transparency = 0;
    unsigned char m_peeling_layers = 0;
    float m_peeling_min_area = 0;

    unsigned char m_cut_geometry = 0;
    unsigned char m_cut_level = 0;
    float m_cut_tolerance = 0;
    unsigned char m_cut_match = 0;

    /* A new object starts with the full range from 0 to 1, and with an image scale of 1 in both
       directions below, so these parameters are neutral rather than zero before they are set. */
    float m_depth_range[2] = {0, 1};
    unsigned char m_mask_transform = 0;
    float m_image_scale[2] = {1, 1};

    unsigned short m_shadow_flags = 0;
    float m_shadow_plane[4] = {};
    float m_shadow_light[3] = {};
    float m_shadow_color[3] = {};
    unsigned char m_shadow_blur = 0;
    unsigned short m_shadow_resolution = 0;
    float m_shadow_opacity = 0;

    unsigned char m_geometry_options = 0;
    float m_hard_edge_angle = 0;
    float m_image_tint[3] = {};
    int m_general_displacement = 0;
    int m_join_cutoff_angle = 0;
};
