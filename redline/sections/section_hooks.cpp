/*
 * section_hooks.cpp - sections as the add-in reaches them: the RedlineHooks
 * slots behind the section commands, the cross-section tab, comment views
 * that keep a section and the document's section-plane handles. Filled when
 * the library is loaded and the add-in starts (InstallHooks), only when
 * still empty.
 */
#include <cmath>
#include <new>

#include "platform/nevraview/documents.h"
#include "redline/addin/cross_section.h"
#include "redline/addin/redline_hooks.h"
#include "redline/commands/markup_command.h"
#include "redline/sections/section_commands.h"
#include "redline/sections/section_handle.h"
#include "redline/sections/section_plane.h"

namespace {

// Connects the add-in's hook slots to the section classes. Calls that change the section build a
// command on the stack and run it at once, while calls that read it build an ESectionPlane from
// the view or from a stored definition and copy its values out. The functions hold no state of
// their own, and a static initialiser registers the installer that puts them in the slots. Here,
// stored chooses which of the plane's two grid queries is used.
void values_of(ESectionPlane &plane, bool stored, SectionPlaneValues *values)
{
    for (int i = 0; i < 3; ++i) {
        values->centre[i] = plane.Centre()[i];
        values->normal[i] = plane.Normal()[i];
    }
    values->flipped = plane.Side();
    values->gridHidden = stored ? plane.IsGridHidden() : plane.GridHidden();
    values->cutFacesVisible = plane.CutFacesShown();
}

// Succeeds for a view without a section too: the values then come from the plane as built from the
// view, and the grid flag from the object.
bool read_section_plane(TolvarView *view, SectionPlaneValues *values)
{
    if (!view || !values)
        return false;
    ESectionPlane plane(view);
    values_of(plane, CuttingPlaneExists(view), values);
    return true;
}

// Starts from the view's present plane and overlays the normal, side and grid flag. The centre and
// cut-face flag in values are not applied.
void set_cross_section(EDocument *document, SectionPlaneValues const &values, int notify, int redraw)
{
    TolvarView *view = document ? document->GetView() : nullptr;
    if (!view)
        return;
    // The plane as it stands keeps its offset while only its side or its
    // grid changes; another normal starts again through the centre.
    ESectionPlane plane(view);
    // Has to be worked out before SetNormal overwrites the old normal. Each component may differ
    // by less than 1e-6: going from (0, 0, 1) to (0, 0, -1) differs by 2 and clears the offset,
    // while changing just the side keeps it.
    bool same = true;
    for (int i = 0; i < 3; ++i)
        same = same && std::fabs(plane.Normal()[i] - values.normal[i]) < 1e-6f;
    if (!same) {
        float const zero[3] = {0, 0, 0};
        plane.SetOffset(zero);
    }
    plane.SetNormal(values.normal);
    plane.SetSide(values.flipped);
    plane.SetGridHidden(values.gridHidden);
    ECmdSetCrossSection command(document, plane, notify != 0, redraw != 0);
    RunCommand(command);
}

void remove_cross_section(EDocument *document)
{
    ECmdRemoveCrossSection command(document);
    RunCommand(command);
}

void toggle_section_grid(EDocument *document, bool grid_hidden)
{
    ECmdSetSectionGrid command(document, grid_hidden);
    RunCommand(command);
}

void set_section_cut_faces(EDocument *document, bool visible)
{
    ECmdSetSectionCutColor command(document, visible);
    RunCommand(command);
}

/* The camera turned to a standard view (the tab's normal view looks along
 * the section's normal), run as a command. */
void standard_view(EDocument *document, int32_t view_id, float const direction[3])
{
    ECmdStandardViews command(document, view_id, direction);
    RunCommand(command);
}

// Writes the view's current section; a definition key of -1 means there is no place to write to.
void write_section_definition(TolvarView *view, TC_Key definition)
{
    if (!view || definition == -1)
        return;
    ESectionPlane plane(view);
    plane.WriteDefinition(definition);
}

// Builds a plane from stored text. The caller owns the result, and null stands for a missing view
// or key, failed allocation or a definition that cannot be read.
ESectionPlane *stored_plane(TolvarView *view, TC_Key definition)
{
    if (!view || definition == -1)
        return nullptr;
    float const zero[3] = {0, 0, 0};
    // The zero vectors are placeholders that ReadDefinition replaces; a plane still holding them
    // is deleted below and not returned.
    ESectionPlane *plane = new (std::nothrow) ESectionPlane(zero, zero, view);
    if (plane && !plane->ReadDefinition(definition)) {
        delete plane;
        return nullptr;
    }
    return plane;
}

NevraDisplayChange *read_section_definition(TolvarView *view, TC_Key definition)
{
    ESectionPlane *plane = stored_plane(view, definition);
    if (!plane)
        return nullptr;
    return new (std::nothrow) SectionPlaneBehavior(view, plane, 0, 1, -1, NevraDisplayChange::kSection);
}

// Reads a definition without applying it to the view. values is left untouched on failure.
bool read_section_plane_definition(TolvarView *view, TC_Key definition, SectionPlaneValues *values)
{
    ESectionPlane *plane = values ? stored_plane(view, definition) : nullptr;
    if (!plane)
        return false;
    // Passes false so that the grid flag comes from the plane just read, not from the section the
    // view may be showing.
    values_of(*plane, false, values);
    delete plane;
    return true;
}

void remove_section_planes(TolvarView *view, bool restore_view)
{
    // RemovePlanes stands first in the condition so that it runs even when restore_view is false;
    // that flag then holds back only the panel update and the redraw.
    if (ECmdRemoveCrossSection::RemovePlanes(view, restore_view) && restore_view)
        view->Update();
}

// The caller owns the returned holder, which is null when memory runs out.
SectionHandleHolder *make_section_handle_holder(EDocument *document)
{
    return new (std::nothrow) SectionPlaneHandlers(document);
}

// Leaves a slot that is already taken alone, so running the installer again does no harm. Using F
// for both parameters makes a function whose signature differs from its slot fail to compile.
template <class F>
void fill(F *&slot, F *value)
{
    if (!slot)
        slot = value;
}

void install_section_hooks(RedlineHooks &hooks)
{
    fill(hooks.readSectionPlane, &read_section_plane);
    fill(hooks.setCrossSection, &set_cross_section);
    fill(hooks.removeCrossSection, &remove_cross_section);
    fill(hooks.toggleSectionGrid, &toggle_section_grid);
    fill(hooks.setSectionCutFaces, &set_section_cut_faces);
    fill(hooks.standardView, &standard_view);
    fill(hooks.writeSectionDefinition, &write_section_definition);
    fill(hooks.readSectionDefinition, &read_section_definition);
    fill(hooks.readSectionPlaneDefinition, &read_section_plane_definition);
    fill(hooks.removeSectionPlanes, &remove_section_planes);
    fill(hooks.makeSectionHandleHolder, &make_section_handle_holder);
}

// Exists for its initialiser, which registers the installer while the library's static objects are
// being set up; the value itself is not read.
bool const registered = RegisterHookInstaller(&install_section_hooks);

} // namespace
