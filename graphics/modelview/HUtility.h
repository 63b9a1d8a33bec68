/*
 * HUtility.h - the static routines of the model/view layer and the records
 * they share.
 *
 * HUtility has no instances and no state: its routines work on the graphics
 * core's currently open segment (unless a key or name is passed), through
 * the core's entry points on the calling thread, and close every segment
 * they open and end every search they begin before returning. The families:
 *   HUtilityVectors.cpp     vectors, cameras, quaternions, smooth transitions
 *   HUtilityGeometry.cpp    rectangles, boxes, circles, arrows, shell reading
 *                           and merging of two shells, normals
 *   HUtilityAttributes.cpp  the attribute stack, option queries, HUserOptions
 *   HUtilitySegments.cpp    segments, keys, paths, URI text
 *   HUtilityShellMerge.cpp  gathering a segment's shells into one, regions
 *                           and levels of detail
 * The animated routines read their time from platform::animation_seconds(),
 * which tests replace with a fake clock.
 */
#pragma once

#include <string>

#include "graphics/modelview/HPoint.h"
#include "graphics/modelview/HCamera.h"
#include "tolvar.h"

class HBaseView;
struct vlist_s;
struct tt_segment_info;

/* One element of the list ShowContentsWithPath fills: a heap array of keys
 * (the path from the start segment down, then the entity; or the entity
 * alone) and its count. The list's owner frees the array and the entry. */
struct ContentsPathEntry {
    TC_Key *path;
    int count;
};

/* A shell as the merging routines gather it: points and one normal per
 * point (three floats each), and the core's face list (a count n and n point
 * indices; a negative count -n introduces a hole of n indices belonging to
 * the face before it). The two capacities are what the arrays were
 * allocated for (points, face-list entries); every copy into the record is
 * bounded by them. */
struct HShell {
    int32_t point_count = 0;
    float *points = nullptr;
    float *normals = nullptr;
    int32_t face_list_length = 0;
    int32_t *face_list = nullptr;
    int32_t point_capacity = 0;
    int32_t face_list_capacity = 0;
};

/* User options of a segment of any length, read into a heap text the holder
 * owns (null while empty). Each read replaces the previous text. */
class TOLVAR_EXPORT HUserOptions {
public:
    char *m_data = nullptr;
    int m_length = 0;

    HUserOptions();
    HUserOptions(HUserOptions const &other);
    HUserOptions &operator=(HUserOptions const &other);
    ~HUserOptions();

    /* The open segment's whole user-option text; true when it has one. */
    bool ShowUserOptions();
    /* The value of one user option of the open segment. */
    bool ShowOneUserOption(const char *name);
    /* The value of one user option as the open segment inherits it. */
    bool ShowOneNetUserOption(const char *name);
    /* Frees the text; the length becomes 0. */
    void Clear();
};

class TOLVAR_EXPORT HUtility {
public:
    HUtility() = delete;

    /* ---- vectors, cameras and quaternions ---- */

