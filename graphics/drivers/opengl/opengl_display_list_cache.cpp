/*
 * opengl_display_list_cache.cpp - per-display GL display lists of strip,
 * edge and marker sets: nodes, resources, the memory budget, compiling and
 * replaying.
 */
#include "opengl/opengl_display_list_cache.h"

#include <GL/gl.h>

#include "attributes/driver.h"
#include "opengl/opengl_internal.h"
#include "opengl/opengl_prepare.h"
#include "runtime/object.h"
#include "runtime/world.h"
#include "update/display.h"
#include "update/net_rendition.h"

namespace {

/* The display's driver object: what a node's identity is compared with. */
const void *display_identity(const tt_display *display)
{
    return display ? static_cast<const void *>(display->driver) : nullptr;
}

// The handle holds the node's resource, so the result is null both for a null node and for a node
// that has no resource yet.
tt_opengl_cache_entry *node_resource(const tt_opengl_list_node *node)
{
    return node ? static_cast<tt_opengl_cache_entry *>(node->entry.handle) : nullptr;
}

/* The display's node in the chain, made (count 1, pushed at the head)
 * when missing; null without a driver. */
tt_opengl_list_node *find_or_make_node(tt_opengl_data *gl, tt_object_header **chain, bool *made)
{
    *made = false;
    tt_display *display = gl->display;
    if (!display || !display->driver || !chain)
        return nullptr;
    // Searching before making keeps one node per display in a chain; another display sharing the
    // chain fails the identity test and gets its own.
    if (tt_opengl_list_node *node = opengl_find_list_node(*chain, display))
        return node;
    auto *node = reinterpret_cast<tt_opengl_list_node *>(
        new_display_list(display->driver, nullptr, sizeof(tt_opengl_list_node), chain));
    if (!node)
        return nullptr;
    // opengl_find_list_node matches on both tag and identity, so a node left without them would
    // not be found again and the next request would push another.
    node->driver_tag = OPENGL_LIST_NODE_TAG;
    node->display_identity = display_identity(display);
    node->compile_serial = 0;
    node->compile_flags = 0;
    *made = true;
    return node;
}

/* A new kind-2 resource for the node: a list name (or the no-list marker
 * when GL gives none) and the estimate charged, or the marker and the
 * too-large mark when the budget would be passed. */
tt_opengl_cache_entry *make_resource(tt_opengl_data *gl, tt_opengl_list_node *node, const tt_opengl_list_item &item)
{
    tt_opengl_cache_entry *resource = new_opengl_cache_entry(gl, OPENGL_CACHE_LIST, &node->entry);
    glGetError();
    GLuint name = glGenLists(1);
    // glGenLists answers 0 on failure, and 0 is not a list, so this one test turns a failure into
    // the marker.
    if (!glIsList(name))
        name = OPENGL_NO_LIST;
    resource->display_list = name;
    const int64_t estimate = opengl_list_estimate(item);
    // The estimate is charged before anything is recorded. When it is refused, the name just
    // generated is given back and the resource stays with the marker and a size of 0; marker sets
    // get no too-large mark.
    if (!reserve_display_list_memory(_TOLVAR, estimate)) {
        if (item.kind != opengl_list_kind::markers) {
            node->compile_flags |= OPENGL_LIST_TOO_LARGE;
            node->entry.flags |= DISPLAY_LIST_NO_REPLAY;
        }
        if (name != OPENGL_NO_LIST)
            glDeleteLists(name, 1);
        resource->display_list = OPENGL_NO_LIST;
        resource->size = 0;
    } else {
        resource->size = estimate;
    }
    return resource;
}

void free_resource(tt_opengl_data *gl, tt_opengl_list_node *node)
{
    if (tt_opengl_cache_entry *resource = node_resource(node))
        opengl_free_display_list(gl->display, resource);
}

} // namespace

bool opengl_lists_allowed(const tt_opengl_data *gl, const tt_net_rendition *rendition, uint32_t flags)
{
    // The two compiling tests matter because GL does not allow one list to be opened inside
    // another. A drawing action run as the recorder gets false here and so issues its drawing
    // instead of asking for a list again.
    return gl && rendition && rendition->options && rendition->options->display_lists && !gl->compiling_list &&
           !gl->compiling_line_list && gl->caps.display_lists && !(flags & RECORD_DATA_NO_DISPLAY_LIST);
}

int64_t opengl_list_estimate(const tt_opengl_list_item &item)
{
    const int64_t count = item.count > 0 ? item.count : 0;
    // For example, 100 strip indices with normals and parameters of width 2 cost 16 + 12 + 8 = 36
    // bytes each, 3600 in all.
    int64_t per = item.kind == opengl_list_kind::markers ? 12 : 16;
    if (item.normals)
        per += 12;
    if (item.parameters && item.parameter_width > 0)
        per += 4 * static_cast<int64_t>(item.parameter_width);
    return count * per;
}

