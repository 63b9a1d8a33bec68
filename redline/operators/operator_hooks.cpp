/*
 * operator_hooks.cpp - the markup tools as the add-in reaches them: the
 * RedlineHooks slots that make the operator of a markup tool command and
 * that set the unfinished item of the tool in use aside for a save. The
 * slots are filled when the library is loaded and the add-in starts
 * (InstallHooks), only when still empty.
 */
#include "platform/nevraview/documents.h"
#include "platform/nevraview/operators.h"
#include "redline/addin/redline_hooks.h"
#include "redline/operators/arc_operator.h"
#include "redline/operators/circle_operator.h"
#include "redline/operators/cloud_operator.h"
#include "redline/operators/curve_operator.h"
#include "redline/operators/image_operator.h"
#include "redline/operators/ink_operator.h"
#include "redline/operators/line_operator.h"
#include "redline/operators/rectangle_operator.h"
#include "redline/operators/text_operator.h"

namespace {

/* The operator of a markup tool command; null for a command whose tool
 * this library does not have. */
NevraOperator *make_markup_operator(int32_t command, EDocument *document, RedlineAddIn *addin, TC_Key comment)
{
    switch (command) {
    case 33006:
        return new EOpLine(document, addin, comment);
    case 33018:
        return new EOpCloud(document, addin, comment, false, false);
    case 33000:
        return new EOpCloud(document, addin, comment, true, false);
    case 33077:
        return new EOpCloud(document, addin, comment, false, true);
    case 33009:
        return new EOpText(true, document, addin, comment);
    case 33010:
        return new EOpText(false, document, addin, comment);
    case 33008:
        return new EOpCurve(document, addin, comment);
    case 33011:
        return new EOpCircle(document, addin, comment);
    case 33012:
        return new EOpArc(document, addin, comment);
    case 33017:
        return new EOpRectangle(document, addin, comment);
    case 33126:
        return new EOpInkCollect(document, addin, comment);
    case 33127:
        return new EOpInkErase(document, addin, comment);
    case 33128:
        return new EOpInkSelect(document, addin, comment);
    case 33183:
        return new EOpImage(document, addin, comment);
    default:
        return nullptr;
    }
}

/* The current operator of document, when it is a markup tool, sets its
 * unfinished item aside for a save or takes it back. */
void set_unfinished_markup_aside(EDocument *document, bool aside)
{
    EDocOperatorMgr *operators = document ? document->GetOperatorMgr() : nullptr;
    if (auto *tool = dynamic_cast<EOpMarkup *>(operators ? operators->GetOperator() : nullptr))
        tool->SetUnfinishedAside(aside);
}

void install_operator_hooks(RedlineHooks &hooks)
{
    if (!hooks.makeMarkupOperator)
        hooks.makeMarkupOperator = &make_markup_operator;
    if (!hooks.setUnfinishedMarkupAside)
        hooks.setUnfinishedMarkupAside = &set_unfinished_markup_aside;
}

bool const registered = RegisterHookInstaller(&install_operator_hooks);

} // namespace
