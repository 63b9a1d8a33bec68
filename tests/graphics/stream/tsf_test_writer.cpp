/*
 * tsf_test_writer.cpp - the tests' whole-stream writer.
 */
#include "tests/graphics/stream/tsf_test_writer.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

// Turns handlers into a finished byte stream by lending the toolkit one fixed-size block and
// copying it out whenever a handler answers TK_Pending. Records pass through drive, which repeats
// Write on the same handler while flush_block empties the block in between. The constructor
// attaches the block, so writing can start at once, but finish must come last because the tail
// stays in the block until then. The toolkit is held by reference and must outlive the writer. The
// free functions keep the tests' files in a folder per process.
Tsf_Writer::Tsf_Writer(Test_Toolkit &tk, int block_size)
    : m_tk(tk), m_block(static_cast<size_t>(block_size))
{
    m_tk.PrepareBuffer(m_block.data(), block_size);
}

bool Tsf_Writer::flush_block()
{
    // Hand the full block on, then attach it again; bytes held back by the
    // accumulator flow into it, perhaps filling it once more.
    for (int guard = 0; guard < 1 << 24; ++guard) {
        // Count and copy come before PrepareBuffer, since held bytes may overwrite the block from
        // its start.
        int used = m_tk.CurrentBufferLength();
        m_out.insert(m_out.end(), m_block.begin(), m_block.begin() + used);
        TK_Status status = m_tk.PrepareBuffer(m_block.data(), static_cast<int>(m_block.size()));
        if (status == TK_Normal)
            return true;
        if (status != TK_Pending)
            return false;
    }
    return false;
}

TK_Status Tsf_Writer::drive(BBaseOpcodeHandler &handler)
{
    // Done once per record, not again when a pending handler resumes.
    m_tk.mark_position();
    for (int guard = 0; guard < 1 << 24; ++guard) {
        TK_Status status = handler.Write(m_tk);
        if (status != TK_Pending)
            return status;
        if (!flush_block())
            return TK_Error;
    }
    return TK_Error;
}

TK_Status Tsf_Writer::header()
{
    TK_Header header;
    return drive(header);
}

TK_Status Tsf_Writer::record(BBaseOpcodeHandler &handler, ID_Key key)
{
    // Without the clear, the previous record's key would still stand for a record that has none.
    if (key == kNoKey)
        m_tk.ClearLastKey();
    else
        m_tk.SetLastKey(key);
    TK_Status status = drive(handler);
    handler.Reset();
    return status;
}

TK_Status Tsf_Writer::opcode(unsigned char op)
{
    BBaseOpcodeHandler *handler = m_tk.GetOpcodeHandler(op);
    handler->Reset();
    return record(*handler);
}

TK_Status Tsf_Writer::dictionary()
{
    int start = static_cast<int>(m_tk.GetFileOffset()) + m_tk.accumulator().generated();
    m_tk.SetDictionaryOffset(start);
    TK_Status status = opcode('D');
    // The same sum is taken before and after the record: 1000 before and 1240 after give a size of
    // 240.
    m_tk.SetDictionarySize(static_cast<int>(m_tk.GetFileOffset()) +
                           m_tk.accumulator().generated() - start);
    return status;
}

std::vector<char> const &Tsf_Writer::finish()
{
    // The last record may have left output held for a further block.
    for (;;) {
        int used = m_tk.CurrentBufferLength();
        m_out.insert(m_out.end(), m_block.begin(), m_block.begin() + used);
        // Asked before PrepareBuffer, which moves held bytes into the block; those bytes need one
        // more round to be copied out.
        bool more = m_tk.accumulator().held() > 0;
        m_tk.PrepareBuffer(m_block.data(), static_cast<int>(m_block.size()));
        if (!more)
            break;
    }
    return m_out;
}

std::vector<char> const &Tsf_Writer::whole(std::vector<Keyed> const &records,
                                           float const *box)
{
    header();
    if (box != nullptr) {
        // The box is six floats, with the second corner starting at box[3].
        TK_Bounding bounding('B', box, box + 3);
        record(bounding);
    }
    bool compress = m_tk.GetWriteFlags(TK_Disable_Compression) == 0;
    if (compress)
        opcode('Z');
    for (Keyed const &r : records)
        record(*r.handler, r.key);
    if (compress)
        opcode('z');
    opcode(0x01);
    // Written after 'z', so the dictionary lies outside the compressed run.
    if (m_tk.GetWriteFlags(TK_Generate_Dictionary) != 0 &&
        m_tk.GetWriteFlags(TK_No_Dictionary_Record) == 0)
        dictionary();
    opcode(0x00);
    return finish();
}

bool write_file(std::string const &path, std::vector<char> const &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

namespace {

// The test process's own folder, removed when the process ends.
struct Temp_Folder {
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("tolvar_stream_tests_" + std::to_string(getpid()));
    ~Temp_Folder()
    {
        // The error_code form does not throw, as a destructor must not.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

} // namespace

std::string temp_path(std::string const &leaf)
{
    static Temp_Folder folder;
    std::filesystem::create_directories(folder.dir);
    return (folder.dir / leaf).string();
}

std::string read_text(std::string const &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
