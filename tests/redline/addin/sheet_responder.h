// A responder of the add-in's sheet dialogs for tests: it counts the
// dismissals it is told of and keeps whether the last was accepted.
#pragma once

#include "platform/nevrautils/ESheetDialog.h"

namespace sheet_test {

class Responder : public ESheetDialogResponder {
public:
    void SheetDialogDismissed(ESheetDialog *dialog) override
    {
        ++told;
        accepted = dialog->WasAccepted();
    }
    int told = 0;
    bool accepted = false;
};

} // namespace sheet_test
