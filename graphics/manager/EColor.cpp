/*
 * EColor.cpp - the colour value: clamping setters, proportions, packed
 * layouts and the grey level.
 *
 * The proportion and grey computations widen their single-precision
 * constants and products to double, so that results (a truncation to int)
 * do not depend on the compiler's choice of float registers.
 */
#include "graphics/manager/EColor.h"

namespace {

// The float nearest 1/255: proportions are a multiplication by it.
constexpr float kInv255 = 0.003921569f;
constexpr float k255 = 255.0f;
constexpr float kRedWeight = 0.299f;
constexpr float kGreenWeight = 0.587f;
constexpr float kBlueWeight = 0.114f;

int32_t clamp_component(int v)
{
    if (v >= 256)
        return 255;
    if (v < 0)
        return 0;
    return v;
}

/* proportion x 255 truncated toward zero, as the clamping setter would
 * store it; out-of-range products (and NaN) are settled before the
 * conversion to int, which could not hold them. */
int prop_to_component(float p)
{
    double v = static_cast<double>(p) * static_cast<double>(k255);
    if (!(v >= 0.0))
        return 0;
    if (v >= 256.0)
        return 255;
    return static_cast<int>(v);
}

float component_to_prop(int32_t c)
{
    return static_cast<float>(static_cast<double>(c) * static_cast<double>(kInv255));
}

} // namespace

EColor::EColor() = default;

EColor::EColor(unsigned int packed, EColorDataFormat format)
{
    SetFromPackedInt(packed, format);
}

EColor::EColor(int r, int g, int b)
{
    SetColor(r, g, b);
}

EColor::EColor(int r, int g, int b, int a)
{
    SetColor(r, g, b, a);
}

EColor::EColor(float r, float g, float b)
{
    SetColorProp(r, g, b);
}

EColor::EColor(float r, float g, float b, float a)
{
    SetColorProp(r, g, b, a);
}

void EColor::SetRed(int v) { mRed = clamp_component(v); }
void EColor::SetGreen(int v) { mGreen = clamp_component(v); }
void EColor::SetBlue(int v) { mBlue = clamp_component(v); }
void EColor::SetAlpha(int v) { mAlpha = clamp_component(v); }

float EColor::GetRedProp() const { return component_to_prop(mRed); }
float EColor::GetGreenProp() const { return component_to_prop(mGreen); }
float EColor::GetBlueProp() const { return component_to_prop(mBlue); }
float EColor::GetAlphaProp() const { return component_to_prop(mAlpha); }

void EColor::SetRedProp(float p) { SetRed(prop_to_component(p)); }
void EColor::SetGreenProp(float p) { SetGreen(prop_to_component(p)); }
void EColor::SetBlueProp(float p) { SetBlue(prop_to_component(p)); }
void EColor::SetAlphaProp(float p) { SetAlpha(prop_to_component(p)); }

void EColor::SetColor(int r, int g, int b)
{
    SetColor(r, g, b, 255);
}

void EColor::SetColor(int r, int g, int b, int a)
{
    SetRed(r);
    SetGreen(g);
    SetBlue(b);
    SetAlpha(a);
}

void EColor::SetColorProp(float r, float g, float b)
{
    SetColorProp(r, g, b, 1.0f);
}

void EColor::SetColorProp(float r, float g, float b, float a)
{
    SetRedProp(r);
    SetGreenProp(g);
    SetBlueProp(b);
    SetAlphaProp(a);
}

unsigned int EColor::GetAsPackedInt(EColorDataFormat format) const
{
    switch (format) {
    case ColorRefFormat:
        return GetAsColorRef();
    case Win32BitFormat:
        return GetAsWin32BitFormat();
    case OpenGLFormat:
        return GetAsOpenGLFormat();
    }
    return 0;
}

void EColor::SetFromPackedInt(unsigned int packed, EColorDataFormat format)
{
    switch (format) {
    case ColorRefFormat:
        SetFromColorRef(packed);
        break;
    case Win32BitFormat:
        SetFromWin32BitFormat(packed);
        break;
    case OpenGLFormat:
        SetFromOpenGLFormat(packed);
        break;
    }
}

namespace {

uint32_t low_byte(int32_t c)
{
    return static_cast<uint32_t>(c) & 0xFFu;
}

int byte_at(uint32_t packed, int shift)
{
    return static_cast<int>((packed >> shift) & 0xFFu);
}

} // namespace

uint32_t EColor::GetAsColorRef() const
{
    return low_byte(mRed) | (low_byte(mGreen) << 8) | (low_byte(mBlue) << 16);
}

void EColor::SetFromColorRef(uint32_t colorref)
{
    SetRed(byte_at(colorref, 0));
    SetGreen(byte_at(colorref, 8));
    SetBlue(byte_at(colorref, 16));
    SetAlpha(255);
}

unsigned int EColor::GetAsWin32BitFormat() const
{
    return (low_byte(mAlpha) << 24) | (low_byte(mRed) << 16) | (low_byte(mGreen) << 8) | low_byte(mBlue);
}

void EColor::SetFromWin32BitFormat(unsigned int packed)
{
    SetRed(byte_at(packed, 16));
    SetGreen(byte_at(packed, 8));
    SetBlue(byte_at(packed, 0));
    SetAlpha(byte_at(packed, 24));
}

unsigned int EColor::GetAsOpenGLFormat() const
{
    return (low_byte(mAlpha) << 24) | (low_byte(mBlue) << 16) | (low_byte(mGreen) << 8) | low_byte(mRed);
}

void EColor::SetFromOpenGLFormat(unsigned int packed)
{
    SetRed(byte_at(packed, 0));
    SetGreen(byte_at(packed, 8));
    SetBlue(byte_at(packed, 16));
    SetAlpha(byte_at(packed, 24));
}

int EColor::GetBWVal() const
{
    // Summed in this order: the truncation of values such as 91.9999993
    // depends on it and on the double precision.
    double grey = static_cast<double>(mBlue) * static_cast<double>(kBlueWeight);
    grey += static_cast<double>(mGreen) * static_cast<double>(kGreenWeight);
    grey += static_cast<double>(mRed) * static_cast<double>(kRedWeight);
    return static_cast<int>(grey);
}
