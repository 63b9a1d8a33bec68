/*
 * stream_toolkit.h - BStreamFileToolkit, the reader and writer state of one
 * TSF stream.
 *
 * The toolkit owns the table of 256 opcode handlers, the byte accumulator
 * through which every record is read and written, the index/key translator,
 * the remembered segments, the prewalk and postwalk handler lists, the pause
 * table, the last-key list, the open-segment stack, the recorded instances,
 * the external-reference queue, the log file and the progress callback. It
 * knows nothing of the scene: the scene-bound toolkit derives from it and
 * overrides its context and restart operations.
 *
 * Reading is block-driven and resumable: ParseBuffer takes any number of
 * bytes; a record cut by the end of a block is finished by the next call.
 * One toolkit is used by one thread at a time; it keeps no locks.
 */
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "graphics/stream/data_accumulator.h"
#include "graphics/stream/opcode_handler.h"
#include "graphics/stream/translator.h"
#include "graphics/stream/tsf_types.h"
#include "platform/base/export.h"
#include "platform/base/named_files.h"

/* Progress of a whole-file read: bytes so far, file size, the caller's
 * value. Answering false stops the read with TK_Abort. */
typedef bool (*TK_Progress_Callback)(uint32_t so_far, uint32_t expected, void *user_data);

class TOLVAR_EXPORT BStreamFileToolkit : public BControlledMemoryObject {
public:
    /* Sets the defaults, creates the opcode reader and one handler per
     * opcode: the generic record handlers, and for every other opcode a
     * handler that refuses it. */
    BStreamFileToolkit();
    /* Closes an open file and log (flushing them), then frees every
     * handler, list and table the toolkit owns. */
    virtual ~BStreamFileToolkit();
    /* A toolkit owns its handlers, lists and buffers: not copyable. */
    BStreamFileToolkit(BStreamFileToolkit const &) = delete;
    BStreamFileToolkit &operator=(BStreamFileToolkit const &) = delete;