    /* Swaps coordinates so that a holds the three minima and b the maxima. */
    static void Order(HPoint *a, HPoint *b);
    /* Seconds on the animation clock. */
    static float GetTime();
    /* True when every coordinate differs by less than 0.0001. */
    static bool PointsEqual(HPoint *a, HPoint *b);
    /* Clamps x, y and z to -1 .. 1. */
    static void ClampPointToWindow(HPoint *point);
    /* Divides v by its length; v must not be the zero vector. */
    static void NormalizeDoublePrecisionVector(double *v);
    static double ComputeDoublePrecisionVectorLength(double *v);
    /* out = a x b; out may not be a or b. */
    static void ComputeDoublePrecisionCrossProduct(double *a, double *b, double *out);
    static double ComputeDoublePrecisionDotProduct(double *a, double *b);
    /* The unit viewing direction (position - target) of the segment's net
     * camera, and the unit vector in the view plane perpendicular to the
     * horizontal, from out1 x normalize(direction x up). */
    static void GetViewplaneVectors(TC_Key segment, double *out1, double *out2);
    /* a = row 0, b = row 1, c = row 3 of the matrix (the second argument is
     * not used). */
    static void GetCameraFromMatrix(float *matrix, HPoint *ignored, HPoint *a, HPoint *b, HPoint *c);
    /* The matrix whose rows are the camera's axes (x = up x view, y = view x
     * x, the unit view direction) with `translation` as row 3. */
    static void GetMatrixFromCamera(HPoint target, HPoint position, HPoint up, HPoint translation,
                                    float *matrix);
    /* Positions, targets and up vectors equal by HPoint::Equal, fields
     * exactly equal, projection texts equal. */
    static bool CamerasEqual(HCamera const &a, HCamera const &b);
    /* The share of the way covered at time t (0 .. 1) by a motion that
     * accelerates for the share a of the time, runs at constant speed for b
     * and decelerates for c; never above 1. */
    static float EaseInEaseOut(float t, float a, float b, float c);
    /* Animates the view's camera from the start camera to the end camera in
     * the view's smooth-transition time, updating the view every step, and
     * ends with one Update(). The end field is widened to the window's
     * aspect. */
    static void SmoothTransition(HPoint const &start_position, HPoint const &start_target,
                                 HPoint const &start_up, float start_width, float start_height,
                                 HPoint const &end_position, HPoint const &end_target, HPoint const &end_up,
                                 float end_width, float end_height, HBaseView *view);
    static void SmoothTransition(HCamera const &from, HCamera const &to, HBaseView *view);
    /* The rotation taking direction `from` to direction `to`; the identity
     * for parallel directions. */
    static void ComputeVectorToVectorRotationMatrix(float *matrix, HPoint from, HPoint to);
    /* The rotation matrix of quaternion (x, y, z, w), normalised. */
    static void QuaternionToMatrix(float *quaternion, float *matrix);
    /* The unit quaternion of a rotation matrix. */
    static void MatrixToQuaternion(float *matrix, float *quaternion);
    /* Spherical interpolation from q1 (t = 0) to q2 (t = 1). */
    static void TransitionQuaternion(float *q1, float *q2, float t, float *out);
    /* Turns segment `from`'s modelling matrix towards `to`'s in `steps`
     * steps of a twentieth each, updating the view after each. */
    static void SmoothQuaternionTransition(HBaseView *view, char *from_segment, char *to_segment, int steps);
    /* Rotates the open segment's modelling matrix to point along
     * start - end, and moves it to start when `translate`. */
    static void RotateToVector(HPoint start, HPoint end, bool translate);
    /* 0, 1 or 2: the axis nearest the scene's net camera up vector (2 when z
     * is at least as large as x and y). */
    static int CalculateMajorAxis(HBaseView *view);
    /* Moves the view's camera target along the line of sight to the depth
     * of what the view shows at its centre: the first hit of an area
     * selection below "./scene/overwrite" of the view segment, within
     * (-0.3, 0.3, -0.3, 0.3) of the window and, when that finds nothing, the
     * whole window. The camera's position and up vector stay, and so does
     * its angle of view (the core scales the field with the distance to
     * the target), so the picture does not change; with nothing to select,
     * or a point the camera cannot see, nothing changes. The camera is the
     * view's own, that of its scene segment. */
    static void ReadjustTarget(HBaseView *view);
    /* Converts a point from "local pixels" to "local window" of the view's
     * view segment, into out (in place when out is null). */
    static void ConvertLocalPixelsToLocalWindow(HBaseView *view, HPoint *in, HPoint *out = nullptr);
    /* The normal at p on the edge p1-p2, interpolated from na at p1 to nb at
     * p2 and normalised. */
    static void InterpolateNormalAlongEdge(HPoint &p1, HPoint &na, HPoint &p2, HPoint &nb, HPoint &p,
                                           HPoint &out);

    /* ---- geometry builders and shell routines ---- */

