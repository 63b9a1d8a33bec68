/*
 * structure_records.h - handlers of the records that carry a TSF stream's
 * structure rather than scene content: the opcode reader, refused opcodes,
 * termination and pause, comments and the header, file information,
 * compressed runs, the geometry-attribute scope, segments, tags,
 * renumbering, references to other segments, bounding volumes and the
 * streaming mode.
 *
 * A stream is a sequence of records, each an opcode byte followed by the
 * fields of its handler, with no length prefix. A stream written by the
 * toolkit starts with the header comment "; TSF V14.50 " and a line break,
 * then the File_Info record; it ends with the Termination record 0x00.
 */
#pragma once

#include "graphics/stream/opcode_handler.h"
#include "platform/base/export.h"

/* Reads the opcode byte between records and hands on to the record's
 * handler in the same call (opcode 0xFE, never in a stream). */
class TOLVAR_EXPORT TK_Pseudo_Handler : public BBaseOpcodeHandler {
public:
    TK_Pseudo_Handler() : BBaseOpcodeHandler(0xFE) {}
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
};

/* Bound to every opcode without a record handler: reading one stops the
 * stream with "unhandled opcode %s read". */
class TOLVAR_EXPORT TK_Unhandled_Opcode : public BBaseOpcodeHandler {
public:
    explicit TK_Unhandled_Opcode(unsigned char opcode) : BBaseOpcodeHandler(opcode) {}
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
};

/* 0x00 Termination (TK_Complete) and 0x01 Pause (TK_Pause). */
class TOLVAR_EXPORT TK_Termination : public BBaseOpcodeHandler {
public:
    explicit TK_Termination(unsigned char opcode) : BBaseOpcodeHandler(opcode) {}
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    TK_Status Execute(BStreamFileToolkit &tk) override;
};

/* ';' Comment: a line of text. The first comment after Restart is the
 * header that carries the stream's version. */
class TOLVAR_EXPORT TK_Comment : public BBaseOpcodeHandler {
public:
    /* Longest comment line read; a longer one is refused. */
    enum { Max_Length = 1 << 20 };

    explicit TK_Comment(char const *comment = nullptr);
    ~TK_Comment() override;
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    TK_Status Execute(BStreamFileToolkit &tk) override;
    void Reset() override;

    /* Copies text as the comment (null clears it). */
    void SetComment(char const *text);
    /* Room for length characters, terminated at length. */
    void SetComment(int length);
    char const *GetComment() const { return m_comment ? m_comment : ""; }
    /* After a read: characters plus 1 (the terminator); after SetComment:
     * the characters. */
    int GetLength() const { return m_length; }

protected:
    bool reserve(int characters);

    char *m_comment = nullptr;
    int m_length = 0;
    int m_allocated = 0;
};

/* Writes the header: the Comment "; TSF V%d.%02d " of the target version,
 * then File_Info. Write only; installed in no slot. */
class TOLVAR_EXPORT TK_Header : public BBaseOpcodeHandler {
public:
    TK_Header() : BBaseOpcodeHandler(0) {}
    ~TK_Header() override;
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    void Reset() override;

protected:
    BBaseOpcodeHandler *m_current_object = nullptr;
};

/* 'I' File_Info: the write flags of the stream. */
class TOLVAR_EXPORT TK_File_Info : public BBaseOpcodeHandler {
public:
    TK_File_Info() : BBaseOpcodeHandler('I') {}
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    TK_Status Execute(BStreamFileToolkit &tk) override;
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant) override;
    using BBaseOpcodeHandler::Interpret;

    void SetFlags(int flags) { m_flags = flags; }
    int GetFlags() const { return m_flags; }

protected:
    int m_flags = 0;
};

/* 'Z' Start_Compression and 'z' Stop_Compression. */
class TOLVAR_EXPORT TK_Compression : public BBaseOpcodeHandler {
public:
    explicit TK_Compression(unsigned char opcode) : BBaseOpcodeHandler(opcode) {}
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    TK_Status Execute(BStreamFileToolkit &tk) override;
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant) override;
    using BBaseOpcodeHandler::Interpret;
};

/* ':' Geometry_Attibutes: opens an attribute scope on the geometry just
 * read; the next Termination record closes it. */
class TOLVAR_EXPORT TK_Geometry_Attributes : public BBaseOpcodeHandler {
public:
    TK_Geometry_Attributes() : BBaseOpcodeHandler(':') {}
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    TK_Status Execute(BStreamFileToolkit &tk) override;
};

/* '(' Open_Segment: a segment name of at most 255 bytes. */
class TOLVAR_EXPORT TK_Open_Segment : public BBaseOpcodeHandler {
public:
    TK_Open_Segment() : BBaseOpcodeHandler('(') {}
    ~TK_Open_Segment() override;
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    void Reset() override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    void SetSegment(char const *name);
    /* Room for length bytes, terminated at length. */
    void SetSegment(int length);
    char const *GetSegment() const { return m_string ? m_string : ""; }
    int GetLength() const { return m_length; }

protected:
    int m_length = 0;
    int m_allocated = 0;
    char *m_string = nullptr;
};

