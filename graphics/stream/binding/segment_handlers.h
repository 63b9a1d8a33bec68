/*
 * segment_handlers.h - the scene-bound handlers of the records that build
 * and navigate a stream's segment tree: opening, closing and reopening
 * segments, include and style references, renumbering and priority,
 * deletion, streaming mode and the two bounding records.
 *
 * Every HTK_ class is the scene-bound twin of the TK_ record class of the
 * same name: the TK_ class moves the record's bytes; the HTK_ class turns a
 * record that was read into objects of the graphics core (Execute) and
 * fills a record from an existing object before it is written
 * (Interpret). The contract all of them keep:
 *  - Execute runs after the record's Read completed, with the segment on
 *    top of the toolkit's segment stack open in the core (or the reader's
 *    caller's segment when the stack is empty). It creates the object
 *    through core entry points and makes its key the toolkit's last key,
 *    so that the attribute, renumber and tag records that follow apply to
 *    it. TK_Normal on success; an index it cannot resolve or a value it
 *    does not serve answers the toolkit's Error (TK_Error).
 *  - Interpret runs before Write on the writer's side: it queries the
 *    object of the given key through the core's Show_ entries and fills
 *    the record. Records the writer fills itself answer Error.
 *  - Clone makes a handler of the same class and opcode in its
 *    construction state; on allocation failure it stores null and reports
 *    "memory allocation in<class>::clone failed".
 * Handlers are not copyable, as their record classes are not.
 */
#pragma once

#include <string>

#include "graphics/stream/structure_records.h"
#include "platform/base/export.h"

class HTK_Segment_Walker;

/* '(' Open_Segment. */
class TOLVAR_EXPORT HTK_Open_Segment : public TK_Open_Segment {
public:
    HTK_Open_Segment() = default;
    /* Creates the named segment below the core's open segment, pushes it
     * on the toolkit's segment stack and makes it the last key; each path
     * component of the form "$" and hexadecimal digits is registered as a
     * segment to make unnamed when the read is complete. A name that is
     * not a relative path of plain components fails with Error and
     * creates nothing (see segment_handlers.cpp). A name that would
     * reach deeper below the read base than the scene toolkit's nesting
     * limit fails with "segments nest past the limit set for this read".
     * Every segment the name may make is charged to the read's expansion
     * account (256 bytes each, and the name's bytes) before anything is
     * made: past the account's allowance the record fails with its
     * message. */
    TK_Status Execute(BStreamFileToolkit &tk) override;
    /* special is the segment's name, given by the writer. */
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, char const *special) override;
    using TK_Open_Segment::Interpret;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    /* Whether name is one the reader accepts: empty (a nameless
     * subsegment), or components separated by single '/', each a plain
     * name or ".."; never an absolute path, an alias, "^", an "@" key,
     * wildcards or lists. The one alias path accepted is the segment the
     * writer puts stream textures in. */
    static bool name_is_acceptable(char const *name);
};

/* ')' Close_Segment. */
class TOLVAR_EXPORT HTK_Close_Segment : public TK_Close_Segment {
public:
    HTK_Close_Segment() = default;
    /* Pops the toolkit's segment stack; the popped key becomes the last
     * key. */
    TK_Status Execute(BStreamFileToolkit &tk) override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;
};

/* 's' Reopen_Segment: a segment by its file index. */
class TOLVAR_EXPORT HTK_Reopen_Segment : public TK_Reopen_Segment {
public:
    /* The index is -1 until read or interpreted. */
    HTK_Reopen_Segment() { m_index = -1; }
    /* Pushes the segment of the index and makes it the last key; an index
     * with no key is an Error. */
    TK_Status Execute(BStreamFileToolkit &tk) override;
    /* The record's index becomes the file index of key; Error when the key
     * has none. */
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant) override;
    using TK_Reopen_Segment::Interpret;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;
};