    /* ---- virtual operations, in their designed order ---- */
protected:
    /* Called when ParseBuffer ends with TK_Complete. */
    virtual void read_completed() {}

public:
    /* Reading contexts of the scene binding; the base does nothing. */
    virtual void ActivateContext(ID_Key key);
    virtual void DeactivateContext(ID_Key key);
    virtual void NewFileContext(ID_Key key);
    /* Returns the toolkit to a fresh stream (see stream_toolkit.cpp); keeps
     * the flags, read flags, quantisation depths, buffer limit, dictionary
     * settings, logging switches, progress callback and handlers. A write
     * still open is discarded (only CloseFile keeps one), a read closed. */
    virtual void Restart();
    /* Opens a file to read ("rb") or to write; "file open failure" on
     * failure. Only a regular file opens to read, without waiting (a FIFO
     * or a device named by an external reference never blocks the read).
     * A new name is stored as the toolkit's file name. A file opened to
     * write is a new file beside the named one, which it replaces only
     * when CloseFile succeeds (platform::files::Replacement): until then,
     * and after any failure, the named file is as it was. A file still
     * open is ended first, as Restart ends it. */
    virtual TK_Status OpenFile(char16_t const *name, bool write = false);
    virtual TK_Status OpenFile(char const *name, bool write = false);
    /* Closes the open file. A written file is flushed, synced and closed
     * and then replaces the named file; "file close failure" when any of
     * that fails (the named file then stays as it was). */
    virtual TK_Status CloseFile();
    /* Ends a write without keeping what was written: the file opened to
     * write is closed and removed, the named file stays as it was (a
     * writer that failed or stopped calls it instead of CloseFile). A file
     * open to read is closed. TK_Normal, or "no file open to close".
     * Restart, the destructor and an OpenFile while a file is open end a
     * write this way, since only an explicit CloseFile may keep it; a file
     * open to read they close through CloseFile. */
    TK_Status DiscardFile();
    /* Reads up to size bytes into buffer; amount is the count read (a short
     * read is normal). "read past end of file" at the end. */
    virtual TK_Status ReadBuffer(char *buffer, int size, int &amount);
    virtual TK_Status WriteBuffer(char *buffer, int size);
    /* Seeks: a negative offset from the end, others from the start. */
    virtual TK_Status PositionFile(int offset);
    /* Size of the open file (32-bit: stream offsets are 32-bit). */
    virtual TK_Status GetFileSize(uint32_t &size);
    /* Positions the open file at its Dictionary record, found through the
     * offset that ends a file written with a dictionary. */
    virtual TK_Status LocateDictionary();
    /* Positions the open file (switching files when needed) at the record
     * of a variant of a tagged key. */
    virtual TK_Status LocateEntity(ID_Key key, int variant);
    /* Logs "\nTK_Error.  " and the message when logging; answers TK_Error. */
    virtual TK_Status Error(char const *message = nullptr) const;
    /* Told of each external reference AddExternalReference refuses (see
     * there), with the path as the stream gives it, so that a reader may
     * say which file was left unread; the base does nothing more than the
     * log's note. */
    virtual void ExternalReferenceRefused(char const *) {}

protected:
    /* Gives each last key a file index (writing a Tag record for keys that
     * have none) and records the variant's offset. */
    virtual TK_Status tag(int variant);
    /* Frees the recorded instances, the open-segment stack, both revisit
     * lists and the external-reference queue. */
    virtual void empty_lists();

public:
    /* ---- handlers ---- */
    /* Installs handler for opcode (0..255), deleting the one it replaces;
     * the toolkit owns it afterwards. Out of range: nothing happens and
     * the handler is not taken over. */
    void SetOpcodeHandler(int opcode, BBaseOpcodeHandler *handler);
    BBaseOpcodeHandler *GetOpcodeHandler(int opcode) const { return m_handlers[opcode & 0xFF]; }
    /* Appends a handler written after the header (prewalk) or after the
     * scene (postwalk); the toolkit owns it. */
    void SetPrewalkHandler(BBaseOpcodeHandler *handler);
    void SetPostwalkHandler(BBaseOpcodeHandler *handler);
    int GetPrewalkCount() const { return m_prewalk_count; }
    int GetPostwalkCount() const { return m_postwalk_count; }
    BBaseOpcodeHandler *GetPrewalkHandler(int i) const { return m_prewalk[i]; }
    BBaseOpcodeHandler *GetPostwalkHandler(int i) const { return m_postwalk[i]; }

    /* ---- blocks ---- */
    /* Parses size bytes of a stream. stop_mode TK_Normal reads on until the
     * block is used up (TK_Pending) or the stream ends (TK_Complete);
     * TK_Pause also stops at a Pause record when write flag 0x400 is set;
     * TK_Single stops with TK_Complete after each top-level object, leaving
     * the rest of the block unconsumed (see Unused). */
    TK_Status ParseBuffer(char const *buffer, int size, TK_Status stop_mode = TK_Normal);
    /* Makes buffer the output block and flushes bytes pending from the
     * previous block into it; TK_Pending when even those do not fit. */
    TK_Status PrepareBuffer(char *buffer, int size);
    /* Bytes used of the current output block. */
    int CurrentBufferLength() const
    {
        return m_accumulator.block_size() - m_accumulator.unused();
    }
    /* Bytes of the last parsed block left unconsumed; the next call goes
     * on with them. Inside a compressed run the toolkit inflates ahead and
     * keeps what it inflated, so it may have consumed more of the block
     * than the records read so far. */
    int Unused() const { return m_unused; }
    /* The version announced by a block that starts with the header record
     * (";; TSF V"), e.g. 1450; 0 for other blocks; TK_Error (1) with
     * "error reading version number" when the number is malformed. block
     * is NUL-terminated text or at least holds a non-digit after the
     * number. */
    int ParseVersion(char const *block) const;