    /* A rectangle in the plane z: a shell (face 4, 0, 1, 2, 3) in the named
     * segment when filled, otherwise a closed polyline of five points in the
     * open segment. Answers the new key. */
    static TC_Key InsertRectangle(const char *segment, float x0, float y0, float x1, float y1, float z,
                                  bool filled);
    /* The eight corners of the box with corners a and b. */
    static void GenerateCuboidPoints(HPoint *a, HPoint *b, HPoint *out);
    /* A closed box shell of six quadrilaterals in the open segment. */
    static TC_Key InsertBox(HPoint *a, HPoint *b);
    /* A circle of `radius` about `centre` in the plane of axis code 0 (XY),
     * 1 (XZ) or 2 (YZ), in viewpoint coordinates when `viewpoint`; false,
     * and nothing inserted, for any other code. */
    static bool CreateAxisCircle(HPoint &centre, float radius, int axis, bool viewpoint = false);
    /* A straight arrow along y: head shell and shaft shell in the subsegment
     * "inner", and an optional label above the tip. */
    static void InsertArrow(float head_length, float shaft_length, float head_radius, float shaft_radius,
                            const char *label, const char *head_colour, const char *shaft_colour,
                            int sides = 6, float head_narrowing = 0.0f, bool flip = false);
    /* A bent arrow: a tube of `rings` rings swept about the z axis and a tip
     * in the subsegment "tip". */
    static void InsertRotatedArrow(float ignored, float tip_length, float tube_radius, float tip_radius,
                                   float centre_x, int rings, float angle_step, const char *tube_colour,
                                   const char *tip_colour, int sides = 6, float ignored2 = 0.0f,
                                   bool ignored3 = false);
    /* A line from every point of the shell along its net normal. */
    static void ShowNormals(TC_Key shell, float length);
    /* The normalised average of the shell's face normals; (0, 0, 0) for a
     * key that names no shell or when the normals (nearly) cancel. */
    static void ComputeShellNormal(TC_Key key, HPoint &out);
    /* The shell's points and face list in new arrays (new[]) the caller
     * frees with delete[]. */
    static void ShowShell(TC_Key key, int &point_count, HPoint *&points, int &face_list_length,
                          int *&face_list);
    /* Transforms the shell's points by its owner's net modelling matrix. */
    static void ProjectShell(TC_Key shell);
    /* A new shell in the open segment holding both shells; answers its key,
     * -1 when either key names no shell. */
    static TC_Key MergeShells(TC_Key a, TC_Key b);
    /* Counts of the shell's triangle-strip form; null outputs are skipped. */
    static void CountShellData(TC_Key shell, int *faces, int *points, int *face_indices, int *strips);
    /* The position in the face list where face number `face` starts (holes
     * belong to the face before them); -1 when the list ends first. */
    static int FindFaceByIndex(int face, int *face_list, int length);

    /* ---- attribute stack and option queries ----
     * All act on the open segment unless a key is given. A pushed attribute
     * is the user option "att <name>" of the segment, its commas stored as
     * "$"; supported names are "color", "visibility", "rendering options"
     * and "edge weight". Values of any length push and pop intact. */

    /* Pushes the segment's current value of the attribute; false when the
     * segment has none or the name is not supported. */
    static bool PushAttribute(const char *name);
    /* Pushes `value` as the attribute's saved value. */
    static void PushAttribute(const char *name, const char *value);
    /* Removes the pushed value and sets the attribute to it; false when
     * nothing was pushed (the segment is left alone) or the name is not
     * supported (the pushed value is still removed). */
    static bool PopAttribute(const char *name);
    /* Combines `value` over the pushed value (in the scratch segment
     * "/att_temp", deleted again) and pushes the result; false when
     * nothing was pushed. */
    static bool ModifyPushedAttribute(const char *name, const char *value);
    /* Removes the pushed value into `out` without setting it; false when
     * nothing was pushed. */
    static bool ShowPushedAttribute(const char *name, HUserOptions &out);
    /* Removes the visibility, the rendering options, the "hidden surfaces"
     * and "culling" heuristics and the callbacks at "draw segment", "draw 3d
     * geometry" and "draw segment tree" from the open segment. */
    static void UnsetAttributes();
    /* True when the segment's heuristics (rendering options, user options)
     * mention `name`; then `out`, when given, receives that one value and
     * must hold the core's "c string length" characters. */
    static bool ShowOneHeuristic(const char *name, char *out = nullptr);
    static bool ShowOneRenderingOption(const char *name, char *out = nullptr);
    static bool ShowOneUserOption(const char *name, char *out = nullptr);
    /* The highest segment, from `start` up through its owners, whose
     * inherited user options still mention `name` (its value into `out`
     * when given); -1 when `start`'s do not. */
    static TC_Key UserOptionExists(TC_Key start, const char *name, char *out = nullptr);
    /* True when `path` names a segment. */
    static bool SegmentExists(const char *path);
    /* False when the segment inherits the user option "hnoani". */
    static bool GetAllowAnimation(TC_Key key);
    /* Sets "hnoani" on the open segment. */
    static void SuppressAnimation();
    /* Upper-cases `text` in place and reads the numbers after "R=", "G="
     * and "B=" ("C" locale); false, with r, g and b untouched, unless all
     * three are there. */
    static bool ExtractRGB(char *text, float &r, float &g, float &b);

    /* ---- segments, keys, paths and text ---- */

