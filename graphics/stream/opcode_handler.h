/*
 * opcode_handler.h - the base of every TSF record handler and the
 * allocation base of toolkits and handlers.
 *
 * A handler is bound to one opcode byte and holds the fields of one record.
 * It is resumable: its stage counter says which field comes next and its
 * progress counter counts inside a loop, so a record may be cut at any byte
 * by the end of an input block or a full output block and finished by a
 * later call. Every multi-byte field is little-endian (two's complement
 * integers, IEEE single floats) whatever the host, and moves whole or not
 * at all.
 */
#pragma once

#include <cstddef>
#include <new>

#include "graphics/stream/tsf_types.h"
#include "platform/base/export.h"

/* Allocation base of toolkits and handlers: objects made in one library may
 * be freed in another, since both use the ordinary heap. */
class TOLVAR_EXPORT BControlledMemoryObject {
public:
    static void *operator new(size_t size);
    static void *operator new(size_t size, std::nothrow_t const &) noexcept;
    static void operator delete(void *p);
    static void operator delete(void *p, std::nothrow_t const &) noexcept;
};

class TOLVAR_EXPORT BBaseOpcodeHandler : public BControlledMemoryObject {
public:
    /* Binds the handler to the low byte of opcode; stage, progress and the
     * debug text start empty. */
    explicit BBaseOpcodeHandler(int opcode);
    /* Frees the debug text. */
    virtual ~BBaseOpcodeHandler();
    /* A handler owns its debug text and record buffers: not copyable. */
    BBaseOpcodeHandler(BBaseOpcodeHandler const &) = delete;
    BBaseOpcodeHandler &operator=(BBaseOpcodeHandler const &) = delete;

    /* Reads the record's fields from the toolkit's input; TK_Normal when
     * the record is complete, TK_Pending when the input ran out (call again
     * with more), TK_Error through the toolkit's Error. */
    virtual TK_Status Read(BStreamFileToolkit &tk) = 0;
    /* Writes the record; TK_Normal when done, TK_Pending when the output
     * block is full (call again after PrepareBuffer). */
    virtual TK_Status Write(BStreamFileToolkit &tk) = 0;
    /* Acts on a completely read record. The base clears the toolkit's last
     * keys; with read flag 0x01 it reports that the opcode has no Execute. */
    virtual TK_Status Execute(BStreamFileToolkit &tk);
    /* Fill the record from an object before Write (scene binding). The
     * base forms report an error naming the opcode. */
    virtual TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, char const *special);
    virtual TK_Status Interpret(BStreamFileToolkit &tk, ID_Key key, int variant = -1);
    /* Makes the handler ready for the next record: stage and progress 0,
     * debug text emptied (its buffer kept). */
    virtual void Reset();
    /* Whether a recorded instance repeats the object in this handler; the
     * base answers false. */
    virtual bool Match_Instance(BStreamFileToolkit const &tk, Recorded_Instance *instance);
    /* Makes a fresh handler of the same class; the base stores null and
     * fails through the toolkit's Error with no message. */
    virtual TK_Status Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const;

    unsigned char Opcode() const { return m_opcode; }
    /* Pause records read so far by the toolkit. */
    int Pass(BStreamFileToolkit &tk) const;
    /* Gives the toolkit's last keys file indices (writes Tag records as
     * needed) and records the variant's offset. */
    TK_Status Tag(BStreamFileToolkit &tk, int variant = -1) const;
    /* Whether write flag 0x20 (tagging) is set. */
    bool Tagging(BStreamFileToolkit &tk) const;

    /* Sizes the debug text to length characters (reallocating, content
     * lost, when length reaches the capacity) and terminates it there. */
    void SetDebug(int length);
    /* Copies text into the debug text. */
    void SetDebug(char const *text);
    /* With text, sets it first; then, when logging, logs a non-empty debug
     * text. */
    void LogDebug(BStreamFileToolkit &tk, char const *text = nullptr);
    char *GetDebugString() { return m_debug_string; }
    char const *GetDebugString() const { return m_debug_string; }

    /* Compact decimal text of value into out (at most 20 bytes with the
     * NUL); answers the position of the terminating NUL. Magnitudes below
     * 1e-38 print as "0", larger than 1e38 are clamped; six significant
     * digits, exponent form outside 0.01 .. 1e6. Locale-independent. */
    static char *write_float(char *out, double value);
    /* Parses a decimal float: blanks (' ' only), an optional sign, digits
     * with an optional fraction, an optional exponent. Stores the position
     * after the number in *end (when end is given) and answers the value;
     * a text that is not a number answers 0 and leaves *end unchanged.
     * Locale-independent. */
    static float read_float(char const *text, char const **end = nullptr);

    /* Log text of an opcode: "0x%02X (%c)    %s" for printable opcodes,
     * "0x%02X        %s" for others, %s the 20-character padded name.
     * out must hold at least 48 bytes. */
    static char const *opcode_log_text(unsigned char opcode, char *out);

