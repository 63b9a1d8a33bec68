// record_blocks.h - writing one record through a stream toolkit the way a
// file writer does: the output handed on in the file reader's block size.
#pragma once

#include <vector>

#include "graphics/stream/tsf_types.h"

constexpr int kFileBlock = 32 * 1024; // the file reader's block size

/* Writes one record into out (its bytes, opcode included), handing the
 * output on in blocks of kFileBlock. Toolkit exposes mark_position. */
template <typename Toolkit, typename Record>
void write_record_in_blocks(Toolkit &tk, Record &record, std::vector<char> &out)
{
    static char block[kFileBlock];
    out.clear();
    tk.PrepareBuffer(block, kFileBlock);
    tk.mark_position();
    // Hands each full block on; bytes the accumulator held back flow into
    // the next one, which is handed on as well when they fill it.
    auto flush = [&] {
        do
            out.insert(out.end(), block, block + tk.CurrentBufferLength());
        while (tk.PrepareBuffer(block, kFileBlock) == TK_Pending);
    };
    while (record.Write(tk) == TK_Pending)
        flush();
    flush();
    // The last held bytes went into a block of their own.
    out.insert(out.end(), block, block + tk.CurrentBufferLength());
}
