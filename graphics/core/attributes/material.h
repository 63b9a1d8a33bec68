/*
 * material.h - the material record a colour or material specification is
 * parsed into, and the parser of its numeric colour forms.
 *
 * A material holds a diffuse colour and the colours of four further
 * channels, the texts that set them, texture references and gloss, index
 * and opacity, with a channel mask of what it holds. Colours are kept in
 * the colour model of hue (degrees in [0, 360)), lightness and chroma while
 * a specification is parsed and inside colour-name definitions.
 *
 * The parser reads one colour value given by its numeric parts, "R=r G=g
 * B=b" or "H=h L=l S=s" (letters in any case, numbers read without the
 * locale); a zero-filled record is an empty material.
 */
#pragma once

#include <cstdint>

#include "runtime/object.h"

/* Channels of the material's flags word. */
constexpr uint32_t MATERIAL_DIFFUSE = 0x1;

struct tt_material {
    tt_object_header *textures[6];       // single texture slots, counted references, or null
    void *diffuse_textures;              // the diffuse texture list, or null
    float diffuse[3];                    // hue, lightness, chroma
    tt_counted_text diffuse_text;        // the value text that set the diffuse colour
    float channel_colors[4][3];          // specular, mirror, transmission, emission
    tt_counted_text channel_texts[4];
    uint32_t channel_words[4];
    uint32_t general_words;
    float gloss;
    float index;
    float opacity;
    uint32_t flags;                      // channels held
};

/* Parses `text` (`length` characters) into `material`, which the caller
 * zero-fills. Answers -1 on success, 0 on failure (the material is then
 * empty again). */
int32_t parse_material_spec(const char *text, int32_t length, tt_material *material);

/* Releases what a material holds (texts, texture references) and empties
 * it. */
void release_material(tt_material *material);
