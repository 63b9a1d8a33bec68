/*
 * editing_hooks.cpp - the per-document edit handler sets as the add-in's
 * document data makes them: the stamp edit handlers' link, then the markup
 * edit handlers' link. The slots are filled when the library is loaded and
 * the add-in starts (InstallHooks), only when still empty.
 */
#include "redline/addin/redline_hooks.h"
#include "redline/editing/editor_factories.h"
#include "redline/editing/markup_edit_handlers.h"
#include "redline/editing/stamp_edit_handlers.h"

EditorFactories &EditingEditorFactories()
{
    static EditorFactories factories;
    return factories;
}

namespace {

void install_editing_hooks(RedlineHooks &hooks)
{
    if (!hooks.makeStampEditHolder)
        hooks.makeStampEditHolder = [](EDocument *document) -> StampEditHolder * {
            return new StampEditHandlerLink(document);
        };
    if (!hooks.makeMarkupEditHolder)
        hooks.makeMarkupEditHolder = [](EDocument *document) -> MarkupEditHolder * {
            return new MarkupEditHandlerLink(document);
        };
}

bool const registered = RegisterHookInstaller(&install_editing_hooks);

} // namespace