    /* ---- flags and settings ---- */
    void SetWriteFlags(int flags) { m_write_flags = flags; }
    void SetFlags(int flags) { m_write_flags = flags; }
    int GetWriteFlags(int mask = ~0) const { return m_write_flags & mask; }
    int GetFlags() const { return m_write_flags; }
    void SetReadFlags(int flags) { m_read_flags = flags; }
    int GetReadFlags(int mask = ~0) const { return m_read_flags & mask; }

    /* Quantisation depths, clamped above at 72 (index bits at 24). */
    void SetNumNormalBits(int n) { m_num_normal_bits = n > 72 ? 72 : n; }
    int GetNumNormalBits() const { return m_num_normal_bits; }
    void SetNumVertexBits(int n) { m_num_vertex_bits = n > 72 ? 72 : n; }
    int GetNumVertexBits() const { return m_num_vertex_bits; }
    void SetNumParameterBits(int n) { m_num_parameter_bits = n > 72 ? 72 : n; }
    int GetNumParameterBits() const { return m_num_parameter_bits; }
    void SetNumColorBits(int n) { m_num_color_bits = n > 72 ? 72 : n; }
    int GetNumColorBits() const { return m_num_color_bits; }
    void SetNumIndexBits(int n) { m_num_index_bits = n > 24 ? 24 : n; }
    int GetNumIndexBits() const { return m_num_index_bits; }

    void SetJpegQuality(int quality) { m_jpeg_quality = quality; }
    int GetJpegQuality() const { return m_jpeg_quality; }
    int GetVersion() const { return m_version; }
    void SetTargetVersion(int version) { m_target_version = version; }
    int GetTargetVersion() const { return m_target_version; }
    /* Cap on the bytes the compressed runs of one read may inflate to
     * (counted from Restart, over every file of Read_Stream_File): limit
     * plus per_byte for every compressed byte inflated so far. Passing it
     * ends the read with TK_Error and "inflated data passes the limit set
     * for this read". A toolkit starts with Default_Inflated_Limit and
     * Default_Inflated_Per_Byte: 64 MiB, and 256 more for each compressed
     * byte, far above what real documents inflate to (a few bytes per
     * byte) and far below a run of repeated bytes, which inflates over a
     * thousand to one; so a whole-file read of a few KB that would
     * inflate to gigabytes ends after about 64 MiB. A caller reading
     * more raises it: SetInflatedLimit(limit) alone is a fixed cap, and
     * SetInflatedLimit(0) no cap at all. Kept by Restart. */
    static constexpr uint64_t Default_Inflated_Limit = uint64_t(64) << 20;
    static constexpr uint32_t Default_Inflated_Per_Byte = 256;
    void SetInflatedLimit(uint64_t limit, uint32_t per_byte = 0)
    {
        m_accumulator.set_inflated_limit(limit, per_byte);
    }
    uint64_t GetInflatedLimit() const { return m_accumulator.inflated_limit(); }
    uint32_t GetInflatedPerByte() const { return m_accumulator.inflated_per_byte(); }
    /* The expansion account of a read. Some records build far more than
     * they carry: a referenced image's placeholder pixels, points
     * unpacked from a few bits each, constant coordinates copied to every
     * point, connectivity decoded into face lists, trims and level-of-
     * detail objects made from a few bytes each. Each such step charges
     * the bytes it builds beyond the bytes it read, before it builds them;
     * the charges of one read (counted from Restart, over every file of
     * Read_Stream_File) may reach limit + per_byte x the stream bytes
     * parsed so far (a compressed run counts as the bytes that carry it).
     * Past that the charge ends the read with TK_Error and "records
     * expand past the limit set for this read", so what a reader builds
     * grows with the file, never with counts it merely declares. The
     * defaults let a small file build 64 MiB and every byte 256 more;
     * both are kept by Restart. A limit of 0 with per_byte 0 refuses
     * every expansion. */
    static constexpr uint64_t Default_Expansion_Limit = uint64_t(64) << 20;
    static constexpr uint32_t Default_Expansion_Per_Byte = 256;
    void SetExpansionLimit(uint64_t limit, uint32_t per_byte = Default_Expansion_Per_Byte)
    {
        m_expansion_limit = limit;
        m_expansion_per_byte = per_byte;
    }
    uint64_t GetExpansionLimit() const { return m_expansion_limit; }
    uint32_t GetExpansionPerByte() const { return m_expansion_per_byte; }
    /* Bytes charged since Restart. */
    uint64_t GetExpanded() const { return m_expanded; }
    /* What the charges of this read may reach now. */
    uint64_t ExpansionAllowance() const;
    /* Charges bytes to the account: TK_Normal when they fit the allowance
     * (they are then counted), else TK_Error through Error with the
     * message above (nothing is counted). Records call it before they
     * allocate or fill what they charge for. */
    TK_Status ChargeExpansion(uint64_t bytes);
    /* Cap on the memory of the index table (entries, hash blocks and the
     * dictionary's per-index data), in bytes; see Internal_Translator.
     * Kept by Restart. */
    void SetIndexTableLimit(size_t bytes) { m_translator.set_byte_limit(bytes); }
    size_t GetIndexTableLimit() const { return m_translator.byte_limit(); }
    /* Block size of whole-file reading: 1..32767 kept, else 32768. */
    void SetBufferLimit(int limit) { m_buffer_limit = (limit > 0 && limit < 32768) ? limit : 32768; }
    int GetBufferLimit() const { return m_buffer_limit; }

