/*
 * segment_walker.h - HTK_Segment_Walker, the handler that writes one
 * segment of the scene and, through nested walks, its subtree.
 *
 * The walk is an opcode handler whose Write visits the segment's contents
 * through the core's contents searches and writes one record per item
 * through the toolkit's HTK_ handlers; it is resumable across output
 * blocks. The toolkit owns one walk for the top segment; each walk owns
 * the walks of its subsegments. Bodies are in stream_write.cpp.
 */
#pragma once

#include "graphics/stream/opcode_handler.h"
#include "platform/base/export.h"

class TOLVAR_EXPORT HTK_Segment_Walker : public BBaseOpcodeHandler {
public:
    /* No key, no name. */
    HTK_Segment_Walker();
    ~HTK_Segment_Walker() override;

    /* Not used: a walk only writes. */
    TK_Status Read(BStreamFileToolkit &tk) override;
    TK_Status Execute(BStreamFileToolkit &tk) override;
    /* Prepares the walk of key; variant -1 (or key -1) writes no segment
     * record of its own. */
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant) override;
    /* Prepares the walk of key, written under the name path ("@" turned
     * into "$"); "Segment '%s' can not be found" when path names nothing. */
    TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, char const *path) override;
    TK_Status Write(BStreamFileToolkit &tk) override;
    void Reset() override;
    TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const override;

    void SetRootKey(ID_Key key) { m_root_key = key; }
    ID_Key GetRootKey() const { return m_root_key; }
    ID_Key GetKey() const { return m_key; }

protected:
    char *m_name = nullptr;
    ID_Key m_key = -1;
    unsigned char m_no_segment_record = 0;
    ID_Key m_root_key = -1;
    BBaseOpcodeHandler *m_current = nullptr;
    BBaseOpcodeHandler *m_owned = nullptr;
    ID_Key m_item_key = -1;
    int m_saved_key_count = 0;
    ID_Key *m_saved_keys = nullptr;
    ID_Key m_user_key = -1;
    unsigned char m_renumber_opcode = 'k';
    int m_priority = 0;
    unsigned char m_search_open = 0;
    unsigned char m_merge_lines = 0;
    unsigned char m_lines_merged = 0;
    unsigned char m_in_item_attributes = 0;
    BBaseOpcodeHandler *m_deferred = nullptr;
    int m_phase = 0;
};

/* After the walk of the segment `key` written ahead of a record that refers
 * to it: when the walk left that segment's tag on top of the scene's tag
 * stack, writes the tag record (giving the key an index the reference can
 * name) and takes the tag off the stack. */
TOLVAR_EXPORT TK_Status write_walked_segment_tag(BStreamFileToolkit &tk, ID_Key key);
