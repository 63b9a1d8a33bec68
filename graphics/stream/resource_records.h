/*
 * resource_records.h - the named resources of a segment: 't' Texture (a
 * texture name bound to an image name with its sampling options), 'j'
 * Glyph Definition (a marker glyph as raw bytes) and 'J' Line_Style (a
 * line style as text). All three are exported with accessors for the
 * scene binding.
 */
#pragma once

#include "graphics/stream/field_script.h"
#include "platform/base/export.h"

/* Texture flags. */
enum TK_Texture_Flags {
    TKO_Texture_Param_Source = 0x00001,
    TKO_Texture_Tiling = 0x00002,
    TKO_Texture_Interpolation = 0x00004,
    TKO_Texture_Decimation = 0x00008,
    TKO_Texture_Red_Mapping = 0x00010,
    TKO_Texture_Green_Mapping = 0x00020,
    TKO_Texture_Blue_Mapping = 0x00040,
    TKO_Texture_Alpha_Mapping = 0x00080,
    TKO_Texture_Param_Function = 0x00100,
    TKO_Texture_Layout = 0x00200,
    TKO_Texture_Transform = 0x00400,
    TKO_Texture_Value_Scale = 0x00800,
    TKO_Texture_Caching = 0x01000,
    TKO_Texture_DownSample = 0x02000,
    TKO_Texture_No_DownSample = 0x04000,
    TKO_Texture_Extended = 0x08000,
    TKO_Texture_Decal = 0x10000,
    TKO_Texture_Modulate = 0x20000,
    TKO_Texture_Param_Offset = 0x40000
};

/* 't' Texture. */
class TOLVAR_EXPORT TK_Texture : public TK_Field_Script_Handler {
public:
    enum { Max_Transform = 255 };

    TK_Texture() : TK_Field_Script_Handler('t') {}
    ~TK_Texture() override;
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    /* Lengths 0 (name and image buffers kept), transform freed, every
     * option 0. */
    void Reset() override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    /* Copies the name (null empties it) / sizes it to length characters. */
    void SetName(char const *name) { set_name(name); }
    void SetName(int length) { set_name(length); }
    char const *GetName() const { return m_name; }
    void SetImage(char const *image) { set_image(image); }
    void SetImage(int length) { set_image(length); }
    char const *GetImage() const { return m_image; }
    void SetTransform(char const *transform) { set_transform(transform); }
    void SetTransform(int length) { set_transform(length); }
    char const *GetTransform() const { return m_transform; }

    /* Stores the flags, adding TKO_Texture_Extended when they do not fit
     * 16 bits. */
    void SetFlags(int flags);
    int GetFlags() const { return static_cast<int>(m_flags); }

    /* The parameter bytes: the setters store the byte only (the caller
     * sets the matching flag); the getters sign-extend it. */
    void SetParameterSource(int v) { m_param_source = static_cast<char>(v); }
    int GetParameterSource() const { return m_param_source; }
    void SetInterpolation(int v) { m_interpolation = static_cast<char>(v); }
    int GetInterpolation() const { return m_interpolation; }
    void SetDecimation(int v) { m_decimation = static_cast<char>(v); }
    int GetDecimation() const { return m_decimation; }
    void SetRedMapping(int v) { m_red_mapping = static_cast<char>(v); }
    int GetRedMapping() const { return m_red_mapping; }
    void SetGreenMapping(int v) { m_green_mapping = static_cast<char>(v); }
    int GetGreenMapping() const { return m_green_mapping; }
    void SetBlueMapping(int v) { m_blue_mapping = static_cast<char>(v); }
    int GetBlueMapping() const { return m_blue_mapping; }
    void SetAlphaMapping(int v) { m_alpha_mapping = static_cast<char>(v); }
    int GetAlphaMapping() const { return m_alpha_mapping; }
    void SetParameterFunction(int v) { m_param_function = static_cast<char>(v); }
    int GetParameterFunction() const { return m_param_function; }
    void SetLayout(int v) { m_layout = static_cast<char>(v); }
    int GetLayout() const { return m_layout; }
    void SetTiling(int v) { m_tiling = static_cast<char>(v); }
    int GetTiling() const { return m_tiling; }
    void SetApplicationMode(int v) { m_apply_mode = static_cast<char>(v); }
    int GetApplicationMode() const { return m_apply_mode; }
    void SetParameterOffset(int v) { m_param_offset = static_cast<char>(v); }
    int GetParameterOffset() const { return m_param_offset; }
    void SetValueScale(float v1, float v2)
    {
        m_value_scale[0] = v1;
        m_value_scale[1] = v2;
    }
    float const *GetValueScale() const { return m_value_scale; }

protected:
    void set_name(char const *name);
    void set_name(int length);
    void set_image(char const *image);
    void set_image(int length);
    void set_transform(char const *transform);
    void set_transform(int length);