    void SetDictionaryFormat(int format = 3, int options = 1)
    {
        m_dictionary_format = format;
        m_dictionary_options = options;
    }
    int GetDictionaryFormat() const { return m_dictionary_format; }
    int GetDictionaryOptions() const { return m_dictionary_options; }
    void SetDictionaryOffset(int offset) { m_dictionary_offset = offset; }
    int GetDictionaryOffset() const { return m_dictionary_offset; }
    void SetDictionarySize(int size) { m_dictionary_size = size; }
    int GetDictionarySize() const { return m_dictionary_size; }

    void SetProgressCallback(TK_Progress_Callback callback) { m_progress_callback = callback; }
    TK_Progress_Callback GetProgressCallback() const { return m_progress_callback; }
    void SetProgressValue(void *value) { m_progress_value = value; }
    void *GetProgressValue() const { return m_progress_value; }

    /* ---- logging ---- */
    void SetLogging(bool on) { m_logging = on; }
    bool GetLogging() const { return m_logging; }
    void SetLoggingOptions(unsigned int options = ~0u) { m_logging_options = options; }
    unsigned int GetLoggingOptions(unsigned int mask = ~0u) const { return m_logging_options & mask; }
    /* Copies the log file name, or clears it for null. */
    void SetLogFile(char const *name = nullptr);
    char const *GetLogFile() const { return m_log_file_name; }
    /* Opens the log at path (an open log is closed first). Mode "w..."
     * writes a new log that replaces the file at path only when
     * CloseLogFile keeps it (until then, and when that fails, the old file
     * stays as it was; a name with no file holds an empty one meanwhile,
     * removed when the log is not kept); mode "a..." adds to the end of
     * the file (made when missing). Any other mode, a null path, or a name
     * that is no regular file (the null device excepted) is refused: "Log
     * file open failure". */
    TK_Status OpenLogFile(char const *path, char const *mode);
    /* Writes text to the log and flushes; nothing when logging is off;
     * "Log file not open" when no log is open; TK_Error when the write or
     * the flush fails. */
    TK_Status LogEntry(char const *text) const;
    /* Writes 16-bit text: characters below 256 as themselves, others as
     * ".", a line break, then every unit as "/%04x" and a closing "/". */
    TK_Status LogEntry(char16_t const *text) const;
    /* Closes the log, keeping what was written: a log opened "w" then
     * replaces the file at its name. TK_Normal, also when no log is open;
     * TK_Error when a step of the close fails (a "w" log then leaves the
     * old file as it was). The destructor and Restart close the log this
     * way. */
    TK_Status CloseLogFile();
    bool LogIsOpen() const { return m_log_fp != nullptr; }

