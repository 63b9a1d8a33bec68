/*
 * text_font_folding.h - folding a text font attribute (type 26) into the
 * text part of a net rendition: the step of the attribute fold for that
 * type.
 *
 * Only the options the attribute sets are compared and copied; a fold
 * that changes nothing allocates nothing and answers the rendition it was
 * given. Runs on the thread that updates the display.
 */
#pragma once

struct tt_net_rendition;
struct tt_object_header;

/* Folds the text font attribute `attribute` (a tt_text_font) into the
 * rendition's text part. When every option the attribute sets already
 * holds in the text part, answers `rendition` unchanged. Otherwise answers
 * the rendition to use (modify_text_rendition's answer: `rendition` itself
 * or a new root of count 1 the caller then owns) whose text part has every
 * set option copied: sizes with their units, transforms, width scale, line
 * spacing, slant, extra space, greeking, the nine on-off options, the
 * renderer and preference choices given (a preference of "default"
 * becomes the display's text preference, outline or bitmap) with their
 * cutoffs, and the rotation: a fixed angle, or the angle of the text part's
 * path with the follow flag set. When the attribute names fonts it
 * becomes the text part's counted text font attribute (the one held before
 * is released). The font the text part had selected is forgotten (both
 * cached font words cleared, the name index and fallback flag reset), so
 * the next text selects again. An attribute of another type changes
 * nothing. */
tt_net_rendition *rendition_apply_text_font(tt_net_rendition *rendition, const tt_object_header *attribute);
