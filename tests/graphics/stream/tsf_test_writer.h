/*
 * tsf_test_writer.h - a small whole-stream writer for the stream toolkit's
 * tests, and a toolkit that opens its protected services to them.
 *
 * The writer produces the framing the scene binding's writer produces:
 * header (comment and File_Info), optional Bounding_Info, a compressed run
 * around the records, Pause records, the Dictionary record when asked for
 * and the Termination record. It drives the toolkit's accumulator through
 * PrepareBuffer with an output block of a chosen size, so tests can cut the
 * output anywhere.
 */
#pragma once

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/stream/tsf_toolkit.h"

/* A plain toolkit whose protected services the tests reach directly. */
class Test_Toolkit : public BStreamFileToolkit {
public:
    using BStreamFileToolkit::accumulator;
    using BStreamFileToolkit::context_key;
    using BStreamFileToolkit::find_instance;
    using BStreamFileToolkit::find_segment;
    using BStreamFileToolkit::issorted_revisit;
    using BStreamFileToolkit::last_key;
    using BStreamFileToolkit::mark_position;
    using BStreamFileToolkit::nesting;
    using BStreamFileToolkit::pass;
    using BStreamFileToolkit::record_instance;
    using BStreamFileToolkit::remember_segment;
    using BStreamFileToolkit::revisit;
    using BStreamFileToolkit::set_context_key;
    using BStreamFileToolkit::sort_revisit;
    using BStreamFileToolkit::tag;
    using BStreamFileToolkit::translator;

    Internal_Revisit_Item *revisit_list() const { return m_revisit; }
};

/* A record to write and the key of the object it describes (the
 * toolkit's last key while it is written; kNoKey for none). */
constexpr ID_Key kNoKey = INT32_MIN;
struct Keyed {
    BBaseOpcodeHandler *handler;
    ID_Key key = kNoKey;
};

/* Writes records through a toolkit into a byte vector, block by block. */
class Tsf_Writer {
public:
    Tsf_Writer(Test_Toolkit &tk, int block_size = 32768);

    /* Each call writes one record completely, flushing full blocks, and
     * answers the handler's final status (TK_Normal on success). */
    TK_Status header();
    TK_Status record(BBaseOpcodeHandler &handler, ID_Key key = kNoKey);
    /* Writes the toolkit's own handler of an opcode (Reset before and
     * after), e.g. 'Z', 'z', 0x01 or 0x00. */
    TK_Status opcode(unsigned char op);
    /* Sets the dictionary offset to where the record starts, writes the
     * toolkit's 'D' handler and records the dictionary size. */
    TK_Status dictionary();
    /* Appends what is left in the current block; answers the stream. */
    std::vector<char> const &finish();

    /* The usual whole stream: header, optional 'B' box, 'Z' (unless write
     * flag 0x100), the records, 'z', a Pause, the dictionary with write
     * flag 0x400, Termination. */
    std::vector<char> const &whole(std::vector<Keyed> const &records,
                                   float const *box = nullptr);

    std::vector<char> const &bytes() const { return m_out; }

private:
    TK_Status drive(BBaseOpcodeHandler &handler);
    bool flush_block();

    Test_Toolkit &m_tk;
    std::vector<char> m_block;
    std::vector<char> m_out;
};

/* Writes bytes to a file; answers false on failure. */
bool write_file(std::string const &path, std::vector<char> const &bytes);
/* A fresh path in the test's temporary folder. */
std::string temp_path(std::string const &leaf);
/* The whole content of a text file ("" when absent). */
std::string read_text(std::string const &path);