    void SetOpcodeSequence(unsigned int sequence = 0) { m_opcode_sequence = sequence; }
    unsigned int NextOpcodeSequence() { return ++m_opcode_sequence; }
    unsigned int GetOpcodeSequence() const { return m_opcode_sequence; }
    unsigned int ObjectsSoFar() const { return m_objects_written; }

    bool HeaderCommentSeen() const { return m_header_comment_seen; }
    char const *GetCurrentFile() const { return m_current_filename; }
    uint32_t GetFileOffset() const { return m_file_offset; }
    void SetFileOffset(uint32_t offset) { m_file_offset = offset; }
    int GetPosition() const { return m_position; }
    void SetTabs(int tabs) { m_tabs = tabs; }
    int GetTabs() const { return m_tabs; }

    /* The text form of the format is not part of this system: reports it
     * through Error (TK_Error / false). */
    TK_Status SetAsciiMode(bool on);
    bool GetAsciiMode();
    bool SupportsAsciiMode() const { return false; }

    /* ---- files ---- */
    /* Stores a copy of the name and forgets the other form. */
    void SetFilename(char const *name);
    void SetFilename(char16_t const *name);
    char const *GetFilename() const { return m_filename; }
    char16_t const *GetWideFilename() const { return m_wfilename; }
    /* Appends name to the file list with the translator's used count as
     * its index base and makes it the current file. */
    TK_Status SetNewFile(char const *name);
    /* Makes the listed file with that exact name current; TK_NotFound when
     * it is not listed. */
    TK_Status SelectFile(char const *name);
    int GetFileCount() const { return m_file_count; }
    char const *GetListedFile(int i) const { return m_file_names[i]; }
    int GetListedFileIndexBase(int i) const { return m_file_index_bases[i]; }

    /* Reads the file named by SetFilename, then the queued external
     * references, through the virtual file operations and ParseBuffer.
     * The toolkit's caps hold for the whole read: the inflated limit
     * (SetInflatedLimit: by default about 64 MiB for a small file) and the
     * expansion account (SetExpansionLimit). */
    TK_Status Read_Stream_File();

    /* ---- pauses ---- */
    void RecordPause(int offset);
    void ClearPauses() { m_pause_count = 0; }
    int GetPauseCount() const { return m_pause_count; }
    int const *GetPauseTable() const { return m_pause_table; }
    void SetFirstPause(int offset);
    int GetFirstPause() const { return m_pause_count > 0 ? m_pause_table[0] : 0; }

    /* ---- open-segment stack ---- */
    void AddSegment(ID_Key key);
    ID_Key RemoveSegment();
    ID_Key CurrentSegment() const { return m_active_segments ? m_active_segments->key : -1; }

    /* ---- last keys ---- */
    void ClearLastKey();
    void SetLastKey(ID_Key key);
    TK_Status AppendLastKey(ID_Key key);
    /* The key when exactly one is held; otherwise -1 and an error. */
    TK_Status GetLastKey(ID_Key &key) const;
    int GetLastKeyCount() const { return m_last_keys_used; }
    ID_Key const *GetLastKeys() const { return m_last_keys; }

    /* ---- world bounding and quantisation error ---- */
    void SetWorldBounding(float const *box);
    void SetWorldBoundingBySphere(float const *centre, float radius);
    float const *GetWorldBounding() const { return m_world_bounding; }
    void ResetQuantizationError() { m_quantization_error = 0.0f; }
    void ReportQuantizationError(float error)
    {
        if (error > m_quantization_error)
            m_quantization_error = error;
    }
    void ReportQuantizationError(int steps, float const *box, int dims = 3);
    float GetQuantizationError() const { return m_quantization_error; }

