// Helpers for the reader's tests: a scratch folder, file bytes, encoded
// pictures, packages written through the archive under test, zip archives written by Python's
// zipfile module as an independent writer and checker, and the raw zip
// fields that hostile fixtures patch.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "graphics/manager/EString.h"
#include "platform/image/image.h"

namespace test_support {

using Bytes = std::vector<uint8_t>;

/* A fresh folder under the system temporary folder, removed at the end. */
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    /* The path of name inside the folder. */
    std::string path(const std::string &name) const;
    const std::filesystem::path &root() const { return m_Root; }

private:
    std::filesystem::path m_Root;
};

Bytes read_file(const std::string &path);
void write_file(const std::string &path, const Bytes &bytes);
Bytes text_bytes(const std::string &s);
/* The file bytes of picture encoded in format f; a failed encoding fails
 * the running test and answers what the encoder left. */
Bytes encoded(const platform::image::Image &picture, platform::image::Format f);

/* Writes a package at path with the given entries (name, bytes) through
 * EFileArchive; empty bytes make an empty entry. Answers whether every step
 * succeeded. */
bool write_package(const std::string &path, const std::vector<std::pair<std::string, Bytes>> &entries);

/* True when python3 can be run. */
bool python_available();
/* Runs a Python script with the given arguments; answers its exit status
 * and stores what it printed in output. */
int run_python(const std::string &script, const std::vector<std::string> &args, std::string &output);

/* Lists a zip archive with Python's zipfile after checking every entry's
 * CRC (testzip): one line per entry, "name|size|method|utf8flag|crc32" with
 * the CRC-32 that Python computes over the bytes it read, in hex.
 * Answers false when Python rejects the archive. */
bool python_list(const std::string &path, std::vector<std::string> &lines);
/* The CRC-32 of bytes as the listing shows it. */
std::string crc32_hex(const Bytes &bytes);

/* Fields of the central directory of a zip held in bytes. */
struct CentralEntry {
    size_t record;  // offset of the central record in bytes
    size_t local;   // offset of the local header in bytes (stored offset + prefix)
    uint32_t stored_local_offset;
    std::string name;
};
struct ZipLayout {
    size_t end_record = 0;
    uint32_t stored_directory_offset = 0;
    size_t directory = 0; // where the central directory really is
    size_t prefix = 0;    // bytes in front of the zip data
    std::vector<CentralEntry> entries;
};
/* Parses the end record and central directory; false when not found. */
bool parse_zip(const Bytes &zip, ZipLayout &layout);

uint32_t get32(const Bytes &b, size_t at);
void set32(Bytes &b, size_t at, uint32_t v);

/* Sets the declared uncompressed size of the named entry in both its
 * central record and its local header. */
bool patch_uncompressed_size(Bytes &zip, const std::string &name, uint32_t size);
/* Replaces the CRC-32 of the named entry in both places. */
bool patch_crc(Bytes &zip, const std::string &name, uint32_t crc);
/* Sets the declared compressed size of the named entry in both places. */
bool patch_compressed_size(Bytes &zip, const std::string &name, uint32_t size);
/* Sets byte index of the named entry's name, in its central record and in
 * its local header. */
bool patch_name_byte(Bytes &zip, const std::string &name, size_t index, uint8_t value);
/* Appends to the central directory a copy of the named entry's record
 * under alias (of the same length), so that two entries name one local
 * header; the end record's counts and directory size follow. For zips
 * without zip64 records. */
bool add_central_alias(Bytes &zip, const std::string &name, const std::string &alias);
/* Sets the entry count of the end record (both of its count fields). */
bool patch_entry_count(Bytes &zip, uint16_t count);

} // namespace test_support
