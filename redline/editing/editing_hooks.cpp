/*
 * editing_hooks.cpp - the per-document edit handler sets as the add-in's
 * document data makes them: the stamp edit handlers' link, then the markup
 * edit handlers' link. The slots are filled when the library is loaded and
 * the add-in starts (InstallHooks), only when still empty; so are the
 * handlers' editor slots, with the editors of redline/editors.
 */
#include "redline/addin/redline_hooks.h"
#include "redline/editing/editor_factories.h"
#include "redline/editing/markup_edit_handlers.h"
#include "redline/editing/stamp_edit_handlers.h"
#include "redline/editors/markup_editors.h"
#include "redline/editors/picture_editors.h"

namespace {

EModifyMarkup *make_stamp_editor(bool image, TolvarView *view, TC_Key item, TC_Key parent, RedlineAddIn *addin)
{
    if (image)
        return new EModifyImage(view, addin, item, parent);
    return new EModifyStamp(view, addin, item, parent);
}

} // namespace

EditorFactories DefaultEditorFactories()
{
    EditorFactories factories;
    factories.makeMarkupEditor = &CreateMarkupEditor;
    factories.makeStampEditor = &make_stamp_editor;
    return factories;
}

EditorFactories &EditingEditorFactories()
{
    static EditorFactories factories = DefaultEditorFactories();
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
    EditorFactories &factories = EditingEditorFactories();
    EditorFactories const defaults = DefaultEditorFactories();
    if (!factories.makeMarkupEditor)
        factories.makeMarkupEditor = defaults.makeMarkupEditor;
    if (!factories.makeStampEditor)
        factories.makeStampEditor = defaults.makeStampEditor;
}

bool const registered = RegisterHookInstaller(&install_editing_hooks);

} // namespace
