/*
 * operator_hooks.cpp - the markup tools as the add-in reaches them: the
 * RedlineHooks slot that makes the operator of a markup tool command. The
 * slot is filled when the library is loaded and the add-in starts
 * (InstallHooks), only when still empty.
 */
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

void install_operator_hooks(RedlineHooks &hooks)
{
    if (!hooks.makeMarkupOperator)
        hooks.makeMarkupOperator = &make_markup_operator;
}

bool const registered = RegisterHookInstaller(&install_operator_hooks);

} // namespace
