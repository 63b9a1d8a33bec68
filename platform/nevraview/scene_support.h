/*
 * scene_support.h - what the scene objects' files share (internal to
 * platform/nevraview): the calling thread's manager, reading the user
 * options and numbers of the documented layout, finding subsegments by
 * name, and the segments' modelling matrices.
 */
#pragma once

#include <string>
#include <vector>

#include "graphics/manager/EDbEnSegment.h"
#include "graphics/manager/EGeoMatrix.h"
#include "graphics/manager/EGeoPoint.h"
#include "graphics/manager/EString.h"
#include "graphics/manager/ITolvarManager.h"

namespace nevraview {

/* The calling thread's graphics manager, or null. */
ITolvarManager *scene_manager();

/* The user option `name` of segment (not inherited); false when unset. */
bool scene_option(EDbEnSegment const &segment, char const *name, EString &value);

/* Up to `count` numbers of a blank-separated text (the "C" locale);
 * answers how many were read. */
int scene_numbers(EString const &text, float *out, int count);

/* A user option of three numbers as a point; false unless all three. */
bool scene_point_option(EDbEnSegment const &segment, char const *name, EGeoPoint &point);

/* Whether an option text says on ("1", "on", "true", "yes", any case,
 * quotes and blanks around it ignored). */
bool scene_flag(EString const &text);

/* Whether an option text says off ("off", "0", "false", "no", any case,
 * quotes and blanks around it ignored). */
bool scene_off(EString const &text);

/* text without the quotes (", ' or `) around it, inner doubled quotes
 * made single; text itself when it is not quoted. */
std::string scene_unquoted(std::string const &text);

/* The segment's own name (the last part of its path, lower case). */
EString scene_name(EDbEnSegment const &segment);

/* Whether text contains part, ignoring case (ASCII). */
bool scene_contains(EString const &text, char const *part);

/* The direct subsegments of segment, in order. */
std::vector<EDbEnSegment> scene_children(EDbEnSegment const &segment);

/* The first direct subsegment whose name contains part (any case), or an
 * invalid segment. */
EDbEnSegment scene_child(EDbEnSegment const &segment, char const *part);

/* The segment's own modelling matrix (identity when it has none). */
EGeoMatrix scene_matrix(EDbEnSegment const &segment);

/* The net modelling matrix of the segment: the matrices of its owners and
 * its own, from the top down. */
EGeoMatrix scene_net_matrix(EDbEnSegment const &segment);

/* The keys of the items of the given types directly in segment. */
std::vector<TC_Key> scene_items(EDbEnSegment const &segment, char const *types);

/* Whether any item of the given types lies in segment or below it. */
bool scene_holds(EDbEnSegment const &segment, char const *types);

} // namespace nevraview
