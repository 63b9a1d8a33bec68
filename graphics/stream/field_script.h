/*
 * field_script.h - a base for records whose fields follow one another under
 * many conditions (the switch records, rendering options, NURBS, textures).
 *
 * Such a record is written and read as a script: straight-line code that
 * names each field in stream order, with ordinary `if`s for the conditions.
 * m_stage counts the fields already moved. Each call of Read or Write runs
 * the script from the top; fields below m_stage are skipped (their values
 * are already in the handler), the next one is moved, and a field that does
 * not fit stops the pass with m_stage on it, so the next call resumes
 * there. Conditions only look at fields that come earlier in the stream,
 * so every pass takes the same path. A field moves whole or not at all.
 */
#pragma once

#include "graphics/stream/opcode_handler.h"
#include "graphics/stream/record_messages.h"
#include "graphics/stream/record_support.h"
#include "graphics/stream/stream_toolkit.h"
#include "platform/base/export.h"

class TOLVAR_EXPORT TK_Field_Script_Handler : public BBaseOpcodeHandler {
protected:
    explicit TK_Field_Script_Handler(int opcode) : BBaseOpcodeHandler(opcode) {}

    /* Starts a pass over the fields. */
    void begin_pass()
    {
        m_field = 0;
        m_pass = TK_Normal;
    }

    /* One field: skipped when already moved, otherwise move() runs and
     * must answer the field's status (it may also check and store what it
     * read: it runs once per field). Answers whether the pass goes on. */
    template <class Move>
    bool step(Move &&move)
    {
        if (m_pass != TK_Normal)
            return false;
        if (m_field++ < m_stage)
            return true;
        TK_Status status = move();
        if (status != TK_Normal) {
            m_pass = status;
            --m_field;
            return false;
        }
        ++m_stage;
        return true;
    }

    /* The common fields: one value or n values moved as one field. */
    template <class T>
    bool put(BStreamFileToolkit &tk, T const &value)
    {
        return step([&] { return PutData(tk, value); });
    }
    template <class T>
    bool put(BStreamFileToolkit &tk, T const *values, int n)
    {
        return step([&] { return n > 0 ? PutData(tk, values, n) : TK_Normal; });
    }
    template <class T>
    bool get(BStreamFileToolkit &tk, T &value)
    {
        return step([&] { return GetData(tk, value); });
    }
    template <class T>
    bool get(BStreamFileToolkit &tk, T *values, int n)
    {
        return step([&] { return n > 0 ? GetData(tk, values, n) : TK_Normal; });
    }
    /* An array of total elements of width values arriving in chunks: the
     * array grows as they come (tk_record::read_growing, m_progress counts
     * the elements); a text is terminated once complete. */
    template <class T>
    bool get_array(BStreamFileToolkit &tk, T *&array, int &capacity, int total, int width = 1)
    {
        return step([&] {
            auto chunk = [&](T *out, int n) { return GetData(tk, out, n); };
            TK_Status status =
                tk_record::read_array(tk, chunk, array, capacity, total, m_progress, 0, width);
            if (status != TK_Normal)
                return status;
            m_progress = 0;
            return TK_Normal;
        });
    }
    bool get_text(BStreamFileToolkit &tk, char *&text, int &capacity, int length)
    {
        return step([&] {
            auto chunk = [&](char *out, int n) { return GetData(tk, out, n); };
            TK_Status status = tk_record::read_text(tk, chunk, text, capacity, length, m_progress);
            if (status != TK_Normal)
                return status;
            m_progress = 0;
            return TK_Normal;
        });
    }
    bool put_opcode(BStreamFileToolkit &tk)
    {
        return step([&] { return PutOpcode(tk, 1); });
    }

    /* Ends a pass: the status that stopped it, or TK_Normal with m_stage
     * -1 once every field has moved. */
    TK_Status end_pass()
    {
        if (m_pass != TK_Normal)
            return m_pass;
        m_stage = -1;
        m_progress = 0;
        return TK_Normal;
    }

    int m_field = 0;
    TK_Status m_pass = TK_Normal;
};