protected:
    /* ---- typed field I/O: each call returns TK_Normal, TK_Pending when
     * the block cannot hold the whole field, or TK_Error ---- */
    TK_Status GetData(BStreamFileToolkit &tk, char *b, int n);
    TK_Status GetData(BStreamFileToolkit &tk, unsigned char *b, int n);
    TK_Status GetData(BStreamFileToolkit &tk, short *s, int n);
    TK_Status GetData(BStreamFileToolkit &tk, unsigned short *s, int n);
    TK_Status GetData(BStreamFileToolkit &tk, int *i, int n);
    TK_Status GetData(BStreamFileToolkit &tk, unsigned int *i, int n);
    TK_Status GetData(BStreamFileToolkit &tk, float *f, int n);
    TK_Status GetData(BStreamFileToolkit &tk, char &c);
    TK_Status GetData(BStreamFileToolkit &tk, unsigned char &b);
    TK_Status GetData(BStreamFileToolkit &tk, short &s);
    TK_Status GetData(BStreamFileToolkit &tk, unsigned short &s);
    TK_Status GetData(BStreamFileToolkit &tk, int &i);
    TK_Status GetData(BStreamFileToolkit &tk, unsigned int &i);
    TK_Status GetData(BStreamFileToolkit &tk, float &f);
    /* Peeks at the next byte without consuming it. */
    TK_Status LookatData(BStreamFileToolkit &tk, unsigned char &b);
    /* Bytes a GetData can take now without waiting for more input (see
     * Internal_Data_Accumulator::readable); a reader of a long field takes
     * it in pieces of this size, straight from the input block. */
    int ReadableData(BStreamFileToolkit &tk) const;

    TK_Status PutData(BStreamFileToolkit &tk, char const *b, int n);
    TK_Status PutData(BStreamFileToolkit &tk, unsigned char const *b, int n);
    TK_Status PutData(BStreamFileToolkit &tk, short const *s, int n);
    TK_Status PutData(BStreamFileToolkit &tk, unsigned short const *s, int n);
    TK_Status PutData(BStreamFileToolkit &tk, int const *i, int n);
    TK_Status PutData(BStreamFileToolkit &tk, unsigned int const *i, int n);
    TK_Status PutData(BStreamFileToolkit &tk, float const *f, int n);
    TK_Status PutData(BStreamFileToolkit &tk, char const &c);
    TK_Status PutData(BStreamFileToolkit &tk, unsigned char const &b);
    TK_Status PutData(BStreamFileToolkit &tk, short const &s);
    TK_Status PutData(BStreamFileToolkit &tk, unsigned short const &s);
    TK_Status PutData(BStreamFileToolkit &tk, int const &i);
    TK_Status PutData(BStreamFileToolkit &tk, unsigned int const &i);
    TK_Status PutData(BStreamFileToolkit &tk, float const &f);

    /* The whole record for the records that are the opcode and one int:
     * write_int_record puts the opcode (adjust as for PutOpcode) and then
     * value at stages 0 and 1, read_int_record gets value at stage 0.
     * Each answers TK_Normal with m_stage -1 once the record is complete,
     * the field's status when it did not fit (call again), and reports
     * through the toolkit's Error when called past the end. */
    TK_Status write_int_record(BStreamFileToolkit &tk, int value, int adjust);
    TK_Status read_int_record(BStreamFileToolkit &tk, int &value);

    /* Runs of int fields that take one stage each, the stages from first
     * to first + count - 1: moves *fields[m_stage - first] and advances
     * m_stage until it reaches first + count, then answers TK_Normal. A
     * field that does not fit answers its status with m_stage on that
     * field, so the next call resumes there. Call with m_stage in the run. */
    TK_Status PutStagedData(BStreamFileToolkit &tk, int const *const *fields, int count,
                            int first);
    TK_Status GetStagedData(BStreamFileToolkit &tk, int *const *fields, int count, int first);

    /* Writes the opcode byte; on success adds adjust (1 for a record that
     * counts as an object, 0 for a structural one) to the objects written,
     * advances the opcode sequence and logs the opcode. */
    TK_Status PutOpcode(BStreamFileToolkit &tk, int adjust = 1);
    /* Starts a log line for an opcode (sequence prefix with logging option
     * 0x01). */
    void log_opcode(BStreamFileToolkit &tk, unsigned int sequence, unsigned char opcode) const;

    /* Byte swaps; the array forms do nothing since fields are converted
     * where they are read and written. */
    static short flip(short s);
    static int flip(int i);
    static void fix(int *, int) {}
    static void fix(short *, int) {}
    static void fix_in(float *, int) {}
    static void fix_out(float *, int) {}

    /* ---- forwarders to the toolkit ---- */
    void add_segment(BStreamFileToolkit &tk, ID_Key key) const;
    ID_Key remove_segment(BStreamFileToolkit &tk) const;
    void set_last_key(BStreamFileToolkit &tk, ID_Key key) const;
    ID_Key last_key(BStreamFileToolkit &tk) const;
    void adjust_written(BStreamFileToolkit &tk, int n) const;
    void increase_nesting(BStreamFileToolkit &tk, int n = 1) const;
    void decrease_nesting(BStreamFileToolkit &tk, int n = 1) const;
    /* Segments open in the stream being read (opens minus closes). */
    int nesting_level(BStreamFileToolkit &tk) const;
    /* Queues a revisit of this handler's opcode for the toolkit's single
     * last key. */
    TK_Status Revisit(BStreamFileToolkit &tk, float priority = 0.0f, int variant = 0) const;
    BBaseOpcodeHandler *Opcode_Handler(BStreamFileToolkit &tk, unsigned char op) const;
    void Record_Instance(BStreamFileToolkit &tk, ID_Key key, int variant, int a, int b,
                         int c) const;
    bool Find_Instance(BStreamFileToolkit &tk, int a, int b, int c);
    void Remember_Segment(BStreamFileToolkit &tk, ID_Key key) const;
    bool Find_Segment(BStreamFileToolkit &tk, ID_Key key) const;

    /* True when 0 <= count <= limit. */
    static bool validate_count(int count, int limit = 1 << 24)
    {
        return 0 <= count && count <= limit;
    }
    /* Colour components: float x 255.999 truncated, and byte x 1/255. */
    static void floats_to_bytes(float const *in, unsigned char *out, int n);
    static void bytes_to_floats(unsigned char const *in, float *out, int n);

    /* ---- the text form of the format, which this system does not carry:
     * each reports the fact through the toolkit's Error ---- */
    TK_Status PutAsciiOpcode(BStreamFileToolkit &tk, int adjust = 1, bool is_end = false,
                             bool want_newline = true);
    TK_Status PutAsciiData(BStreamFileToolkit &tk, char const *tag, char const *text);
    TK_Status GetAsciiData(BStreamFileToolkit &tk, char const *tag, char *text, int n);
    TK_Status GetAsciiHex(BStreamFileToolkit &tk, char const *tag, unsigned char &value);
    TK_Status PutAsciiHex(BStreamFileToolkit &tk, char const *tag, int value);
    TK_Status PutAsciiFlag(BStreamFileToolkit &tk, char const *tag, int value);
    TK_Status PutAsciiMask(BStreamFileToolkit &tk, char const *tag, int value);
    TK_Status GetAsciiImageData(BStreamFileToolkit &tk, char const *tag, unsigned char *bytes,
                                unsigned int n);
    TK_Status ReadAsciiLine(BStreamFileToolkit &tk, unsigned int *read_size = nullptr);
    TK_Status ReadAsciiWord(BStreamFileToolkit &tk, unsigned int *read_size = nullptr);
    TK_Status SkipNewlineAndTabs(BStreamFileToolkit &tk, unsigned int *read_size = nullptr);
    TK_Status PutStartXMLTag(BStreamFileToolkit &tk, char const *tag);
    TK_Status PutEndXMLTag(BStreamFileToolkit &tk, char const *tag);
    TK_Status ReadEndOpcode(BStreamFileToolkit &tk);
    TK_Status Read_Referenced_Segment(BStreamFileToolkit &tk, int &index);
    /* Drops one leading double quote and cuts at the next one. */
    static bool RemoveQuotes(char *text);
    /* Drops one leading '<' and cuts at NUL, blank, '/' or '>'. */
    static bool RemoveAngularBrackets(char *text);

    /* Makes a fresh T(args...) for Clone; on allocation failure stores
     * null and reports "memory allocation in<class_name>::clone failed". */
    template <class T, class... Args>
    static TK_Status clone_as(BStreamFileToolkit &tk, BBaseOpcodeHandler **out,
                              char const *class_name, Args... args)
    {
        T *made = new (std::nothrow) T(args...);
        *out = made;
        if (made == nullptr)
            return clone_failed(tk, class_name);
        return TK_Normal;
    }
    static TK_Status clone_failed(BStreamFileToolkit &tk, char const *class_name);

    /* Reports message (with %s replaced by the opcode's log text) through
     * the toolkit's Error. */
    TK_Status error_naming_opcode(BStreamFileToolkit &tk, char const *format) const;

    int m_stage = 0;
    int m_progress = 0;
    unsigned char m_opcode;
    int m_debug_length = 0;
    int m_debug_allocated = 0;
    char *m_debug_string = nullptr;
};
