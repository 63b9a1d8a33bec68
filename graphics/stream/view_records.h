/*
 * view_records.h - the viewing attributes of a segment: the camera ('>'
 * Camera) and the named views a model carries for its viewer (the same
 * handler as '}' View), the window rectangle ('W' Window), the text font
 * attribute ('F' Text_Font) and clipping by a rectangle ('o'
 * Clip_Rectangle) or a polygon ('O' Clip_Region).
 *
 * TK_Camera is exported: the model layer's reader derives a scene-bound
 * camera handler from it to learn the stored views.
 */
#pragma once

#include "graphics/stream/opcode_handler.h"
#include "platform/base/export.h"

/* Projection byte of TK_Camera. */
enum TK_Camera_Projection {
    TKO_Camera_Orthographic = 0x00,
    TKO_Camera_Perspective = 0x01,
    TKO_Camera_Stretched = 0x02,
    TKO_Camera_Projection_Mask = 0x03,
    TKO_Camera_Oblique_Y = 0x04,     // the first oblique angle is present
    TKO_Camera_Oblique_X = 0x08,     // the second oblique angle is present
    TKO_Camera_Oblique_Mask = 0x0C,
    TKO_Camera_Near_Limit = 0x10     // a near limit is present
};

/* '>' Camera and '}' View (a camera with a name). */
class TOLVAR_EXPORT TK_Camera : public BBaseOpcodeHandler {
public:
    enum { Max_View_Name = 255 };

    explicit TK_Camera(unsigned char opcode = '>') : BBaseOpcodeHandler(opcode) {}
    ~TK_Camera() override;
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    /* The camera's fields keep their values. */
    void Reset() override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    void SetPosition(float x, float y, float z) { set3(m_settings, x, y, z); }
    void SetPosition(float const *p) { SetPosition(p[0], p[1], p[2]); }
    float const *GetPosition() const { return m_settings; }
    void SetTarget(float x, float y, float z) { set3(m_settings + 3, x, y, z); }
    void SetTarget(float const *p) { SetTarget(p[0], p[1], p[2]); }
    float const *GetTarget() const { return m_settings + 3; }
    void SetUpVector(float x, float y, float z) { set3(m_settings + 6, x, y, z); }
    void SetUpVector(float const *p) { SetUpVector(p[0], p[1], p[2]); }
    float const *GetUpVector() const { return m_settings + 6; }
    void SetField(float width, float height) { m_settings[9] = width; m_settings[10] = height; }
    void SetField(float const *f) { SetField(f[0], f[1]); }
    float const *GetField() const { return m_settings + 9; }
    /* Stores both angles and sets the oblique bits by which are not 0. */
    void SetOblique(float first, float second);
    void SetOblique(float const *o) { SetOblique(o[0], o[1]); }
    float const *GetOblique() const { return m_oblique; }
    /* Stores the whole projection byte. */
    void SetProjection(int projection) { m_projection = static_cast<unsigned char>(projection); }
    int GetProjection() const { return m_projection; }
    /* Stores the near limit and sets its bit when it is not 0. */
    void SetNearLimit(float limit);
    float GetNearLimit() const { return m_near_limit; }
    /* Copies the view name (null clears it). */
    void SetView(char const *name) { set_name(name); }
    /* Sizes the name buffer to length characters, terminated. */
    void SetView(int length) { set_name(length); }
    char const *GetView() const { return m_name; }
    int GetViewLength() const { return m_name_length; }

protected:
    static void set3(float *to, float x, float y, float z) { to[0] = x; to[1] = y; to[2] = z; }
    void set_name(int length);
    void set_name(char const *name);

    /* Position, target, up vector and field: the 44 bytes of the record. */
    float m_settings[11] = {};
    float m_oblique[2] = {0, 0};
    float m_near_limit = 0;
    unsigned char m_projection = 0;
    int m_name_length = 0;
    char *m_name = nullptr;
};

/* 'W' Window: left, right, bottom and top. */
class TOLVAR_EXPORT TK_Window : public BBaseOpcodeHandler {
public:
    TK_Window() : BBaseOpcodeHandler('W') {}
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    void SetWindow(float left, float right, float bottom, float top)
    {
        m_window[0] = left; m_window[1] = right; m_window[2] = bottom; m_window[3] = top;
    }
    float const *GetWindow() const { return m_window; }

protected:
    float m_window[4] = {0, 0, 0, 0};
};