    /* ---- geometry-attribute scope ---- */
    TK_Status OpenGeometry();
    TK_Status CloseGeometry();
    bool GeometryIsOpen() const { return m_geometry_open; }

    /* ---- indices, tags and the dictionary ---- */
    TK_Status AddIndexKeyPair(int index, ID_Key key) { return m_translator.add_pair(index, key); }
    /* The key of index + the current file's index base. */
    TK_Status IndexToKey(int index, ID_Key &key) const;
    TK_Status KeyToIndex(ID_Key key, int &index) const { return m_translator.key_to_index(key, index); }
    TK_Status AddVariant(ID_Key key, int variant, int offset, int length = -1)
    {
        return m_translator.add_variant(key, variant, offset, length);
    }
    TK_Status AddBounds(ID_Key key, float const *box) { return m_translator.add_bounds(key, box); }
    TK_Status GetOffset(ID_Key key, int variant, int &offset) const
    {
        return m_translator.key_variant_offset(key, variant, offset);
    }
    TK_Status GetOffset(ID_Key key, int variant, int &offset, int &length) const
    {
        return m_translator.key_variant_offset(key, variant, offset, length);
    }
    /* As above; file becomes the listed file the entry belongs to (null
     * without a file list). */
    TK_Status GetOffset(ID_Key key, int variant, int &offset, int &length,
                        char const *&file) const;
    TK_Status GetBounds(ID_Key key, float *box) const { return m_translator.key_bounds(key, box); }
    int NextTagIndex() { return m_next_tag_index++; }
    int PeekTagIndex() const { return m_next_tag_index; }

    /* ---- external references ---- */
    /* Queues a file that the stream being read refers to, read after it by
     * Read_Stream_File. A relative path ("/" or "\\" separated) is taken
     * relative to the folder of the file being read (of the current file,
     * or as given when no file is current). An absolute path, or one whose
     * ".." parts climb above that folder, is refused (not queued, and
     * noted in the log) unless SetAllowAnyReferencePath(true). Answers
     * TK_Normal when queued or refused so; a resolved path of
     * Max_Reference_Path characters or more is refused through Error. */
    enum { Max_Reference_Path = 4096 };
    TK_Status AddExternalReference(char const *path, ID_Key context);
    /* Lets external references name absolute paths and paths outside the
     * referring file's folder. Off by default. */
    void SetAllowAnyReferencePath(bool allow) { m_allow_any_reference_path = allow; }
    bool GetAllowAnyReferencePath() const { return m_allow_any_reference_path; }
    /* Drops the head; true when another reference is queued. */
    bool NextExternalReference();
    char const *GetExternalReference() const { return m_external_references ? m_external_references->m_path : nullptr; }
    ID_Key GetExternalReferenceContext() const { return m_external_references ? m_external_references->m_context : 0; }

    /* ---- instances ---- */
    /* Frame of a recorded shell or mesh (computed on first use); false when
     * the object is degenerate, which disables the record for good. */
    static bool compute_instance_frame(Recorded_Instance *instance, float const *points,
                                       int count);
    /* Chooses four well-spread point indices; answers the |triple product|. */
    static float choose_spread_points(int indices[4], int count, float const *points);
    static float tetra_volume6(int const indices[4], float const *points);
    static bool invert_frame_matrix(float const in[16], float out[16]);

    /* Writes, when logging, a line of length (30..80) fill characters. */
    void log_separator(int length, char fill);

protected:
    friend class BBaseOpcodeHandler;
    friend class TK_Pseudo_Handler;
    friend class TK_Termination;
    friend class TK_Comment;
    friend class TK_Header;
    friend class TK_Compression;
    friend class TK_Tag;
    friend class TK_Dictionary;
    friend class TK_Instance;

    struct Segment_Node {
        Segment_Node *next;
        ID_Key key;
    };