/* ')' Close_Segment. */
class TOLVAR_EXPORT TK_Close_Segment : public BBaseOpcodeHandler {
public:
    TK_Close_Segment() : BBaseOpcodeHandler(')') {}
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;
};

/* The layout shared by records that carry one file index after the
 * opcode: Write puts the index, Read gets it, both log it as "[%d]" with
 * the tagging log option. Derived records add what the index means. */
class TOLVAR_EXPORT TK_Index_Record : public BBaseOpcodeHandler {
public:
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    void Reset() override;

    void SetIndex(int index) { m_index = index; }
    int GetIndex() const { return m_index; }

protected:
    explicit TK_Index_Record(unsigned char opcode) : BBaseOpcodeHandler(opcode) {}

    int m_index = 0;
};

/* 's' Reopen_Segment: the file index of a segment to reopen; reading it
 * opens one nesting level. */
class TOLVAR_EXPORT TK_Reopen_Segment : public TK_Index_Record {
public:
    TK_Reopen_Segment() : TK_Index_Record('s') {}
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;
};

/* 0x7F Delete_Object: the file index of an object to delete. */
class TOLVAR_EXPORT TK_Delete_Object : public TK_Index_Record {
public:
    TK_Delete_Object() : TK_Index_Record(0x7F) {}
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;
};

/* 'K' Renumber_Key_Global, 'k' Renumber_Key_Local, '0' Priority: one
 * 32-bit key (or priority). */
class TOLVAR_EXPORT TK_Renumber : public BBaseOpcodeHandler {
public:
    explicit TK_Renumber(unsigned char opcode, ID_Key key = 0)
        : BBaseOpcodeHandler(opcode), m_key(key)
    {
    }
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    void SetKey(ID_Key key) { m_key = key; }
    ID_Key GetKey() const { return m_key; }

protected:
    ID_Key m_key;
};

/* 'q' Tag: gives the last keys the next file indices, on both sides. */
class TOLVAR_EXPORT TK_Tag : public BBaseOpcodeHandler {
public:
    TK_Tag() : BBaseOpcodeHandler('q') {}
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    TK_Status Execute(BStreamFileToolkit &tk) override;
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant) override;
    using BBaseOpcodeHandler::Interpret;
};

/* '<' Include_Segment and '{' Style_Segment: a path and an optional
 * condition, each at most 255 bytes. */
class TOLVAR_EXPORT TK_Referenced_Segment : public BBaseOpcodeHandler {
public:
    explicit TK_Referenced_Segment(unsigned char opcode) : BBaseOpcodeHandler(opcode) {}
    ~TK_Referenced_Segment() override;
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    void Reset() override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    void SetSegment(char const *path);
    void SetSegment(int length);
    char const *GetSegment() const { return m_string ? m_string : ""; }
    int GetLength() const { return m_length; }
    void SetCondition(char const *condition);
    void SetCondition(int length);
    char const *GetCondition() const { return m_condition ? m_condition : ""; }
    int GetConditionLength() const { return m_cond_length; }

protected:
    int m_length = 0;
    int m_allocated = 0;
    char *m_string = nullptr;
    int m_cond_length = 0;
    int m_cond_allocated = 0;
    char *m_condition = nullptr;
    int m_index = -1;                            // used by the scene binding
    unsigned char m_follow = 1;                  // used by the scene binding
    BBaseOpcodeHandler *m_referee = nullptr;     // owned; scene binding
};

/* 'b' Bounding (of the current segment or geometry) and 'B' Bounding_Info
 * (of the whole stream): a cuboid (type 0, min xyz and max xyz) or a sphere
 * (type 1, centre xyz and radius). */
class TOLVAR_EXPORT TK_Bounding : public BBaseOpcodeHandler {
public:
    enum { Type_Cuboid = 0, Type_Sphere = 1 };

    explicit TK_Bounding(unsigned char opcode) : BBaseOpcodeHandler(opcode) {}
    TK_Bounding(unsigned char opcode, float const *min, float const *max);
    TK_Bounding(unsigned char opcode, float const *centre, float radius);
    /* Copies the values and the type (and the opcode). */
    TK_Bounding(TK_Bounding const &other);
    TK_Bounding &operator=(TK_Bounding const &other);

    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    float const *GetValues() const { return m_values; }
    unsigned char GetType() const { return m_type; }

protected:
    /* Bounding_Info sets the toolkit's world bounding from the values, on
     * write and on read alike; 'b' leaves it alone. */
    void publish_world(BStreamFileToolkit &tk) const;

    float m_values[6] = {};
    unsigned char m_type = Type_Cuboid;
};

/* ',' <Streaming_Mode>: read as a pause; writes nothing. */
class TOLVAR_EXPORT TK_Streaming : public BBaseOpcodeHandler {
public:
    TK_Streaming() : BBaseOpcodeHandler(',') {}
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;
};
