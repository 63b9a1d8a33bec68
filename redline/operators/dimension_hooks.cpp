/*
 * dimension_hooks.cpp - the Dimension tool as the add-in reaches it: the
 * RedlineHooks slots that make its operator ("Dimension On"), run its
 * delete-dimension command (33055) and give the Dimension panel the
 * operator's units, hole markers and picking switches, and hide the
 * view's dimensions ("measurements") while the viewer writes a document.
 * Filled when the library is loaded and the add-in starts (InstallHooks),
 * only when still empty.
 */
#include <new>

#include "platform/nevraview/documents.h"
#include "redline/addin/operator_ids.h"
#include "redline/addin/redline_hooks.h"
#include "redline/dimension/dimension_mgr.h"
#include "redline/operators/dimension_operator.h"

namespace {

constexpr int32_t kDeleteDimensionCommand = 33055;

NevraOperator *make_dimension_operator(TC_Key open_comment, RedlineAddIn *addin, EDocument *document)
{
    if (!document || !document->GetView())
        return nullptr;
    return new (std::nothrow) EOpDimension(open_comment, addin, document);
}

void run_dimension_action(NevraOperator *op, int32_t command)
{
    auto *dimension = dynamic_cast<EOpDimension *>(op);
    if (dimension && command == kDeleteDimensionCommand)
        dimension->DeleteSelectedDimension();
}

DimensionPickSwitches *dimension_pick_switches(NevraOperator *op)
{
    auto *dimension = dynamic_cast<EOpDimension *>(op);
    return dimension ? &dimension->PickSwitches() : nullptr;
}

void show_dimension_hole_markers(NevraOperator *op, bool show)
{
    if (auto *dimension = dynamic_cast<EOpDimension *>(op))
        dimension->PrepareHoleMarkers(show);
}

/* The panel's codes for the document's running Dimension operator; -1
 * (no choice) keeps the code the operator holds. */
void run_set_dimension_units(EDocument *document, int32_t length_unit, int32_t angle_unit)
{
    EDocOperatorMgr *operators = document ? document->GetOperatorMgr() : nullptr;
    NevraOperator *current = operators ? operators->GetOperator() : nullptr;
    if (!current || current->GetOperatorID() != DimensionOperatorId())
        return;
    auto *dimension = dynamic_cast<EOpDimension *>(current);
    if (!dimension)
        return;
    EDimensionMgr &manager = dimension->Manager();
    dimension->SetDimensionUnits(length_unit == -1 ? manager.units : length_unit,
                                 angle_unit == -1 ? manager.angleUnit : angle_unit);
}

void install_dimension_hooks(RedlineHooks &hooks)
{
    if (!hooks.makeDimensionOperator)
        hooks.makeDimensionOperator = &make_dimension_operator;
    if (!hooks.runDimensionAction)
        hooks.runDimensionAction = &run_dimension_action;
    if (!hooks.dimensionPickSwitches)
        hooks.dimensionPickSwitches = &dimension_pick_switches;
    if (!hooks.showDimensionHoleMarkers)
        hooks.showDimensionHoleMarkers = &show_dimension_hole_markers;
    if (!hooks.runSetDimensionUnits)
        hooks.runSetDimensionUnits = &run_set_dimension_units;
    if (!hooks.setMeasurementsHidden)
        hooks.setMeasurementsHidden = &SetMeasurementsHidden;
}

bool const registered = RegisterHookInstaller(&install_dimension_hooks);

} // namespace
