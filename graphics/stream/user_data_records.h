/*
 * user_data_records.h - records whose data the stream format does not
 * interpret: an application's opaque bytes ('[' Start_User_Data, closed by
 * ']'), an XML text (0x18 XML), a URL (0x15 URL) and the path of a further
 * stream file to read after the current one (0x12 External_Reference).
 *
 * TK_User_Data is part of the toolkit's exported interface: the markup
 * add-in derives its own record from it in another library and installs it
 * as a prewalk handler, so its constructor, destructor, Reset, Clone,
 * buffer operations and protected set_data stay usable from there.
 */
#pragma once

#include "graphics/stream/opcode_handler.h"
#include "platform/base/export.h"

/* '[' Start_User_Data: a 32-bit size, the bytes, and the closing byte ']'. */
class TOLVAR_EXPORT TK_User_Data : public BBaseOpcodeHandler {
public:
    TK_User_Data();
    ~TK_User_Data() override;

    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    /* Does nothing: the bytes belong to whoever installed the handler. */
    TK_Status Execute(BStreamFileToolkit &tk) override;
    /* Frees the buffer; size and capacity 0. */
    void Reset() override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    /* Same as set_data. */
    void SetUserData(int size, char const *bytes = nullptr) { set_data(size, bytes); }
    char *GetUserData() { return m_data; }
    char const *GetUserData() const { return m_data; }
    int GetSize() const { return m_size; }
    int GetCapacity() const { return m_capacity; }
    /* Reallocates the buffer to n bytes, keeping the first min(n, size)
     * bytes; a size above n is cut to n so the buffer always holds it. */
    void Resize(int n);
    /* Grows the buffer to n bytes when it is smaller, then sets size n. */
    void SetSize(int n);

protected:
    /* Replaces the buffer by one of size bytes (capacity size) and copies
     * size bytes from bytes when given (the buffer is left uninitialised
     * otherwise). A negative size counts as 0. */
    void set_data(int size, char const *bytes = nullptr);

    int m_size = 0;
    char *m_data = nullptr;
    int m_capacity = 0;
};

/* 0x18 XML: a 32-bit size and that many bytes, not terminated. Left out
 * of streams for target versions below 705. */
class TOLVAR_EXPORT TK_XML : public BBaseOpcodeHandler {
public:
    TK_XML() : BBaseOpcodeHandler(0x18) {}
    ~TK_XML() override;

    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    /* Does nothing. */
    TK_Status Execute(BStreamFileToolkit &tk) override;
    void Reset() override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    /* Copies size bytes of data (size 0 or null data clears the text). */
    void SetXML(int size, char const *data);
    char const *GetXML() const { return m_data; }
    int GetSize() const { return m_size; }

protected:
    int m_size = 0;
    char *m_data = nullptr;
    int m_capacity = 0;
};

/* The layout of URL and External_Reference: an escaped length (one byte up
 * to 253; 254 and 16 bits; 255 and 32 bits) and the characters. Left out
 * of streams for target versions below 805. */
class TOLVAR_EXPORT TK_Reference_Text : public BBaseOpcodeHandler {
public:
    ~TK_Reference_Text() override;

    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    /* Length 0; the buffer is kept for the next record. */
    void Reset() override;

    /* Copies text (null clears it). */
    void SetString(char const *text);
    /* Room for length characters, terminated at length. */
    void SetString(int length);
    char const *GetString() const { return m_string ? m_string : ""; }
    int GetLength() const { return m_length; }
    int GetCapacity() const { return m_capacity; }

protected:
    explicit TK_Reference_Text(unsigned char opcode) : BBaseOpcodeHandler(opcode) {}

    int m_length = 0;
    int m_capacity = 0;
    char *m_string = nullptr;
};

/* 0x15 URL. */
class TOLVAR_EXPORT TK_URL : public TK_Reference_Text {
public:
    TK_URL() : TK_Reference_Text(0x15) {}
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;
};

/* 0x12 External_Reference: Execute queues the path with the toolkit (see
 * BStreamFileToolkit::AddExternalReference), in the context of the
 * innermost open segment (-1 when none). */
class TOLVAR_EXPORT TK_External_Reference : public TK_Reference_Text {
public:
    TK_External_Reference() : TK_Reference_Text(0x12) {}
    TK_Status Execute(BStreamFileToolkit &tk) override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;
};
