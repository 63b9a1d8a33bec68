/*
 * record_test_util.h - helpers for the tests of single records: write one
 * record to bytes, read bytes (after the opcode) into a handler in blocks
 * of any size, set the version of the "file" being read, build expected
 * little-endian bytes, and remember the messages reported through Error.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/graphics/stream/tsf_test_writer.h"

using Bytes = std::vector<unsigned char>;

/* A test toolkit that remembers the last message given to Error. */
class Msg_Toolkit : public Test_Toolkit {
public:
    TK_Status Error(char const *message = nullptr) const override
    {
        m_last = message != nullptr ? message : "";
        ++m_errors;
        return Test_Toolkit::Error(message);
    }
    mutable std::string m_last;
    mutable int m_errors = 0;
};

/* Writes handler as one record (the handler is Reset afterwards, as the
 * writer does); status receives the handler's final status. */
inline Bytes write_record(Test_Toolkit &tk, BBaseOpcodeHandler &handler,
                          TK_Status *status = nullptr, int block_size = 32768)
{
    Tsf_Writer w(tk, block_size);
    TK_Status s = w.record(handler);
    if (status != nullptr)
        *status = s;
    std::vector<char> const &out = w.finish();
    return Bytes(out.begin(), out.end());
}

/* Reads body (the record's bytes after its opcode) into handler, handing
 * the toolkit block bytes at a time (all at once for 0). Answers the last
 * status of Read: TK_Pending when body ended before the record did. */
inline TK_Status read_record(Test_Toolkit &tk, BBaseOpcodeHandler &handler, Bytes const &body,
                             int block = 0)
{
    static char empty = 0;
    size_t at = 0;
    size_t step = block > 0 ? static_cast<size_t>(block) : body.size();
    if (body.empty()) {
        tk.accumulator().set_data(&empty, 0);
        return handler.Read(tk);
    }
    TK_Status status = TK_Pending;
    while (at < body.size()) {
        size_t n = step < body.size() - at ? step : body.size() - at;
        tk.accumulator().set_data(reinterpret_cast<char *>(const_cast<unsigned char *>(body.data())) + at,
                                  static_cast<int>(n));
        at += n;
        status = handler.Read(tk);
        if (status != TK_Pending)
            return status;
        tk.accumulator().save();
    }
    return status;
}

/* Makes the toolkit take version as the version of the file it reads. */
inline void set_file_version(Test_Toolkit &tk, int version)
{
    char header[32];
    std::snprintf(header, sizeof header, ";; TSF V%d.%02d \n", version / 100, version % 100);
    tk.ParseBuffer(header, static_cast<int>(std::strlen(header)));
}

/* Expected-bytes builders: append little-endian fields to a byte list. */
inline void put8(Bytes &b, int v) { b.push_back(static_cast<unsigned char>(v)); }
inline void put16(Bytes &b, int v)
{
    put8(b, v & 0xFF);
    put8(b, (v >> 8) & 0xFF);
}
inline void put32(Bytes &b, int64_t v)
{
    uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        put8(b, static_cast<int>((u >> (8 * i)) & 0xFF));
}
inline void putf(Bytes &b, float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    put32(b, u);
}
inline void puts_(Bytes &b, std::string const &s) { b.insert(b.end(), s.begin(), s.end()); }
inline Bytes bytes(std::initializer_list<int> list)
{
    Bytes b;
    for (int v : list)
        put8(b, v);
    return b;
}
/* The bytes of a record after its opcode. */
inline Bytes body_of(Bytes const &record) { return Bytes(record.begin() + 1, record.end()); }