    /* True when the key names a segment. */
    static bool IsSegmentKey(TC_Key key);
    /* The open segment's modelling matrix, or the identity. */
    static void ShowModellingMatrix(float *matrix);
    /* True when `key`'s owner lies in the segment `model` or below it. */
    static bool IsModelKey(TC_Key model, TC_Key key);
    /* The number of owner steps from `child` (a non-segment starts from its
     * owner, counted as a step) up to `parent`, each owner recorded in
     * `path` when given; 0 when the root is passed first. */
    static int IsChildOf(TC_Key parent, TC_Key child, TC_Key *path = nullptr);
    /* The key itself for a segment, the owner for anything else, -1 for a
     * user key that names nothing. */
    static TC_Key GrabSegment(TC_Key key);
    /* Gives the segment the last name component `name` (nameless for ""). */
    static void RenameSegment(TC_Key key, const char *name);
    /* The next result of the contents search in progress. */
    static int FindContents(TC_Key &out);
    /* The first item of `type` at or below the open segment, or -1. */
    static TC_Key FindOneObject(const char *type);
    /* Closes open segments, stopping after the one whose key is `key`
     * (all of them for a key that is not open). */
    static void CloseAllSegments(TC_Key key = -1);
    /* Fills `path` from `key` up through its owners; answers the length
     * when the view's model segment (followed by its scene key) or view
     * segment is reached, 0 when `max` keys do not reach either. */
    static int CalculateKeyPath(TC_Key key, HBaseView *view, TC_Key *path, int max);
    /* Climbs from `start` to `top`, leaving an included segment through the
     * next include of `includes`; the keys passed go into `path` (when
     * given, sized by the caller) and their number into `length`. False
     * when the root is passed without reaching `top`. */
    static bool BuildIncludePath(TC_Key start, const TC_Key *includes, int count, TC_Key *path, int *length,
                                 TC_Key top);
    /* 1 + the largest global user key of the segments below the view's
     * model segment; 1 when there is none. */
    static TC_Key GetNextRenumberedKey(HBaseView *view);
    /* Gives every nameless segment from `key` up to the root, not yet
     * globally keyed, the next renumbered key; `key` follows its segment. */
    static void NameSegments(TC_Key &key, HBaseView *view);
    /* Moves `segment` below `temp_parent` ("tempdata/<nameless>/temp"),
     * keeping the colour and modelling matrix it inherited and its old
     * owner as user index 0x6874736D; both are marked by "HOBJECT". */
    static void MoveToTemp(TC_Key segment, TC_Key temp_parent);
    /* A new list (*out, allocated with malloc) of ContentsPathEntry records,
     * one per item of `types` at or below the open segment (through
     * includes when `includes_too`), each with the path of segments (and
     * include keys, unless `no_include_keys`) from the open segment down
     * when `with_path`. The caller frees each entry's array and the entry
     * with free() and the list with vlist_destroy. */
    static void ShowContentsWithPath(const char *types, vlist_s **out, bool with_path, bool includes_too,
                                     bool no_include_keys);
    /* The lower-cased text after the last "." of `path` (all of it when
     * there is none); `out` holds strlen(path) + 1. */
    static void FindFileNameExtension(const char *path, char *out);
    /* Splits at the last "/" or "\" (the first character excepted): the
     * folder with its run of separators into `dir`, the rest into `file`;
     * both hold strlen(path) + 1. */
    static void FindFileNameAndDirectory(const char *path, char *dir, char *file);
    /* "0x" when "%p" prints no such prefix, else "". */
    static const char *extra_pointer_format();
    /* Encodes `length` bytes: blank as "+", letters, digits and "*-._@"
     * kept, every other byte as "%XX"; `out` holds 3 x length + 1. */
    static void URIencode(const char *in, unsigned long length, char *out);
    /* Decodes up to the end or a blank, stopping at a "%" not followed by
     * two of 0-9 A-F; `length` bytes are written (never more than
     * strlen(in)) and `out` is not terminated. */
    static void URIdecode(const char *in, char *out, unsigned long *length);
    /* The number of 16-bit units before the terminating 0. */
    static int ustrlen(unsigned short *text);
    /* A new (new[], the caller deletes) 16-bit copy, each byte widened as
     * a signed char. */
    static unsigned short *uconvert(const char *text);

    /* ---- shell merging and levels of detail ---- */

