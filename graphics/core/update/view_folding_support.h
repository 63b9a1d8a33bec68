/*
 * view_folding_support.h - what the view folds (view_folding.cpp) and the
 * rendering options fold (rendering_option_folding.cpp) share: the near
 * limit a camera gives, the cut-geometry tolerance in world units, making
 * the text part anew, and loading the transform from a modelling matrix.
 * Internal to those two files.
 */
#pragma once

struct tt_net_rendition;
struct tt_camera;
struct tt_matrix;

/* The near limit a camera gives the transform part: its own or the
 * system's value, the magnitude of a negative one, 0.01 for 0. */
float near_limit_of_camera(const tt_camera *camera);

/* A cut-geometry tolerance given as a percentage (stored as set as a
 * fraction) in world units: times the larger of the camera's field width
 * and height; without a camera the fraction itself. */
float cut_tolerance_in_world(const tt_camera *camera, float tolerance_as_set);

/* Makes the text part writable and new (the display's next serial), with
 * its cached font words and cached line part dropped, so that everything
 * derived from its sizes is derived again. Answers the rendition to use. */
tt_net_rendition *renew_text_part(tt_net_rendition *rendition);

/* With a writable transform part: loads modelling x the camera's matrix
 * (the modelling matrix alone without a camera) as the complete matrix and
 * marks the built matrices stale. Answers the rendition. */
tt_net_rendition *reload_transform(tt_net_rendition *rendition, const tt_matrix *modelling);
