/*
 * opcode_table.h - the names of the 256 opcode values and the binding of
 * the toolkit's generic record handlers to their opcodes.
 *
 * The names appear in the log and in messages that name an opcode; they
 * are part of the format's vocabulary and are kept exactly, including the
 * historical spelling "Geometry_Attibutes".
 */
#pragma once

#include "platform/base/export.h"

class BStreamFileToolkit;

/* The name of an opcode value, blank-padded to exactly 20 characters. */
TOLVAR_EXPORT char const *tk_opcode_name(unsigned char opcode);

/* Installs, with SetOpcodeHandler, one generic record handler per opcode
 * that has one; every other opcode keeps the handler that refuses it. */
void tk_install_generic_handlers(BStreamFileToolkit &tk);