    /* Adds the point counts and face-list lengths of every shell of the open
     * segment (and, when `recurse`, of its subsegments and the segments its
     * includes reach, as Recursive_Merge_Shells visits them) to `total`, and
     * raises `largest`'s counts to the largest single shell's. */
    static void Shell_Search(HShell *total, HShell *largest, bool recurse);
    /* Sizes and allocates both records for Recursive_Merge_Shells with the
     * same `recurse`; counts go back to 0 and the capacities hold the sizes.
     * False when an allocation failed or the sizes exceed the core's counts;
     * both records are then freed and cleared. */
    static bool Segment_Shell_Allocate(HShell *total, HShell *scratch, bool recurse);
    /* Frees the arrays of a record and clears it. */
    static void Segment_Shell_Free(HShell *shell);
    /* Gathers every shell (see Shell_Search) into `total`, reading each
     * through `scratch`; answers the key of the last shell gathered, -1 when
     * none. */
    static TC_Key Recursive_Merge_Shells(HShell *total, HShell *scratch, bool recurse, bool delete_sources,
                                         bool empty_first_lod);
    /* Replaces the open segment's shells by one optimised shell of all
     * gathered shells; answers its key, -1 when nothing could be gathered. */
    static TC_Key Merge_Shells(bool recurse, bool delete_sources);
    /* One optimised shell of the given shells whose faces carry, as region,
     * the index of the shell they came from; -1 when nothing was merged. */
    static TC_Key Merge_Shells_Generate_Regions(int count, TC_Key *shells, bool delete_sources);
    /* Stores reduced copies of the gathered shell as levels of detail 1 ..
     * `levels` of the last shell gathered, each `ratio` of the previous,
     * while the shell has more than 100 points. */
    static void Generate_LODs(bool recurse, bool delete_sources, bool empty_first_lod, int levels,
                              float ratio);

    /* ---- picking under the cursor (HUtilitySelection.cpp) ---- */

    /* Walks the current selection's key path from its outermost element
     * in: the first include met (the one that brings the scene in) is
     * passed over; at each later include `key` becomes the segment that
     * include brings in. Unchanged without a selection or includes. */
    static void UnwindIncludes(TC_Key &key);
    /* Selects at window point (x, y) of the view below "./scene/overwrite"
     * and answers the key found, unwound through its includes (-1 for
     * nothing, the selection set unchanged). With `select`, the key is
     * selected in the view's set by attribute highlight, or with
     * `deselect` deselected, unless it already is (is not). */
    static TC_Key SelectUnderCursor(HBaseView *view, float x, float y, bool select = true, bool deselect = false);
    /* As SelectUnderCursor, but the key is not unwound: it is selected (or
     * deselected) together with the include keys of its selection path,
     * outermost first, so that only that instance is highlighted. */
    static TC_Key SmartSelectUnderCursor(HBaseView *view, float x, float y, bool select = true,
                                         bool deselect = false);

    /* ---- scale-independent segments ----
     * Geometry in `segment`/"contents"/"geom" keeps its apparent size
     * whatever the camera and the transforms above do: the draw callback
     * "HUtility_scale_segment", bound by the application to "contents",
     * rewrites the modelling matrix of "geom" at every draw. */

    /* Opens (creating) `segment` with "contents" and "geom" below it; "geom"
     * gets user index 1937076336 = 1 and an identity matrix, "contents" the
     * transform mask when `mask_transform`. Answers the key of `segment`. */
    static TC_Key CreateScaleIndependentSegment(const char *segment, bool mask_transform = true);
    /* The key of `segment`/"contents"/"geom" (made when missing). */
    static TC_Key GetScaleIndependentGeomSegmentKey(TC_Key segment);
    /* Moves the segment to (x, y, z) and records the position as the user
     * option "gpos" of "geom". */
    static void SetScaleIndependentGeomPosition(TC_Key segment, float x, float y, float z);
    /* The position "gpos" of "geom" (values missing from it stay as
     * given). */
    static void GetScaleIndependentGeomPosition(TC_Key segment, float &x, float &y, float &z);
    /* Defines "HUtility_scale_segment" through the callback registry. */
    static void RegisterCallbacks();

private:
    static bool SetAttribute(const char *name, const char *value);
    static bool ShowAttribute(const char *name, std::string &out);
    static void ReplaceCharacter(char *text, char from, char to);
    static bool RestoreAttributeFromOption(const char *name, HUserOptions &out);
    /* The "draw segment tree" callback of scale-independent segments. */
    static void scale_segment(tt_net_rendition *rendition, tt_segment_info *segment);
};
