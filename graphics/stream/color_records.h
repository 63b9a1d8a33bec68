/*
 * color_records.h - the colour attribute records: a material of up to
 * nine channels (0x22 Color), one RGB colour ('~' Color_RGB), three floats
 * in a colour space (0x0B Color_By_Value), a colour-map index (0x08
 * Color_By_Index, 0x09 Color_By_Index_16, 0x0A Color_By_FIndex) and the
 * colour map itself (0x0C Color_Map).
 *
 * Every colour record but the map opens with a target mask of 1 to 3
 * bytes that says which geometry and window parts the colour applies to.
 * Colour components travel as one byte each (float x 255.999 truncated
 * out, byte / 255 in).
 */
#pragma once

#include "graphics/stream/opcode_handler.h"
#include "platform/base/export.h"

/* Target mask bits of the colour records (the scene binding's reading). */
enum TK_Color_Target {
    TKO_Geo_Face = 0x0001,
    TKO_Geo_Edge = 0x0002,
    TKO_Geo_Line = 0x0004,
    TKO_Geo_Marker = 0x0008,
    TKO_Geo_Text = 0x0010,
    TKO_Geo_Window = 0x0020,
    TKO_Geo_Extended = 0x0080,       // a second mask byte follows
    TKO_Geo_Ambient = 0x0100,
    TKO_Geo_Lighting = 0x0200,
    TKO_Geo_Face_Contrast = 0x0400,
    TKO_Geo_Window_Contrast = 0x0800,
    TKO_Geo_Front = 0x1000,
    TKO_Geo_Back = 0x2000,
    TKO_Geo_Vertex = 0x4000,
    TKO_Geo_Extended2 = 0x8000,      // a third mask byte follows
    TKO_Geo_Edge_Contrast = 0x10000,
    TKO_Geo_Line_Contrast = 0x20000,
    TKO_Geo_Marker_Contrast = 0x40000,
    TKO_Geo_Vertex_Contrast = 0x80000,
    TKO_Geo_Cut_Edge = 0x100000,
    TKO_Geo_Cut_Face = 0x400000,
    TKO_Geo_Geom_Colors = 0x701F     // face, edges, lines, markers, text, front, back, vertices
};

/* Channel bits of TK_Color. */
enum TK_Color_Channel {
    TKO_Channel_Diffuse = 0x01,
    TKO_Channel_Specular = 0x02,
    TKO_Channel_Mirror = 0x04,
    TKO_Channel_Transmission = 0x08,
    TKO_Channel_Emission = 0x10,
    TKO_Channel_Gloss = 0x20,
    TKO_Channel_Index = 0x40,
    TKO_Channel_Extended = 0x80,     // a second channel byte follows
    TKO_Channel_Environment = 0x100,
    TKO_Channel_Bump = 0x200
};

/* 0x22 Color: a material. Channels with a colour carry three colour
 * bytes, or a texture name instead; environment and bump carry only a
 * name. Only the diffuse name may exceed 255 characters. */
class TOLVAR_EXPORT TK_Color : public BBaseOpcodeHandler {
public:
    /* The seven channel entries, in record order. */
    enum Channel { Diffuse, Specular, Mirror, Transmission, Emission, Environment, Bump,
                   Channel_Count };

    TK_Color() : BBaseOpcodeHandler(0x22) {}
    ~TK_Color() override;
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    /* Mask and channels 0, every name freed. */
    void Reset() override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    void SetGeometry(int mask) { m_mask = mask; }
    int GetGeometry() const { return m_mask; }
    void SetChannels(int channels) { m_channels = channels; }
    int GetChannels() const { return m_channels; }
    /* Sets a channel's colour (components 0 to 1) and its channel bit. */
    void SetChannelRGB(Channel channel, float r, float g, float b);
    float const *GetChannelRGB(Channel channel) const { return m_channel[channel].rgb; }
    /* A text replaces the channel's name with a copy and sets the channel
     * bit; null frees the name and clears the bit. */
    void SetChannelName(Channel channel, char const *name);
    /* The name, or null when the channel has none. */
    char const *GetChannelName(Channel channel) const { return m_channel[channel].name; }
    void SetGloss(float gloss) { m_gloss = gloss; m_channels |= TKO_Channel_Gloss; }
    float GetGloss() const { return m_gloss; }
    void SetIndex(float index) { m_index = index; m_channels |= TKO_Channel_Index; }
    float GetIndex() const { return m_index; }

