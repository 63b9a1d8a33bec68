/*
 * measure_hooks.cpp - the Measure tool as the add-in reaches it: the
 * RedlineHooks slots that make a document's measure state and its
 * operator, hide the operator's picked entities and prepare the
 * exact geometry while measuring pauses and resumes, and answer whether a
 * view can be measured. Filled when the library is loaded and the add-in
 * starts (InstallHooks), only when still empty.
 */
#include <new>

#include "redline/addin/redline_hooks.h"
#include "redline/addin/side_tabs.h"
#include "redline/measure/measure_doc_data.h"
#include "redline/measure/measure_operator.h"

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

/* The Measure operator over the document's measure data and the measure
 * tab's panel; none for a state that is not the Measure tool's. */
NevraOperator *make_measure_operator(MeasureTab *tab, MeasureEngineState *state)
{
    auto *data = dynamic_cast<EMeasureDocData *>(state);
    if (!data || !data->Scene())
        return nullptr;
    return new (std::nothrow) EOpMeasure(data, tab ? tab->Panel() : nullptr);
}

void set_measure_results_hidden(NevraOperator *op, bool hidden)
{
    if (auto *measure = dynamic_cast<EOpMeasure *>(op))
        measure->ShowPickedEntities(hidden);
}

void install_measure_hooks(RedlineHooks &hooks)
{
    if (!hooks.makeMeasureState)
        hooks.makeMeasureState = &make_measure_state;
    if (!hooks.prepareMeasureGeometry)
        hooks.prepareMeasureGeometry = &prepare_measure_geometry;
    if (!hooks.makeMeasureOperator)
        hooks.makeMeasureOperator = &make_measure_operator;
    if (!hooks.setMeasureResultsHidden)
        hooks.setMeasureResultsHidden = &set_measure_results_hidden;
    if (!hooks.canMeasure)
        hooks.canMeasure = &CanMeasure;
}

bool const registered = RegisterHookInstaller(&install_measure_hooks);

} // namespace
