/*
 * EColor.h - the colour value exported by the graphics library.
 *
 * Red, green, blue and alpha as four ints, each always within 0..255 (every
 * setter clamps), with conversions to and from proportions (0..1, float)
 * and to and from three packed 32-bit layouts. A plain value: copying copies
 * the four fields, and there are no virtual operations.
 */
#pragma once

#include <cstdint>

#include "platform/base/export.h"

class TOLVAR_EXPORT EColor {
public:
    /* Packed layouts of a 32-bit word, most significant byte first. */
    enum EColorDataFormat {
        ColorRefFormat = 0, // 0x00BBGGRR (platform::ColorRef); alpha not stored
        Win32BitFormat = 1, // 0xAARRGGBB
        OpenGLFormat = 2,   // 0xAABBGGRR: bytes R, G, B, A in memory order
    };

    /* (0, 0, 0, 0): transparent black. */
    EColor();
    /* As SetFromPackedInt(packed, format). */
    EColor(unsigned int packed, EColorDataFormat format);
    /* As SetColor; the three-argument forms make the colour opaque. */
    EColor(int r, int g, int b);
    EColor(int r, int g, int b, int a);
    /* As SetColorProp; the three-argument form makes the colour opaque. */
    EColor(float r, float g, float b);
    EColor(float r, float g, float b, float a);

    /* Components: Get answers the stored int; Set clamps to 0..255 (256 and
     * more give 255, negatives give 0). GetProp answers component x the
     * float nearest 1/255; SetProp stores the proportion x 255 truncated
     * toward zero, clamped. */
    int GetRed() const { return mRed; }
    int GetGreen() const { return mGreen; }
    int GetBlue() const { return mBlue; }
    int GetAlpha() const { return mAlpha; }
    void SetRed(int v);
    void SetGreen(int v);
    void SetBlue(int v);
    void SetAlpha(int v);
    float GetRedProp() const;
    float GetGreenProp() const;
    float GetBlueProp() const;
    float GetAlphaProp() const;
    void SetRedProp(float p);
    void SetGreenProp(float p);
    void SetBlueProp(float p);
    void SetAlphaProp(float p);

    /* Whole-colour setters: red, green, blue, then alpha (255 or 1.0 when
     * not given). */
    void SetColor(int r, int g, int b);
    void SetColor(int r, int g, int b, int a);
    void SetColorProp(float r, float g, float b);
    void SetColorProp(float r, float g, float b, float a);

    /* Packed forms. GetAsPackedInt answers 0 and SetFromPackedInt changes
     * nothing for a format value outside the three layouts. */
    unsigned int GetAsPackedInt(EColorDataFormat format) const;
    void SetFromPackedInt(unsigned int packed, EColorDataFormat format);
    /* 0x00BBGGRR; setting ignores bits 24-31 and makes the colour opaque. */
    uint32_t GetAsColorRef() const;
    void SetFromColorRef(uint32_t colorref);
    /* 0xAARRGGBB. */
    unsigned int GetAsWin32BitFormat() const;
    void SetFromWin32BitFormat(unsigned int packed);
    /* 0xAABBGGRR. */
    unsigned int GetAsOpenGLFormat() const;
    void SetFromOpenGLFormat(unsigned int packed);

    /* Grey level 0..255: blue x 0.114 + green x 0.587 + red x 0.299 (float
     * weights, summed in double), truncated. Alpha plays no part. */
    int GetBWVal() const;

private:
    int32_t mRed = 0;
    int32_t mGreen = 0;
    int32_t mBlue = 0;
    int32_t mAlpha = 0;
};
