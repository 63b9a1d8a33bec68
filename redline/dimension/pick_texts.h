/*
 * pick_texts.h - the stored text forms of the Dimension tool's picks: the
 * kind and reported point of a pick with its own fields, written with six
 * decimals and read back in the C locale whatever the process locale, and
 * the face form, which names a shell by its first three points and its
 * owner's path and so has to be found again in the scene when read.
 *
 * A face form's paths name the model they were stored under by its number
 * in the include library ("/include library/model_N/..."); reading moves
 * them onto the document's current model segment. Only paths that then lie
 * below that model segment are looked up, and a lookup never creates a
 * segment: a stored record cannot make the reader build scene segments.
 */
#pragma once

#include <string>

#include "graphics/manager/EString.h"
#include "platform/base/export.h"
#include "tolvar.h"

class ITolvarManager;

/* The fields of a pick's text form. Kinds: 0 nothing, 1 point, 2 edge,
 * 3 hole, 4 face. Every field starts at 0, except a hole's value factor,
 * which starts at 1. */
struct EPickRecord {
    int kind = 0;
    float point[3] = {0, 0, 0};
    /* Point: the vertex. */
    float vertex[3] = {0, 0, 0};
    /* Edge: its two ends. */
    float endA[3] = {0, 0, 0};
    float endB[3] = {0, 0, 0};
    /* Hole: centre and rim point (the two ends of the axis line for a hole
     * from markers), diameter, value factor, unit axis. */
    float centre[3] = {0, 0, 0};
    float rim[3] = {0, 0, 0};
    float diameter = 0;
    float valueFactor = 1;
    float axis[3] = {0, 0, 0};
};

/* The text form of kinds 0 to 3 ("%d" then the fields with "%f"); any
 * other kind writes as kind 0. */
REDLINE_EXPORT EString WritePickText(EPickRecord const &record);

/* Reads the kind at the start of text (0 when none) and, for kinds 1 to 3,
 * the fields in their written order; fields missing from the text keep
 * their initial values. A value factor read as 0 is taken as 1. Kinds other
 * than 1 to 4 read as kind 0. Face texts (kind 4) read only the kind and
 * the point here; ReadFaceText reads the rest. */
REDLINE_EXPORT EPickRecord ReadPickText(char const *text);

/* The four "#"-separated parts of a face form, empty parts skipped as a
 * string tokenizer does. Missing parts are empty. */
struct EFaceText {
    std::string head;      // kind and reported point
    std::string points;    // the shell's first three points
    std::string ownerPath; // the shell owner's full path
    std::string modelPath; // the model segment's full path
};
REDLINE_EXPORT EFaceText SplitFaceText(char const *text);

/* The face form's kind and point part and the shell form of the shell
 * (owner path, first three points); a shell of key -1 writes nine zeros and
 * "bad face". modelPath is the full path of the model segment. */
REDLINE_EXPORT EString WriteFaceText(float const point[3], ITolvarManager *manager, TC_Key shell, EString const &modelPath);

/* Moves a stored path onto the document's model: when path begins with
 * "/include library/model_" followed by a number N, the prefix
 * "/include library/model_N" is replaced by modelPath. Other paths stay as
 * they are. */
REDLINE_EXPORT std::string RebasePickPath(std::string const &path, std::string const &modelPath);

/* True when path is modelPath or lies below it (case-insensitive, as the
 * scene's names are). */
REDLINE_EXPORT bool PathBelowModel(std::string const &path, std::string const &modelPath);

/* The shell of a face form: the nine coordinates of points and the owner
 * path. -1 when the path is "bad face", lies outside modelPath or names no
 * segment, or no shell of the owner, of its "temp highlight" subsegment or
 * of its parent starts with those three points (each coordinate within
 * 0.001). Creates no segment. */
REDLINE_EXPORT TC_Key ShellFromText(ITolvarManager *manager, char const *points, std::string const &ownerPath,
                     std::string const &modelPath);

/* The first shell of segment (a path) whose first three points each lie
 * within 0.001 of p in every coordinate; -1 when there is none or the
 * segment does not exist. Creates no segment. */
REDLINE_EXPORT TC_Key FindShellByPoints(ITolvarManager *manager, char const *segment, float const p[9]);

/* Reads a whole face form with the document's model key: the record's kind
 * (4) and point, the model segment's key and the shell's key (-1 when the
 * shell cannot be found again). */
struct EFaceRecord {
    EPickRecord pick;
    TC_Key shell = -1;
    TC_Key model = -1;
};
REDLINE_EXPORT EFaceRecord ReadFaceText(ITolvarManager *manager, char const *text, TC_Key modelKey);
