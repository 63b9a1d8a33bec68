/*
 * markup_selection.cpp - the markup handlers' highlight set.
 */
#include "platform/nevraview/markup_selection.h"

#include "platform/nevraview/documents.h"

ESelectionSet::ESelectionSet(TolvarView *view) : HSelectionSet(view), mView(view)
{
    Init();
}
