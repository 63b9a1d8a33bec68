/*
 * open_element.cpp - the open element of a shell or mesh, and its marks.
 */
#include "attributes/open_element.h"

#include "database/change_marks.h"
#include "runtime/world.h"

tt_shell *open_shell_element(uint32_t kind, int32_t *index)
{
    tt_thread_context *context = current_context();
    if (!context)
        return nullptr;
    tt_object_header *top = context->open_top;
    if (top->open_kind != kind || !top->opened)
        return nullptr;
    tt_object_header *item = top->opened;
    // An item no longer live is refused even though the entry still points to it. *index is
    // written only past this test, so after a null answer it keeps the caller's old value.
    if (!live(item) || (item->type != TYPE_SHELL && item->type != TYPE_MESH))
        return nullptr;
    *index = reinterpret_cast<tt_open_list *>(top)->index;
    return reinterpret_cast<tt_shell *>(item);
}

uint32_t element_change_mark(const tt_shell *shell)
{
    return (shell->geometry.geometry_flags & GEOMETRY_VISIBILITY_SET) ? MARK_ELEMENT_REDRAW : MARK_ELEMENT_REBUILD;
}

void mark_element_change(tt_shell *shell, uint32_t bits)
{
    // A partial overlap still marks: with 0x84119A already set, a request for 0x84139B lacks 0x201
    // and goes through.
    if ((shell->geometry.header.change_flags & bits) != bits)
        mark_changed_and_update(&shell->geometry.header, bits);
}
