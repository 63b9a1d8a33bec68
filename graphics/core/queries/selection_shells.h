/*
 * selection_shells.h - the hit tests of shells, meshes and the tessellated
 * solids (spheres, cylinders, polycylinders), and the working record they
 * share.
 *
 * A shell or mesh is taken to device space once per test (points with
 * their w), its triangle strips are tested triangle by triangle for faces
 * (with the edges of each triangle), its polyedge records for edges (with
 * the silhouette pass for interior silhouettes), its points for vertices,
 * and one hit goes to record_selection_hit with the vertex, edge and face
 * found. Spheres, cylinders and polycylinders are tessellated into device
 * points and strips and go through the same face test.
 *
 * Large shells picked again and again under one view keep a pick
 * structure across picks: their device points and a grid of triangle
 * boxes in device space. It answers exactly what the plain test answers
 * (the triangles it leaves out are those the plain test rejects or that
 * cannot beat what it found) and is dropped when the shell, its modelling
 * matrix or the camera changes (the object-to-device matrix, the pixel
 * rectangle, the strip records or the points differ from those it was
 * built for), however far its build had come.
 *
 * A structure is built a slice at a time: seconds on a million triangles
 * would otherwise fall on the first pick under each new view. A pick
 * whose structure is not whole builds on it for SHELL_PICK_SLICE elements
 * and measures the shell plainly; it uses the structure from the pick
 * that finds it whole on. A program that has idle moments builds the
 * structures of what it shows before anybody picks, through a
 * preparation (shell_pick_preparation) of a bounded amount of work at a
 * time, between which it answers what a person does; its picks, which
 * the preparations build for, may build nothing themselves
 * (set_thread_picks_build) and measure plainly until a structure is whole.
 *
 * Everything here runs inside the display's select action (request 9).
 */
#pragma once

#include <cstdint>

struct tt_net_rendition;
struct tt_object_header;
struct tt_polyedge;
struct tt_shell;

/* Shells (39) and meshes (40): faces, edges and vertices, each tested
 * when selectable and visible (or selectable while invisible). */
void select_shell(tt_net_rendition *rendition, tt_object_header *item);

/* Spheres (45), cylinders (43) and polycylinders (44). */
void select_sphere(tt_net_rendition *rendition, tt_object_header *item);
void select_cylinder(tt_net_rendition *rendition, tt_object_header *item);
void select_polycylinder(tt_net_rendition *rendition, tt_object_header *item);

/* The edge test of one polyedge record against the shell test running on
 * the rendition's display; also the polyedge action of the "silhouette
 * selection" table. Nothing when no shell test runs. */
void select_shell_edge_group(tt_net_rendition *rendition, tt_polyedge *edges);

/* The face number reported for triangle `triangle` of a shell or mesh:
 * unchanged for shells, negative numbers, and unless the system option
 * "legacy mesh face numbering" is on; for a mesh of c columns, with
 * k = 2c - 2, q = t / k and m = t mod k: c q + m / 2 for even m, and
 * -(m + 1) / 2 - c (q + 1) for odd m. A mesh of one column (k = 0) keeps
 * the number. */
int32_t mesh_face_number(const tt_shell *shell, int32_t triangle);

/* Whether large shells are picked through pick structures (on by
 * default). Switched off, every shell is measured plainly; structures
 * already kept stay (release_shell_pick_structures drops them) and are
 * checked against their shell again before their next use. */
void set_shell_pick_structures(bool enabled);

/* Drops every pick structure kept. */
void release_shell_pick_structures();

/* The elements (points, strips, triangles, grid cells; a shell of n
 * triangles has some 4.5 n) a pick builds of a structure that is not whole
 * yet, at most: some 15 milliseconds. A shell of up to some 25,000
 * triangles is built whole by its first pick. */
constexpr int64_t SHELL_PICK_SLICE = int64_t(1) << 17;

/* The elements of a structure's blocks (its device points, boxes, cells
 * and entries, tens of megabytes on a million triangles) one slice fills
 * for each element of its work, at most: a block is filled a part a
 * slice, never whole at once when a stage begins. */
constexpr int64_t SHELL_PICK_FILL_PER_WORK = 8;

/* While one lives on the calling thread, the shell test of the selection
 * walks the thread runs measures nothing and records no hit: it builds
 * the pick structure of each large shell it meets, under the walk's view,
 * until `work` elements in all are built, and then stops the walk. `whole`
 * stays true when every structure the walks met is whole and none was
 * stopped short (nothing is left for another preparation of the same
 * view). A shell met when as many structures as are kept at once were
 * used since the preparation began is left out, rather than put in place
 * of one of them: whole is not cleared for it. A preparation made inside
 * another takes its place until it ends. */
struct shell_pick_preparation {
    explicit shell_pick_preparation(int64_t work);
    ~shell_pick_preparation();
    shell_pick_preparation(const shell_pick_preparation &) = delete;
    shell_pick_preparation &operator=(const shell_pick_preparation &) = delete;

    int64_t work;              // the elements it may still build
    bool whole = true;
    uint64_t keep_since = 0;   // the store's use clock when it began
    shell_pick_preparation *outer;
};

/* Whether a preparation lives on the calling thread: the walk then hands
 * only shells and meshes to their tests. */
bool shell_pick_preparation_running();

/* Whether the picks made on the calling thread build on pick structures
 * that are not whole yet (each thread starts with true: a pick builds one
 * slice, SHELL_PICK_SLICE). A thread whose program builds them through
 * preparations in its idle moments turns it off: its picks then neither
 * start nor build a structure and measure such shells plainly, and use a
 * structure once a preparation made it whole; what they find is the
 * same. Answers the setting it replaces. */
bool set_thread_picks_build(bool build);

/* What the last build of a pick structure cost and how many are kept:
 * for benchmarks and tests. */
struct tt_shell_pick_statistics {
    int64_t builds;                // structures built whole since start
    double last_build_seconds;     // time of the last whole build, its slices summed
    int64_t reused;                // picks answered with a kept structure
    int64_t triangles_measured;    // triangles the face tests took up (on this thread)
    int64_t slices;                // build slices run (by picks and preparations)
    int64_t plain_while_building;  // picks measured plainly while their structure was not whole
    int64_t last_build_fill;       // the most elements of its blocks one slice of the last whole build added
};
tt_shell_pick_statistics shell_pick_statistics();
