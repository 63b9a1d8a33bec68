/*
 * picture_hooks.cpp - the picture tools as the add-in reaches them: the
 * image tool's start and the stamp operator's making, file and direct
 * placement. Filled when the library is loaded and the add-in starts
 * (InstallHooks), each slot only when still empty.
 */
#include "platform/nevraview/documents.h"
#include "redline/addin/operator_ids.h"
#include "redline/addin/redline_hooks.h"
#include "redline/operators/image_operator.h"
#include "redline/operators/stamp_operator.h"

namespace {

void start_image_operator(NevraOperator *op)
{
    if (op && op->GetOperatorID() == ImageOperatorId())
        static_cast<EOpImage *>(op)->ChooseImageFile();
}

/* Stamps go into the view's current container (the sheet comments go
 * into), or the model itself before a container is known. */
NevraOperator *make_stamp_operator(TolvarView *view)
{
    if (!view)
        return nullptr;
    TC_Key parent = view->GetActiveSheetKey();
    if (parent == -1)
        parent = view->GetModelKey();
    return new EOpStamp(view, parent);
}

void set_stamp_file(NevraOperator *op, EString const &path)
{
    if (op && op->GetOperatorID() == StampOperatorId())
        static_cast<EOpStamp *>(op)->PlaceStampFromFile(path);
}

void place_stamp(NevraOperator *op, StampRequest const &request)
{
    if (op && op->GetOperatorID() == StampOperatorId())
        static_cast<EOpStamp *>(op)->PlaceStampAt(request);
}

void install_picture_hooks(RedlineHooks &hooks)
{
    if (!hooks.startImageOperator)
        hooks.startImageOperator = &start_image_operator;
    if (!hooks.makeStampOperator)
        hooks.makeStampOperator = &make_stamp_operator;
    if (!hooks.setStampFile)
        hooks.setStampFile = &set_stamp_file;
    if (!hooks.placeStamp)
        hooks.placeStamp = &place_stamp;
}

bool const registered = RegisterHookInstaller(&install_picture_hooks);

} // namespace
