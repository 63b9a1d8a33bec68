/*
 * image_items.h - image items of the scene: the format text of
 * TC_Insert_Image (format word, name, size, flags and a parenthesised
 * list of texture options), the builder that links an image and defines
 * its texture, and the text the show entries write back.
 *
 * Format texts come from callers and documents: the reader takes the
 * texture options out by bracket counting within the text, copies what it
 * keeps, and leaves every other check to the option parser.
 */
#pragma once

#include <cstdint>

#include "runtime/object.h"

struct tt_image;

/* The options a format text gives. */
struct tt_image_options {
    tt_counted_text name;     // pool copy, or empty
    uint8_t format;           // IMAGE_ format code; 0: none given
    int8_t data;              // -1 until given, 1 "data", 0 "no data"
    int8_t local;             // 1 "local"
    int8_t texture;           // -1 until given, 1 "texture", 0 "no texture"
    float size_values[2];
    uint8_t size_units[2];    // IMAGE_SIZE_ codes; 0 not given
};

/* One insertion. */
struct tt_image_args {
    float position[3];
    int32_t width;
    int32_t height;
    const void *pixels;
    int32_t mode;                   // IMAGE_CREATE_COPY
    tt_object_header *last_made;
    int32_t made;
    tt_image_options options;
    tt_counted_text texture_options;  // what "texture options=(...)" held, or empty
    tt_counted_text remaining;        // the text without the texture options
    bool split;                       // true when texture options were taken out
};

/* Takes "texture options=( ... )" out of `text` (the first occurrence,
 * letters compared without case, brackets counted): the inside goes to
 * the args' texture options, the rest, with the comma left over cleaned
 * to a blank, to the remaining text. When the words, the "(" or the
 * matching ")" are missing nothing is taken and `split` stays false. A
 * null text clears both. */
void split_texture_options(tt_image_args *args, const char *text);

/* Reads a format text (after taking out texture options of its own) into
 * `options`, which it sets to their defaults first: the format code, or 0
 * when the text gives none or does not parse (the parser's message is
 * left in the thread's format buffer). The caller frees options->name. */
int32_t parse_image_format(tt_image_options *options, const char *text);

/* Frees the texts of the args (texture options, remaining text, name). */
void free_image_insert_texts(tt_image_args *args);

/* Builds the image of the args and links it into `target` (a segment or
 * an open-stack entry); with a name and the texture flag not 0 defines
 * the image as a texture on the root segment, or with "local" on the
 * target's segment. */
void build_image_item(tt_image_args *args, tt_object_header *target);

/* Writes the format text of an image (the format word "mapped 8",
 * "mapped 16", "rgb" or "rgba" for those source formats, ",name=",
 * ",size=") into `out` through copy_result_string. */
void format_image_text(const tt_image *image, char *out);