    /* ---- accumulator forwarders ---- */
    /* Each passes the accumulator's status on; a TK_Error goes through
     * Error with the accumulator's message. */
    TK_Status read(char *b, int n) { return reported(m_accumulator.read(b, n)); }
    TK_Status read_until(char *b, int n, char stop, int &taken)
    {
        return reported(m_accumulator.read_until(b, n, stop, taken));
    }
    TK_Status write(char const *b, int n) { return reported(m_accumulator.write(b, n)); }
    TK_Status lookat(char &b) { return reported(m_accumulator.lookat(b)); }
    TK_Status start_compression() { return reported(m_accumulator.start_compression()); }
    TK_Status stop_compression() { return reported(m_accumulator.stop_compression(true)); }
    TK_Status start_decompression() { return reported(m_accumulator.start_decompression()); }
    TK_Status stop_decompression(bool force = false) { return m_accumulator.stop_decompression(force); }
    TK_Status reported(TK_Status status) const
    {
        return status == TK_Error ? Error(m_accumulator.message()) : status;
    }
    Internal_Data_Accumulator &accumulator() { return m_accumulator; }
    Internal_Translator &translator() { return m_translator; }

    BBaseOpcodeHandler *opcode_handler(int opcode) const { return m_handlers[opcode & 0xFF]; }
    BBaseOpcodeHandler *default_handler() const { return m_default_handler; }
    BBaseOpcodeHandler *current_handler() const { return m_current_handler; }
    void set_current_handler(BBaseOpcodeHandler *h) { m_current_handler = h; }

    void add_segment(ID_Key key) { AddSegment(key); }
    ID_Key remove_segment() { return RemoveSegment(); }
    void set_last_key(ID_Key key) { SetLastKey(key); }
    /* The last key when exactly one is held, else -1. */
    ID_Key last_key() const { return m_last_keys_used == 1 ? m_last_keys[0] : -1; }
    void adjust_written(int n) { m_objects_written += static_cast<unsigned int>(n); }
    void increase_nesting(int n = 1) { m_nesting_level += n; }
    void decrease_nesting(int n = 1) { m_nesting_level -= n; }
    int nesting() const { return m_nesting_level; }
    int pass() const { return m_pass; }
    int position() const { return m_position; }
    void set_position(int p) { m_position = p; }
    void mark_position() { m_position = m_accumulator.generated(); }
    void set_context_key(ID_Key key) { m_context_key = key; }
    ID_Key context_key() const { return m_context_key; }

    void remember_segment(ID_Key key);
    bool find_segment(ID_Key key) const;

    /* Queues a revisit for the single last key. */
    TK_Status revisit(unsigned char opcode, float priority = 0.0f, int variant = 0);
    /* Sorts the revisit list by priority, highest first. */
    virtual TK_Status sort_revisit();
    static bool issorted_revisit(Internal_Revisit_Item **items, int n);
    static void qsort_revisit(Internal_Revisit_Item **first, Internal_Revisit_Item **last);

    void record_instance(ID_Key key, int variant, BBaseOpcodeHandler const *handler, int a,
                         int b, int c);
    bool find_instance(BBaseOpcodeHandler *handler, int a, int b, int c);