/* Mask and value bits of TK_Text_Font. */
enum TK_Text_Font_Options {
    TKO_Font_Names = 0x000001,
    TKO_Font_Size = 0x000002,
    TKO_Font_Size_Tolerance = 0x000004,
    TKO_Font_Transforms = 0x000008,
    TKO_Font_Rotation = 0x000010,
    TKO_Font_Slant = 0x000020,
    TKO_Font_Width_Scale = 0x000040,
    TKO_Font_Extended = 0x000080,       // the second byte of mask and value follows
    TKO_Font_Extra_Space = 0x000100,
    TKO_Font_Line_Spacing = 0x000200,
    TKO_Font_Outline = 0x000400,
    TKO_Font_Underline = 0x000800,
    TKO_Font_Strikethrough = 0x001000,
    TKO_Font_Overline = 0x002000,
    TKO_Font_Uniform_Spacing = 0x004000,
    TKO_Font_Extended2 = 0x008000,      // the upper 16 bits of mask and value follow
    TKO_Font_Greeking_Limit = 0x010000,
    TKO_Font_Fill_Edges = 0x020000,
    TKO_Font_Bold = 0x040000,
    TKO_Font_Italic = 0x080000,
    TKO_Font_Renderer = 0x100000,
    TKO_Font_Greeking_Mode = 0x200000,
    TKO_Font_Preference = 0x400000
};

/* 'F' Text_Font: a mask of the options set, their values, and the
 * numbers of the options that carry one. */
class TOLVAR_EXPORT TK_Text_Font : public BBaseOpcodeHandler {
public:
    enum { Max_Names = 255 };

    TK_Text_Font() : BBaseOpcodeHandler('F') { Reset(); }
    ~TK_Text_Font() override;
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    /* Names freed, cutoffs -1.0, renderer and preference choices -1. */
    void Reset() override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    void SetMask(unsigned int mask) { m_mask = mask; }
    unsigned int GetMask() const { return m_mask; }
    void SetValue(unsigned int value) { m_value = value; }
    unsigned int GetValue() const { return m_value; }
    /* Copies the font names (null clears them). */
    void SetNames(char const *names);
    /* Sizes the names to length characters, terminated. */
    void SetNames(int length);
    char const *GetNames() const { return m_names; }
    int GetNamesLength() const { return m_names_length; }

