/*
 * measure_hooks.cpp - the Measure tool as the add-in reaches it: the
 * RedlineHooks slots that make a document's measure state, prepare its
 * exact geometry while measuring pauses and resumes, and answer whether a
 * view can be measured. Filled when the library is loaded and the add-in
 * starts (InstallHooks), only when still empty.
 */
#include <new>

#include "redline/addin/redline_hooks.h"
#include "redline/measure/measure_doc_data.h"

namespace {

MeasureEngineState *make_measure_state(EDocument *document)
{
    return new (std::nothrow) EMeasureDocData(document);
}

void prepare_measure_geometry(MeasureEngineState *state, bool prepare)
{
    if (auto *data = dynamic_cast<EMeasureDocData *>(state))
        data->PrepareExactGeometry(prepare);
    else if (state)
        state->prepared = prepare;
}

void install_measure_hooks(RedlineHooks &hooks)
{
    if (!hooks.makeMeasureState)
        hooks.makeMeasureState = &make_measure_state;
    if (!hooks.prepareMeasureGeometry)
        hooks.prepareMeasureGeometry = &prepare_measure_geometry;
    if (!hooks.canMeasure)
        hooks.canMeasure = &CanMeasure;
}

bool const registered = RegisterHookInstaller(&install_measure_hooks);

} // namespace
