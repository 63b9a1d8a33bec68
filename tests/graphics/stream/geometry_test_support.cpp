/*
 * geometry_test_support.cpp - helpers of the geometry record tests.
 */
#include "tests/graphics/stream/geometry_test_support.h"

#include <cstdio>
#include <cstring>

std::vector<char> write_bytes(Test_Toolkit &tk, BBaseOpcodeHandler &handler, TK_Status &status,
                              ID_Key key)
{
    Tsf_Writer w(tk, 7); // a small block cuts every field somewhere
    status = w.record(handler, key);
    return w.finish();
}

std::vector<char> header_bytes(int version)
{
    char text[32];
    std::snprintf(text, sizeof text, ";; TSF V%d.%02d \n", version / 100, version % 100);
    return std::vector<char>(text, text + std::strlen(text));
}

TK_Status read_part(Test_Toolkit &tk, BBaseOpcodeHandler &handler, std::vector<char> bytes,
                    int header_version)
{
    std::vector<char> head = header_bytes(header_version);
    // The header comment sets the version of the stream being read.
    if (tk.ParseBuffer(head.data(), static_cast<int>(head.size())) != TK_Pending)
        return TK_Error;
    // Feed the bytes one at a time: every field must resume.
    TK_Status status = TK_Pending;
    for (size_t i = 0; i < bytes.size() && status == TK_Pending; ++i) {
        tk.accumulator().set_data(&bytes[i], 1);
        status = handler.Read(tk);
        if (status == TK_Pending)
            tk.accumulator().save();
    }
    if (bytes.empty())
        status = handler.Read(tk);
    return status;
}

void put_int(std::vector<char> &out, int value)
{
    uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(v >> (8 * i)));
}

void put_float(std::vector<char> &out, float value)
{
    uint32_t v;
    std::memcpy(&v, &value, 4);
    put_int(out, static_cast<int>(v));
}
