/*
 * binding_test_support.h - aids of the stream binding's tests: a scene
 * toolkit that keeps the messages it reports and opens its protected
 * services, streams written record by record, and reading a stream into a
 * segment of the core.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/stream/binding/stream_file_toolkit.h"
#include "tests/graphics/stream/tsf_test_writer.h"
#include "tolvar.h"

/* A scene toolkit that records every message it reports. */
class Capturing_Toolkit : public HStreamFileToolkit {
public:
    using HStreamFileToolkit::read_completed;

    TK_Status Error(char const *message = nullptr) const override
    {
        messages.push_back(message != nullptr ? message : "");
        return HStreamFileToolkit::Error(message);
    }
    bool reported(char const *message) const
    {
        for (std::string const &m : messages)
            if (m == message)
                return true;
        return false;
    }
    int unnamed_count() const
    {
        int n = 0;
        for (Unnamed_Node *node = GetUnnamedSegments(); node != nullptr; node = node->next)
            ++n;
        return n;
    }
    int tag_count() const
    {
        int n = 0;
        for (Tag_Node *node = GetTags(); node != nullptr; node = node->next)
            ++n;
        return n;
    }

    mutable std::vector<std::string> messages;
};

/* A record of just its opcode byte (the Streaming_Mode record, which the
 * toolkit's own handler never writes). */
class Bare_Opcode : public BBaseOpcodeHandler {
public:
    explicit Bare_Opcode(unsigned char opcode) : BBaseOpcodeHandler(opcode) {}
    TK_Status Read(BStreamFileToolkit &) override { return TK_Normal; }
    TK_Status Write(BStreamFileToolkit &tk) override
    {
        TK_Status status = PutOpcode(tk, 0);
        if (status == TK_Normal)
            m_stage = -1;
        return status;
    }
};

/* A whole stream (header, compressed run, Termination) of the records.
 * Writing resets each handler, which empties its fields: a handler serves
 * one stream. */
inline std::vector<char> stream_of(std::vector<Keyed> const &records)
{
    Test_Toolkit tk;
    Tsf_Writer writer(tk);
    return writer.whole(records);
}

/* The header and the records only: a stream that stops early. */
inline std::vector<char> unfinished_stream_of(std::vector<Keyed> const &records)
{
    Test_Toolkit tk;
    tk.SetWriteFlags(TK_Disable_Compression);
    Tsf_Writer writer(tk);
    writer.header();
    for (Keyed const &r : records)
        EXPECT_EQ(writer.record(*r.handler, r.key), TK_Normal);
    return writer.finish();
}

inline int open_segment_count()
{
    int32_t count = 0;
    TC_Begin_Open_Segment_Search();
    TC_Show_Open_Segment_Count(&count);
    TC_End_Open_Segment_Search();
    return count;
}

/* Parses bytes into the segment target the way the whole-file reader
 * does, closing what a failed read left open; the open-segment depth is
 * back where it was. */
inline TK_Status read_into(char const *target, std::vector<char> const &bytes,
                           HStreamFileToolkit &tk)
{
    TC_Open_Segment(target);
    int before = open_segment_count();
    TK_Status status = tk.ParseBuffer(bytes.data(), static_cast<int>(bytes.size()));
    for (int surplus = open_segment_count() - before; surplus > 0; --surplus)
        TC_Close_Segment();
    EXPECT_EQ(open_segment_count(), before);
    TC_Close_Segment();
    return status;
}

inline bool segment_exists(char const *path)
{
    return TC_QShow_Existence(path, "self") != 0;
}

inline std::string key_path(TC_Key key)
{
    std::vector<char> text(4096, '\0');
    TC_Show_Segment(key, text.data());
    return text.data();
}

inline int subsegment_count(char const *path)
{
    int32_t count = 0;
    TC_Begin_Contents_Search(path, "subsegments");
    TC_Show_Contents_Count(&count);
    TC_End_Contents_Search();
    return count;
}

/* Every test starts from a fresh graphics system. */
class Scene_Test : public ::testing::Test {
protected:
    void SetUp() override { TC_Reset_System(); }
    void TearDown() override { TC_Reset_System(); }
};
