/*
 * view_handlers.h - the scene-bound handlers of a segment's viewing
 * attributes: the camera ('>' Camera, '}' View), the window ('W'), the
 * clip region ('O') and clip rectangle ('o'), and the texture ('$') and
 * modelling ('%') matrices.
 *
 * They keep the contract of segment_handlers.h. Camera and window always
 * apply to the open segment; clip settings and matrices read inside a
 * Geometry_Attributes block apply to the geometry of the toolkit's last
 * key. The writer knows clip settings only as "clip region", so the scene
 * is always written as Clip_Region records; Clip_Rectangle records are
 * only read.
 */
#pragma once

#include <cstdint>
#include <string>

#include "graphics/stream/attribute_records.h"
#include "graphics/stream/view_records.h"
#include "platform/base/export.h"

/* '>' Camera and '}' View. */
class TOLVAR_EXPORT HTK_Camera : public TK_Camera {
public:
    explicit HTK_Camera(unsigned char opcode = '>') : TK_Camera(opcode) {}
    /* Camera: TC_Set_Camera with the projection text the byte and the
     * oblique values make, then TC_Set_Camera_Near_Limit when the near
     * limit is not 0. View: nothing. A projection of 3 is an Error (no
     * message) and sets nothing. */
    TK_Status Execute(BStreamFileToolkit &tk) override;
    /* Fills the record from the open segment's camera; the near-limit bit
     * is set only when the camera has a near limit of its own. An
     * unreadable projection word is an Error. */
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant) override;
    using TK_Camera::Interpret;
    /* Always a Camera ('>') handler. */
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    /* The core's projection text of the byte and oblique values: "oblique "
     * when either oblique bit is set, the projection word, then "=v" or
     * "=(v,w)". False for projection 3. */
    static bool projection_text(int projection, float const *oblique, std::string *out);
    /* The byte and oblique values of a projection text; false for a word
     * that is none of the three projections. */
    static bool parse_projection(char const *text, int *projection, float *oblique);
};

/* 'W' Window. */
class TOLVAR_EXPORT HTK_Window : public TK_Window {
public:
    HTK_Window() = default;
    TK_Status Execute(BStreamFileToolkit &tk) override;
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant) override;
    using TK_Window::Interpret;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;
};

/* 'O' Clip_Region: one polygonal loop. */
class TOLVAR_EXPORT HTK_Clip_Region : public TK_Clip_Region {
public:
    HTK_Clip_Region() = default;
    /* TC_Set_Polygonal_Clip_Region with "world space" when the options
     * byte says so. */
    TK_Status Execute(BStreamFileToolkit &tk) override;
    /* The open item's clip region; a region of more than one loop is the
     * Error "can only handle simple polygonal clips". */
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant) override;
    using TK_Clip_Region::Interpret;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

protected:
    /* The loops, points and options text of the open item's clip region
     * (TC_Show_Clip_Region_Size); a seam for regions this core cannot
     * hold. */
    virtual void show_region_size(int32_t *loops, int32_t *count, std::string *options);
};

/* 'o' Clip_Rectangle: read only. */
class TOLVAR_EXPORT HTK_Clip_Rectangle : public TK_Clip_Rectangle {
public:
    HTK_Clip_Rectangle() = default;
    /* The rectangle as a clip region of the four corners (left, bottom),
     * (left, top), (right, top), (right, bottom) at z 0. */
    TK_Status Execute(BStreamFileToolkit &tk) override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;
};

/* '$' Texture_Matrix and '%' Modelling_Matrix. */
class TOLVAR_EXPORT HTK_Matrix : public TK_Matrix {
public:
    explicit HTK_Matrix(unsigned char opcode) : TK_Matrix(opcode) {}
    /* Any other opcode: the Error "unknown matrix type". */
    TK_Status Execute(BStreamFileToolkit &tk) override;
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant) override;
    using TK_Matrix::Interpret;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;
};
