/*
 * opengl_queries.cpp - the occlusion-query actions the capability probe
 * installs, in an ARB and an NV variant: a query counts the samples that
 * pass while it is open.
 */
#include "opengl/opengl_internal.h"

#include <GL/gl.h>

#include "draw/statistics_overlay.h"
#include "update/display.h"
#include "update/net_rendition.h"

namespace {


using gen_fn = void (*)(GLsizei, GLuint *);
using delete_fn = void (*)(GLsizei, const GLuint *);
using begin_arb_fn = void (*)(GLenum, GLuint);
using end_arb_fn = void (*)(GLenum);
using begin_nv_fn = void (*)(GLuint);
using end_nv_fn = void (*)();
using get_uiv_fn = void (*)(GLuint, GLenum, GLuint *);

// Gives an untyped entry point the signature named by F. The compiler cannot check that choice, so
// F must match the function the pointer was fetched for. There is no null test here: the probe
// installs a variant only after fetch_group has filled all of the pointers it calls.
template <typename F>
F entry(tt_gl_proc proc)
{
    return reinterpret_cast<F>(proc);
}

// The masks and their recorded copies change together. Code such as opengl_clear_depth_rectangle
// skips glDepthMask when depth_writes already reads 1, so a stale record would leave depth writes
// off during its clear.
void writes_off(tt_opengl_data *gl)
{
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    gl->colour_writes = 0;
    glDepthMask(GL_FALSE);
    gl->depth_writes = 0;
}

// Both end actions call this whatever the begin action was given, so colour and depth writes are
// on after every query.
void writes_on(tt_opengl_data *gl)
{
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl->colour_writes = 1;
    glDepthMask(GL_TRUE);
    gl->depth_writes = 1;
}

/* Flushes a query that has just ended, waits until its sample count is
 * there, takes it and deletes the query. */
int32_t take_query_result(tt_opengl_data *gl, int32_t query, get_uiv_fn get, GLenum available_name,
                          GLenum result_name, delete_fn remove)
{
    // Commands still queued may not run while this thread only polls, so they are pushed out
    // first. The flag is shared by all queries: if two end before the first result is taken, one
    // flush serves both.
    if (gl->caps.query_ended) {
        glFlush();
        gl->caps.query_ended = 0;
    }
    if (gl->display)
        gl->display->statistics[STATISTIC_OCCLUSIONS] += 1;
    const auto id = static_cast<GLuint>(query);
    GLuint available = 0;
    // Blocks the calling thread, with no time limit, until GL reports the count ready.
    while (!available)
        get(id, available_name, &available);
    GLuint samples = 0;
    get(id, result_name, &samples);
    // The name is gone after this, so a result can be taken only once.
    remove(1, &id);
    return static_cast<int32_t>(samples);
}

// Returns the query's name, or 0 when there is no GL record; GL never generates 0 as a name. A
// nonzero writes turns colour and depth writes off, so the geometry is counted without changing
// the picture.
int32_t arb_begin(tt_net_rendition *rendition, int32_t writes)
{
    tt_opengl_data *gl = opengl_data(rendition);
    if (!gl)
        return 0;
    // The request, the GL state and the recorded state are cleared together. The NV variant leaves
    // blending alone.
    if (gl->blending_requested) {
        gl->blending_requested = 0;
        glDisable(GL_BLEND);
        gl->blending = 0;
    }
    if (writes)
        writes_off(gl);
    GLuint query = 0;
    entry<gen_fn>(gl->caps.arb_gen_queries)(1, &query);
    entry<begin_arb_fn>(gl->caps.arb_begin_query)(GL_SAMPLES_PASSED_ARB, query);
    return static_cast<int32_t>(query);
}

void arb_end(tt_net_rendition *rendition)
{
    tt_opengl_data *gl = opengl_data(rendition);
    if (!gl)
        return;
    // Names the target, not a query: it closes whichever samples-passed query is open.
    entry<end_arb_fn>(gl->caps.arb_end_query)(GL_SAMPLES_PASSED_ARB);
    writes_on(gl);
    gl->caps.query_ended = 1;
}

int32_t arb_result(tt_net_rendition *rendition, int32_t query)
{
    tt_opengl_data *gl = opengl_data(rendition);
    if (!gl)
        return 0;
    return take_query_result(gl, query, entry<get_uiv_fn>(gl->caps.arb_get_query_object_uiv),
                             GL_QUERY_RESULT_AVAILABLE_ARB, GL_QUERY_RESULT_ARB,
                             entry<delete_fn>(gl->caps.arb_delete_queries));
}

void arb_delete(tt_net_rendition *rendition, intptr_t query)
{
    tt_opengl_data *gl = opengl_data(rendition);
    if (!gl)
        return;
    // The action passes a pointer-sized value, but names from arb_begin fit in 32 bits, so the
    // narrowing loses nothing.
    const auto id = static_cast<GLuint>(query);
    entry<delete_fn>(gl->caps.arb_delete_queries)(1, &id);
}

int32_t nv_begin(tt_net_rendition *rendition, int32_t writes)
{
    tt_opengl_data *gl = opengl_data(rendition);
    if (!gl)
        return 0;
    if (writes)
        writes_off(gl);
    GLuint query = 0;
    entry<gen_fn>(gl->caps.nv_gen_queries)(1, &query);
    entry<begin_nv_fn>(gl->caps.nv_begin_query)(query);
    return static_cast<int32_t>(query);
}

void nv_end(tt_net_rendition *rendition)
{
    tt_opengl_data *gl = opengl_data(rendition);
    if (!gl)
        return;
    entry<end_nv_fn>(gl->caps.nv_end_query)();
    writes_on(gl);
    gl->caps.query_ended = 1;
}

int32_t nv_result(tt_net_rendition *rendition, int32_t query)
{
    tt_opengl_data *gl = opengl_data(rendition);
    if (!gl)
        return 0;
    return take_query_result(gl, query, entry<get_uiv_fn>(gl->caps.nv_get_query_uiv),
                             GL_PIXEL_COUNT_AVAILABLE_NV, GL_PIXEL_COUNT_NV,
                             entry<delete_fn>(gl->caps.nv_delete_queries));
}

void nv_delete(tt_net_rendition *rendition, intptr_t query)
{
    tt_opengl_data *gl = opengl_data(rendition);
    if (!gl)
        return;
    const auto id = static_cast<GLuint>(query);
    entry<delete_fn>(gl->caps.nv_delete_queries)(1, &id);
}

} // namespace

// The four slots change as one set, since a mixed set could call the other variant's pointers,
// which the probe may have left null.
void opengl_install_occlusion_queries(tt_driver_actions &actions, bool nv)
{
    actions.begin_occlusion_query = nv ? nv_begin : arb_begin;
    actions.end_occlusion_query = nv ? nv_end : arb_end;
    actions.get_occlusion_query_result = nv ? nv_result : arb_result;
    actions.delete_occlusion_query = nv ? nv_delete : arb_delete;
}

// Testing the begin slot is enough because the installer sets all four together.
bool opengl_occlusion_queries_are_nv(const tt_driver_actions &actions)
{
    return actions.begin_occlusion_query == nv_begin;
}

bool opengl_occlusion_queries_are_arb(const tt_driver_actions &actions)
{
    return actions.begin_occlusion_query == arb_begin;
}