    int m_name_length = 0;
    int m_name_capacity = 0;
    char *m_name = nullptr;
    int m_image_length = 0;
    int m_image_capacity = 0;
    char *m_image = nullptr;
    int m_transform_length = 0;
    int m_transform_capacity = 0;
    char *m_transform = nullptr;
    unsigned int m_flags = 0;
    char m_param_source = 0;
    char m_interpolation = 0;
    char m_decimation = 0;
    char m_red_mapping = 0;
    char m_green_mapping = 0;
    char m_blue_mapping = 0;
    char m_alpha_mapping = 0;
    char m_param_function = 0;
    char m_layout = 0;
    char m_tiling = 0;
    float m_value_scale[2] = {0, 0};
    char m_apply_mode = 0;
    char m_param_offset = 0;
    unsigned char m_escape = 0; // the length byte being read
};

/* The shared shape of glyphs and line styles: a name of up to 255
 * characters and a definition of up to 65535 bytes. Left out of streams
 * for target versions below 1160. */
class TOLVAR_EXPORT TK_Named_Definition : public TK_Field_Script_Handler {
public:
    enum { Max_Name = 255, Max_Definition = 65535 };

    ~TK_Named_Definition() override;
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;

    /* Copies the name (null empties it) / sizes it to length characters. */
    void SetName(char const *name);
    void SetName(int length);
    char const *GetName() const { return m_name; }

protected:
    explicit TK_Named_Definition(unsigned char opcode) : TK_Field_Script_Handler(opcode) {}
    /* Sizes the definition for size bytes (size + 1 allocated, zeroed). */
    bool size_definition(int size);

    int m_name_length = 0;
    int m_name_capacity = 0;
    char *m_name = nullptr;
    int m_size = 0;
    int m_definition_capacity = 0;
    char *m_definition = nullptr;
};

/* 'j' Glyph Definition: the definition is raw bytes, not terminated. */
class TOLVAR_EXPORT TK_Glyph_Definition : public TK_Named_Definition {
public:
    TK_Glyph_Definition() : TK_Named_Definition('j') {}
    /* Lengths 0, definition freed. */
    void Reset() override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    /* Allocates size + 1 bytes and copies size bytes when bytes is given. */
    void SetDefinition(int size, char const *bytes = nullptr);
    char const *GetDefinition() const { return m_definition; }
    int GetDefinitionSize() const { return m_size; }
};

/* 'J' Line_Style: the definition is a terminated text. */
class TOLVAR_EXPORT TK_Line_Style : public TK_Named_Definition {
public:
    TK_Line_Style() : TK_Named_Definition('J') {}
    /* Lengths 0, buffers kept. */
    void Reset() override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    /* Copies the definition (null empties it) / sizes it to length. */
    void SetDefinition(char const *definition);
    void SetDefinition(int length);
    char const *GetDefinition() const { return m_definition; }
    int GetDefinitionLength() const { return m_size; }
};