tt_opengl_list_node *opengl_find_list_node(tt_object_header *chain, const tt_display *display)
{
    const void *identity = display_identity(display);
    // This also guards the read of display->driver below, since the identity is null when either
    // the display or its driver is.
    if (!identity)
        return nullptr;
    const TC_Key key = display->driver->header.internal_key;
    for (tt_object_header *o = chain; o; o = o->next) {
        if (o->type != TYPE_DISPLAY_LIST || (o->flags & OBJECT_DELETED))
            continue;
        auto *entry = reinterpret_cast<tt_display_list *>(o);
        // The record size is checked before the cast, so the fields after the entry head are read
        // only in records long enough to hold them.
        if (entry->driver_key != key || entry->record_size != sizeof(tt_opengl_list_node))
            continue;
        auto *node = reinterpret_cast<tt_opengl_list_node *>(entry);
        if (node->driver_tag == OPENGL_LIST_NODE_TAG && node->display_identity == identity)
            return node;
    }
    return nullptr;
}

uint32_t opengl_list_name(const tt_opengl_list_node *node)
{
    const tt_opengl_cache_entry *resource = node_resource(node);
    return resource && resource->kind == OPENGL_CACHE_LIST ? resource->display_list : OPENGL_NO_LIST;
}

opengl_list_result opengl_use_display_list(tt_opengl_data *gl, const tt_net_rendition *rendition,
                                           const tt_opengl_list_item &item, opengl_list_recorder record,
                                           void *context, uint32_t *name)
{
    (void)rendition;
    *name = OPENGL_NO_LIST;
    const bool list_only = (item.flags & RECORD_DATA_REPLAY) != 0;
    if (gl->list_base != 0) {
        glListBase(0);
        gl->list_base = 0;
    }
    bool is_new = false;
    tt_opengl_list_node *node = find_or_make_node(gl, item.chain, &is_new);
    if (!node)
        return list_only ? opengl_list_result::dropped : opengl_list_result::draw_directly;
    tt_opengl_cache_entry *resource = node_resource(node);
    if (!resource || resource->kind != OPENGL_CACHE_LIST) {
        if (resource)
            free_resource(gl, node);
        resource = make_resource(gl, node, item);
        // A new resource has an empty list even when the node is old and its serial still matches,
        // so this forces a compile.
        is_new = true;
    }
    uint32_t list = resource->display_list;

    // The XOR leaves the bits that differ from the last compile, and the mask drops the ignored
    // ones. Going from 0 to 0x8000 counts as unchanged, from 0 to 0x100000 as changed. With colour
    // writes off, flag differences are not considered at all.
    const bool flags_unchanged = !gl->colour_writes ||
                                 ((node->compile_flags ^ item.flags) & ~OPENGL_LIST_IGNORED_FLAGS) == 0;
    const bool compile =
        list != OPENGL_NO_LIST &&
        (is_new || node->entry.head.validity != 0 || node->compile_serial != item.change_serial ||
         (item.kind == opengl_list_kind::strips && resource->parameter_flags != item.parameter_flags) ||
         !flags_unchanged);
    if (list_only && (compile || list == OPENGL_NO_LIST)) {
        // Nothing to replay: the caller draws the set itself.
        free_resource(gl, node);
        return opengl_list_result::dropped;
    }
    if (compile) {
        // Older errors are drained so that the check after glEndList sees only those of this
        // compile. The bound of 16 ends the loop even if GL keeps reporting an error.
        for (int32_t i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
        }
        glNewList(list, GL_COMPILE);
        // Set only around the recorder: opengl_lists_allowed reads it, and leaving it set would
        // refuse lists to every later set.
        gl->compiling_list = 1;
        if (record)
            record(context);
        gl->compiling_list = 0;
        glEndList();
        // After a failed compile the resource keeps the marker, so later requests draw directly
        // and do not try again while this resource stays.
        if (glGetError() != GL_NO_ERROR) {
            glDeleteLists(list, 1);
            list = resource->display_list = OPENGL_NO_LIST;
        }
        node->compile_serial = item.change_serial;
        // The too-large bit belongs to the node, not the set: it is stripped from the incoming
        // flags and carried over from the old ones.
        node->compile_flags = (item.flags & ~OPENGL_LIST_TOO_LARGE) | (node->compile_flags & OPENGL_LIST_TOO_LARGE);
        node->entry.head.validity = 0;
    }
    // Stored only after the staleness test above, which needs the parameter flags of the previous
    // request.
    if (item.kind == opengl_list_kind::strips) {
        resource->parameter_width = item.parameter_width;
        resource->parameter_flags = item.parameter_flags;
    }
    if (list == OPENGL_NO_LIST)
        return opengl_list_result::draw_directly;
    *name = list;
    return opengl_list_result::replay;
}

void opengl_call_display_list(tt_opengl_data *gl, const tt_plane_list *sets, uint32_t name)
{
    // The name must come from a replay answer; OPENGL_NO_LIST is not a list to call.
    opengl_plane_passes(gl, sets, false, [&] { glCallList(name); });
}

void opengl_drop_display_list(tt_opengl_data *gl, tt_object_header **chain)
{
    if (!gl)
        return;
    bool made = false;
    tt_opengl_list_node *node = find_or_make_node(gl, chain, &made);
    if (!node)
        return;
    if (!node_resource(node)) {
        // The default item has a count of 0, so the temporary resource is charged 0 bytes; it
        // exists only to be handed to free_resource.
        tt_opengl_list_item item;
        item.chain = chain;
        make_resource(gl, node, item);
    }
    free_resource(gl, node);
}