    /* ---- state ---- */
    Internal_Data_Accumulator m_accumulator;
    Internal_Translator m_translator;
    BBaseOpcodeHandler *m_handlers[256];
    BBaseOpcodeHandler *m_default_handler = nullptr;
    int m_prewalk_count = 0;
    int m_postwalk_count = 0;
    BBaseOpcodeHandler **m_prewalk = nullptr;
    BBaseOpcodeHandler **m_postwalk = nullptr;
    BBaseOpcodeHandler *m_current_handler = nullptr;
    Segment_Node *m_active_segments = nullptr;
    Internal_Key_Record m_visited_items;
    ID_Key m_context_key = -1;
    ID_Key *m_last_keys = nullptr;
    int m_last_keys_used = 0;
    int m_last_keys_allocated = 0;
    Internal_Revisit_Item *m_revisit = nullptr;
    Internal_Revisit_Item *m_revisit_working = nullptr; // writer's current pass
    int m_stage = 0;    // scene-bound writer's state
    int m_substage = 0; // and sub-state
    int m_pass = 0;
    int m_next_tag_index = 0;
    int m_position = 0;
    uint32_t m_file_offset = 0;
    int m_unused = 0;
    int m_write_flags = 0;
    int m_read_flags = 0;
    int m_num_normal_bits = 10;
    int m_num_vertex_bits = 24;
    int m_num_parameter_bits = 24;
    int m_num_color_bits = 24;
    int m_num_index_bits = 8;
    int m_version = 0;
    int m_target_version = TK_File_Format_Version;
    bool m_header_comment_seen = false;
    char *m_log_file_name = nullptr;
    FILE *m_log_fp = nullptr;
    bool m_logging = false;
    bool m_allow_any_reference_path = false;
    unsigned int m_logging_options = ~0u;
    mutable unsigned int m_log_line_length = 0;
    unsigned int m_opcode_sequence = 0;
    unsigned int m_objects_written = 0;
    TK_Progress_Callback m_progress_callback = nullptr;
    void *m_progress_value = nullptr;
    int m_buffer_limit = 32768;
    int m_nesting_level = 0;
    int m_dictionary_format = 3;
    int m_dictionary_options = 1;
    int m_dictionary_size = 0;
    int m_dictionary_offset = 0;
    Recorded_Instance *m_instance_hash[256];
    int m_jpeg_quality = 75;
    int *m_pause_table = nullptr;
    int m_pause_table_size = 0;
    unsigned short m_pause_count = 0;
    float *m_world_bounding = nullptr;
    Internal_ExRef_List *m_external_references = nullptr;
    Internal_ExRef_List *m_external_ref_tail = nullptr;
    char **m_file_names = nullptr;
    int *m_file_index_bases = nullptr;
    int m_file_count = 0;
    int m_file_allocated = 0;
    char const *m_current_filename = nullptr;
    int m_index_base = 0;
    float m_quantization_error = 0.0f;
    uint64_t m_expansion_limit = Default_Expansion_Limit;
    uint32_t m_expansion_per_byte = Default_Expansion_Per_Byte;
    uint64_t m_expanded = 0;
    uint64_t m_stream_bytes = 0; // parsed since Restart, the current block excluded
    uint64_t m_block_bytes = 0;  // the block being parsed
    /* The placeholder pixels of referenced images: the last one built,
     * shared by every image record that asks for the same format and
     * size (see TK_Image). Dropped by Restart. */
    struct Shared_Pixels {
        std::shared_ptr<unsigned char[]> bytes;
        int format = -1;
        int width = 0;
        int height = 0;
    };
    Shared_Pixels m_placeholder;
    friend class TK_Image;
    bool m_geometry_open = false;
    int m_tabs = 0;
    char *m_filename = nullptr;
    char16_t *m_wfilename = nullptr;
    FILE *m_fp = nullptr;

private:
    platform::files::Replacement m_written_file;  // the write under way, while m_fp is its stream
    platform::files::Replacement m_log_replacement;  // a log opened "w", while m_log_fp is its stream
    /* Ends the open file nobody closed: a write is discarded, a read closed. */
    void end_unclosed_file();
    void free_file_list();
    void free_instances();
};

/* Reads a whole TSF file. With a toolkit: Restart it, set the file name and
 * read through it (everything read stays in the toolkit, and its caps
 * hold). Without: a temporary plain toolkit with read flags 0 and the
 * default caps reads the file and is deleted: compressed runs may inflate
 * to Default_Inflated_Limit plus Default_Inflated_Per_Byte for each
 * compressed byte (see SetInflatedLimit; a caller that must read more
 * passes a toolkit with a higher limit). Answers TK_Complete when every
 * file ended with its Termination record. */
TOLVAR_EXPORT TK_Status TK_Read_Stream_File(char const *filename,
                                            BStreamFileToolkit *toolkit = nullptr);
