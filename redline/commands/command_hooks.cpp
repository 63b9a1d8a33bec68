/*
 * command_hooks.cpp - the markup commands as the rest of the add-in
 * reaches them: the RedlineHooks slots that build one command on the
 * stack and run it through the calling thread's command runner, and the
 * markup text dialog's font and right-to-left slots. The
 * slots are filled when the library is loaded and the add-in starts
 * (InstallHooks), each only when still empty.
 */
#include "redline/addin/redline_hooks.h"
#include "redline/commands/comment_commands.h"
#include "redline/commands/delete_commands.h"
#include "redline/commands/review_commands.h"
#include "redline/commands/select_command.h"
#include "redline/draw/markup_fonts.h"

namespace {

template <class Slot>
void fill(Slot &slot, Slot value)
{
    if (!slot)
        slot = value;
}

void install_command_hooks(RedlineHooks &hooks)
{
    fill(hooks.runCreateReview, +[](EDocument *document, EString const &name, EString const &phone,
                                    EString const &email, EString const &review_id) {
        ECmdCreateReview command(document, name, phone, email, review_id);
        RunCommand(command);
    });
    fill(hooks.runCreateComment, +[](EDocument *document, EString const &parent_path) {
        ECmdCreateComment command(document, parent_path);
        RunCommand(command);
    });
    fill(hooks.runCaptureCommentView, +[](EDocument *document, TC_Key comment) {
        ECmdCaptureCommentView command(document, comment);
        RunCommand(command);
    });
    fill(hooks.runSetCommentDescription, +[](EDocument *document, TC_Key comment, EString const &description) {
        ECmdSetCommentDescription command(document, comment, description, false);
        RunCommand(command);
    });
    fill(hooks.runSetCommentAccepted, +[](EDocument *document, TC_Key comment, int state) {
        ECmdSetCommentAccepted command(document, comment, state);
        RunCommand(command);
    });
    fill(hooks.runShowComment, +[](EDocument *document, TC_Key comment, bool refresh) {
        ECmdShowComment command(document, comment, refresh);
        RunCommand(command);
    });
    fill(hooks.runLeaveComment, +[](EDocument *document) {
        ECmdLeaveComment command(document);
        RunCommand(command);
    });
    fill(hooks.runSelectMarkup, +[](EDocument *document, TC_Key key, bool record_only) {
        ECmdSelectMarkup command(document, key, record_only);
        RunCommand(command);
    });
    fill(hooks.runDeleteMarkup, +[](EDocument *document, TC_Key key) {
        ECmdDeleteMarkup command(document, key);
        RunCommand(command);
    });
    fill(hooks.activateComment, +[](EDocument *document, TC_Key key, bool review, bool refresh) {
        ECmdActivateComment command(document, key, review, refresh);
        RunCommand(command);
    });
    fill(hooks.exitCommentMode, +[](EDocument *document, bool rebuild) {
        ECmdExitCommentMode command(document, rebuild);
        RunCommand(command);
    });
    // The markup text dialog's font and its right-to-left lines.
    fill(hooks.findMarkupFont, +[](int key, EString *name) {
        EString face;
        float const size = FindMarkupFont(&face, key);
        if (name && !face.IsEmpty())
            *name = face;
        return size;
    });
    fill(hooks.convertRightToLeft, +[](EString &text) { ConvertRightToLeft(text); });
    fill(hooks.switchMeasureOperator, +[](EDocument *document, bool dimension) {
        ECmdSwitchMeasureOperator command(document, dimension);
        RunCommand(command);
    });
}

bool const registered = RegisterHookInstaller(&install_command_hooks);

} // namespace
