/*
 * scripted_answers.h - the dialogs' side of the scripted answers of
 * common_dialogs.h: taking the first queued answer of a kind.
 */
#pragma once

#include "platform/ui/controls/common_dialogs.h"

namespace platform::ui {

/* Removes the first queued answer of kind into *out; false when none is
 * queued. */
bool take_scripted_answer(ScriptedKind kind, ScriptedAnswer *out);

} // namespace platform::ui