    /* The options' numbers; each matters only when its mask bit is set
     * (units bytes: 0 oru, 1 sru, 2 wru, 3 points, 4 pixels, 5 %). */
    void SetSize(float size, int units) { m_size = size; m_size_units = static_cast<unsigned char>(units); }
    float GetSize() const { return m_size; }
    int GetSizeUnits() const { return m_size_units; }
    void SetTolerance(float tolerance, int units)
    {
        m_tolerance = tolerance;
        m_tolerance_units = static_cast<unsigned char>(units);
    }
    float GetTolerance() const { return m_tolerance; }
    int GetToleranceUnits() const { return m_tolerance_units; }
    /* 1 transforms, any other value character position only. */
    void SetTransforms(int transforms) { m_transforms = static_cast<unsigned char>(transforms); }
    int GetTransforms() const { return m_transforms; }
    /* Negative: follow the path. */
    void SetRotation(float rotation) { m_rotation = rotation; }
    float GetRotation() const { return m_rotation; }
    void SetSlant(float slant) { m_slant = slant; }
    float GetSlant() const { return m_slant; }
    void SetWidthScale(float scale) { m_width_scale = scale; }
    float GetWidthScale() const { return m_width_scale; }
    void SetExtraSpace(float space, int units)
    {
        m_extra_space = space;
        m_extra_space_units = static_cast<unsigned char>(units);
    }
    float GetExtraSpace() const { return m_extra_space; }
    int GetExtraSpaceUnits() const { return m_extra_space_units; }
    void SetLineSpacing(float spacing) { m_line_spacing = spacing; }
    float GetLineSpacing() const { return m_line_spacing; }
    void SetGreekingLimit(float limit, int units)
    {
        m_greeking_limit = limit;
        m_greeking_limit_units = static_cast<unsigned char>(units);
    }
    float GetGreekingLimit() const { return m_greeking_limit; }
    int GetGreekingLimitUnits() const { return m_greeking_limit_units; }
    /* 0 none, 1 lines, 2 box. */
    void SetGreekingMode(int mode) { m_greeking_mode = static_cast<unsigned char>(mode); }
    int GetGreekingMode() const { return m_greeking_mode; }
    /* Smaller and larger choices: 0 default, 1 driver, 2 truetype,
     * 3 defined, -1 not given. */
    void SetRenderers(int smaller, int larger) { m_renderer[0] = smaller; m_renderer[1] = larger; }
    int const *GetRenderers() const { return m_renderer; }
    /* -1.0: not given. */
    void SetRendererCutoff(float cutoff, int units)
    {
        m_renderer_cutoff = cutoff;
        m_renderer_cutoff_units = static_cast<unsigned char>(units);
    }
    float GetRendererCutoff() const { return m_renderer_cutoff; }
    int GetRendererCutoffUnits() const { return m_renderer_cutoff_units; }
    /* Smaller and larger choices: 0 default, 1 bitmap, 2 outline, -1 not
     * given. */
    void SetPreferences(int smaller, int larger) { m_preference[0] = smaller; m_preference[1] = larger; }
    int const *GetPreferences() const { return m_preference; }
    void SetPreferenceCutoff(float cutoff, int units)
    {
        m_preference_cutoff = cutoff;
        m_preference_cutoff_units = static_cast<unsigned char>(units);
    }
    float GetPreferenceCutoff() const { return m_preference_cutoff; }
    int GetPreferenceCutoffUnits() const { return m_preference_cutoff_units; }

protected:
    float m_size = 0;
    unsigned char m_size_units = 0;
    float m_tolerance = 0;
    unsigned char m_tolerance_units = 0;
    unsigned char m_transforms = 0;
    float m_rotation = 0;
    float m_slant = 0;
    float m_width_scale = 0;
    float m_extra_space = 0;
    unsigned char m_extra_space_units = 0;
    float m_line_spacing = 0;
    float m_greeking_limit = 0;
    unsigned char m_greeking_limit_units = 0;
    unsigned char m_greeking_mode = 0;
    int m_renderer[2] = {-1, -1};       // smaller and larger choice
    float m_renderer_cutoff = -1.0f;
    unsigned char m_renderer_cutoff_units = 0;
    int m_preference[2] = {-1, -1};
    float m_preference_cutoff = -1.0f;
    unsigned char m_preference_cutoff_units = 0;

    unsigned int m_mask = 0;
    unsigned int m_value = 0;
    int m_names_length = 0;
    char *m_names = nullptr;
};

/* 'o' Clip_Rectangle: an options byte (0x01 world space) and left,
 * right, bottom and top. */
class TOLVAR_EXPORT TK_Clip_Rectangle : public BBaseOpcodeHandler {
public:
    TK_Clip_Rectangle() : BBaseOpcodeHandler('o') {}
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    /* Options 0. */
    void Reset() override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    void SetRectangle(float left, float right, float bottom, float top)
    {
        m_rect[0] = left; m_rect[1] = right; m_rect[2] = bottom; m_rect[3] = top;
    }
    float const *GetRectangle() const { return m_rect; }
    void SetOptions(int options) { m_options = static_cast<unsigned char>(options); }
    int GetOptions() const { return m_options; }

protected:
    unsigned char m_options = 0;
    float m_rect[4] = {0, 0, 0, 0};
};

/* 'O' Clip_Region: an options byte (0x01 world space), a 32-bit count and
 * the points of the polygon. */
class TOLVAR_EXPORT TK_Clip_Region : public BBaseOpcodeHandler {
public:
    TK_Clip_Region() : BBaseOpcodeHandler('O') {}
    ~TK_Clip_Region() override;
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    void Reset() override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    /* Replaces the points by n points, copied when given; answers false
     * when memory ran out (count is then 0). */
    bool SetPoints(int n, float const *points = nullptr);
    float const *GetPoints() const { return m_points; }
    int GetCount() const { return m_count; }
    void SetOptions(int options) { m_options = static_cast<unsigned char>(options); }
    int GetOptions() const { return m_options; }

protected:
    unsigned char m_options = 0;
    int m_count = 0;
    int m_capacity = 0;
    float *m_points = nullptr;
};
