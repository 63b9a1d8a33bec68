/*
 * scene_stream_support.h - aids of the tests that write scenes to streams
 * and read streams into scenes: a fresh graphics core per test, temporary
 * files, raw streams built byte by byte, a toolkit that records its error
 * messages, and a dump of a segment tree that two trees can be compared by.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/stream/binding/stream_file_toolkit.h"
#include "tolvar.h"

namespace scene_stream {

/* A fresh graphics core for each test, torn down after it. */
class Scene_Test : public ::testing::Test {
protected:
    void SetUp() override { TC_Reset_System(); }
    void TearDown() override { TC_Reset_System(); }
};

/* A path in the test process's own temporary folder. */
std::string temp_file(std::string const &leaf);
std::string read_bytes(std::string const &path);
bool write_bytes(std::string const &path, std::string const &bytes);

/* The thread's open segments. */
int open_segments();

/* A stream built record by record (uncompressed, little-endian). */
class Raw_Stream {
public:
    /* The header comment of version 14.50 and a File_Info record. */
    Raw_Stream &header();
    Raw_Stream &file_info(int32_t flags = 0);
    Raw_Stream &open(std::string const &name);
    Raw_Stream &close();
    Raw_Stream &tag();
    Raw_Stream &delete_object(int32_t index);
    Raw_Stream &reopen(int32_t index);
    /* An External_Reference to `path` (shorter than 254 bytes). */
    Raw_Stream &reference(std::string const &path);
    Raw_Stream &end();
    std::string const &bytes() const { return m_bytes; }

private:
    void int32(int32_t value);
    std::string m_bytes;
};

/* A scene-bound toolkit that keeps every message it reports. */
class Recording_Toolkit : public HStreamFileToolkit {
public:
    TK_Status Error(char const *message = nullptr) const override
    {
        m_messages.push_back(message != nullptr ? message : "");
        return HStreamFileToolkit::Error(message);
    }
    bool reported(std::string const &message) const;
    std::vector<std::string> const &messages() const { return m_messages; }

private:
    mutable std::vector<std::string> m_messages;
};

/* One line per segment, include, style and user key of the tree below
 * the segment at path, with paths relative to it and every unnamed
 * component shown as "@", sorted. */
std::vector<std::string> dump_tree(char const *path);

/* Full pathnames of the segments below path (path itself excluded),
 * sorted, as the core writes them ("@<hex>" for unnamed ones). */
std::vector<std::string> segments_below(char const *path);

} // namespace scene_stream