    /* The channel bit of a channel entry. */
    static int channel_bit(Channel channel);

protected:
    struct Entry {
        float rgb[3] = {0, 0, 0};
        char *name = nullptr;
        int capacity = 0;
    };
    /* Sets the name of an entry; bit is a channel bit or 0 for none. */
    void set_channel_name(Entry &entry, char const *name, int bit);
    TK_Status read_entry(BStreamFileToolkit &tk, Channel channel);
    TK_Status write_entry(BStreamFileToolkit &tk, Channel channel);

    int m_mask = 0;
    int m_channels = 0;
    Entry m_channel[Channel_Count];
    float m_gloss = 0;
    float m_index = 0;
    int m_substage = 0;
    int m_length = 0;
};

/* '~' Color_RGB: one colour. */
class TOLVAR_EXPORT TK_Color_RGB : public BBaseOpcodeHandler {
public:
    TK_Color_RGB() : BBaseOpcodeHandler('~') {}
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    void SetGeometry(int mask) { m_mask = mask; }
    int GetGeometry() const { return m_mask; }
    void SetRGB(float r, float g, float b) { m_rgb[0] = r; m_rgb[1] = g; m_rgb[2] = b; }
    float const *GetRGB() const { return m_rgb; }

protected:
    int m_mask = 0;
    float m_rgb[3] = {0, 0, 0};
};

/* 0x0B Color_By_Value: three floats in a colour space (0 rgb, 1 hls,
 * 2 hic, 3 hsv). */
class TOLVAR_EXPORT TK_Color_By_Value : public BBaseOpcodeHandler {
public:
    TK_Color_By_Value() : BBaseOpcodeHandler(0x0B) {}
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    void SetGeometry(int mask) { m_mask = mask; }
    int GetGeometry() const { return m_mask; }
    void SetSpace(int space) { m_space = static_cast<unsigned char>(space); }
    int GetSpace() const { return m_space; }
    void SetValue(float a, float b, float c) { m_value[0] = a; m_value[1] = b; m_value[2] = c; }
    float const *GetValue() const { return m_value; }

protected:
    int m_mask = 0;
    float m_value[3] = {0, 0, 0};
    unsigned char m_space = 0;
};

/* 0x08 Color_By_Index (one byte) and 0x09 Color_By_Index_16 (16 bits). */
class TOLVAR_EXPORT TK_Color_By_Index : public BBaseOpcodeHandler {
public:
    explicit TK_Color_By_Index(unsigned char opcode) : BBaseOpcodeHandler(opcode) {}
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    void SetGeometry(int mask) { m_mask = mask; }
    int GetGeometry() const { return m_mask; }
    void SetIndex(int index) { m_index = index; }
    int GetIndex() const { return m_index; }

protected:
    int m_mask = 0;
    int m_index = -1;
};

/* 0x0A Color_By_FIndex: a fractional colour-map index. */
class TOLVAR_EXPORT TK_Color_By_FIndex : public BBaseOpcodeHandler {
public:
    TK_Color_By_FIndex() : BBaseOpcodeHandler(0x0A) {}
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    void SetGeometry(int mask) { m_mask = mask; }
    int GetGeometry() const { return m_mask; }
    void SetIndex(float index) { m_index = index; }
    float GetIndex() const { return m_index; }

protected:
    int m_mask = 0;
    float m_index = -1.0f;
};

/* 0x0C Color_Map: up to 256 RGB entries (format 0) or one text of up to
 * 65536 characters (format 1, target versions 1345 and later). */
class TOLVAR_EXPORT TK_Color_Map : public BBaseOpcodeHandler {
public:
    enum { Max_Values = 256, Max_String = 65536 };
    enum Format { Values = 0, String = 1 };

    TK_Color_Map() : BBaseOpcodeHandler(0x0C) {}
    ~TK_Color_Map() override;
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    /* Frees the string, format 0; the length is kept. */
    void Reset() override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    /* An RGB map of length entries (components 0 to 1, format 0). The
     * handler keeps Max_Values entries; a longer length is kept so that
     * Write refuses the map rather than cutting it. */
    void SetValues(int length, float const *rgb);
    float const *GetValues() const { return m_values; }
    /* A string map: copies text (format 1). */
    void SetString(char const *text);
    char const *GetString() const { return m_string; }
    int GetLength() const { return m_length; }
    int GetFormat() const { return m_format; }

protected:
    int m_length = 0;
    float m_values[Max_Values * 3] = {};
    char *m_string = nullptr;
    int m_capacity = 0;
    unsigned char m_format = Values;
};