/* '<' Include_Segment and '{' Style_Segment. */
class TOLVAR_EXPORT HTK_Referenced_Segment : public TK_Referenced_Segment {
public:
    explicit HTK_Referenced_Segment(unsigned char opcode) : TK_Referenced_Segment(opcode) {}
    ~HTK_Referenced_Segment() override;
    /* Includes ('<') or styles ('{') the record's path with its condition
     * into the core's open segment; the reference's key becomes the last
     * key. */
    TK_Status Execute(BStreamFileToolkit &tk) override;
    /* Fills the record from the include or style item of key: the
     * referenced segment's path, relative to the segment being written
     * where both lie under the write's root or a library ("../" steps,
     * "$" for unnamed components), and the condition. TK_Abort (9), record
     * unfilled, when the referenced segment is excluded. */
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant) override;
    using TK_Referenced_Segment::Interpret;
    /* Resumable: first the referenced tree when it is not yet in the
     * stream (through a nested segment walk), then its Tag record when one
     * is pending, then the record itself. */
    TK_Status Write(BStreamFileToolkit &tk) override;
    void Reset() override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    /* The key of the segment the whole write started from (set by the
     * writer's walk). */
    void SetRootKey(ID_Key key) { m_root_key = key; }
    ID_Key GetRootKey() const { return m_root_key; }
    /* The referenced segment's internal key, filled by Interpret. */
    void SetReferencedKey(ID_Key key) { m_referenced_key = key; }
    ID_Key GetReferencedKey() const { return m_referenced_key; }
    /* Whether Write puts the referenced tree ahead of the record (on after
     * construction). */
    void SetFollow(bool follow) { m_follow = follow ? 1 : 0; }
    bool GetFollow() const { return m_follow != 0; }

    /* The text written for a reference from the segment out (its full
     * pathname followed by '/') to target (a full pathname), given the
     * candidate roots (each followed by '/') tried in order: target
     * relative to out when the first root that prefixes both allows it
     * within 64 "../" steps, else target itself; every '@' becomes '$'. */
    static std::string relative_reference(std::string const &out, std::string const &target,
                                          std::string const *roots, int root_count);
    /* The same with the '@' of unnamed components kept, as the core reads
     * it: the path the referenced tree's walk is given. */
    static std::string relative_path(std::string const &out, std::string const &target,
                                     std::string const *roots, int root_count);

protected:
    ID_Key m_root_key = -1;
    ID_Key m_referenced_key = -1;
    int m_write_stage = 0;
    HTK_Segment_Walker *m_walker = nullptr; // owned nested walk
    std::string m_walk_path;                // the record's path in the core's form
};

/* 'K' Renumber_Key_Global, 'k' Renumber_Key_Local, '0' Priority. */
class TOLVAR_EXPORT HTK_Renumber : public TK_Renumber {
public:
    explicit HTK_Renumber(unsigned char opcode, ID_Key key = 0) : TK_Renumber(opcode, key) {}
    /* Gives the last key the record's key as a user key, globally ('K') or
     * locally ('k'); a Priority record changes nothing. */
    TK_Status Execute(BStreamFileToolkit &tk) override;
    /* The writer fills these records itself: Error. */
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant) override;
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, char const *special) override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;
};

/* 0x7F Delete_Object. */
class TOLVAR_EXPORT HTK_Delete_Object : public TK_Delete_Object {
public:
    HTK_Delete_Object() { m_index = -1; }
    /* Deletes the object of the record's file index; Error when the index
     * has no key. */
    TK_Status Execute(BStreamFileToolkit &tk) override;
    /* Never written from the scene: Error. */
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant) override;
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, char const *special) override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;
};

/* ',' Streaming_Mode. The record carries no bytes after its opcode; the
 * flag says what Interpret found and is not written. */
class TOLVAR_EXPORT HTK_Streaming : public TK_Streaming {
public:
    HTK_Streaming() = default;
    /* Sets streaming mode "on" on the core's open segment, whatever the
     * flag holds. */
    TK_Status Execute(BStreamFileToolkit &tk) override;
    /* flag = 1 when the open segment's streaming mode is "on". */
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant) override;
    using TK_Streaming::Interpret;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    void SetFlag(bool on) { m_flag = on ? 1 : 0; }
    bool GetFlag() const { return m_flag != 0; }

protected:
    unsigned char m_flag = 0;
};

/* 'b' Bounding (of the open segment) and 'B' Bounding_Info (of the whole
 * stream). */
class TOLVAR_EXPORT HTK_Bounding : public TK_Bounding {
public:
    explicit HTK_Bounding(unsigned char opcode) : TK_Bounding(opcode) {}
    HTK_Bounding(unsigned char opcode, float const *min, float const *max)
        : TK_Bounding(opcode, min, max)
    {
    }
    HTK_Bounding(unsigned char opcode, float const *centre, float radius)
        : TK_Bounding(opcode, centre, radius)
    {
    }
    /* 'b': the cuboid or sphere becomes the open segment's bounding. 'B':
     * the same on a scratch segment that is deleted again, so nothing of
     * the record stays in the scene. A type other than cuboid or sphere is
     * an Error. */
    TK_Status Execute(BStreamFileToolkit &tk) override;
    /* 'B': the circumcuboid of the open segment. 'b': the open segment's
     * own bounding, Error (type 255) when it has none. */
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant) override;
    using TK_Bounding::Interpret;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    void SetType(unsigned char type) { m_type = type; }
    void SetValues(float const *values, int count);
};
