/*
 * stream_file_toolkit.h - HStreamFileToolkit, the TSF stream toolkit bound
 * to the scene of the graphics core, and the whole-file entries.
 *
 * The toolkit derives from the scene-free BStreamFileToolkit and replaces
 * the handlers of 83 opcodes by scene-bound HTK_ handlers, so that reading
 * a stream creates segments, attributes and geometry in the core and
 * writing walks a segment tree of the core. It adds what only a scene-bound
 * toolkit needs: segments a write leaves out, a thumbnail, the graphics
 * system's version, the textures and tags pending during a write, and the
 * segments a read makes unnamed when it is complete.
 *
 * One toolkit serves one stream at a time, on one thread; the core's own
 * locking applies to each core call. Files of this folder: the toolkit's
 * state, handler table and contexts (stream_file_toolkit.cpp), the segment
 * structure handlers (segment_handlers.*), writing a scene
 * (stream_write.cpp, segment_walker.h) and reading one (stream_read.cpp).
 */
#pragma once

#include "graphics/stream/binding/key_depths.h"
#include "graphics/stream/stream_toolkit.h"
#include "graphics/stream/tsf_types.h"
#include "platform/base/export.h"

#include <memory>
#include <unordered_map>
#include <vector>

class HTK_Segment_Walker;

class TOLVAR_EXPORT HStreamFileToolkit : public BStreamFileToolkit {
public:
    /* Base construction, then one scene-bound handler for each of the 83
     * opcodes it binds (each opcode its own instance); the walk handler is
     * made with no key and no name; every other member empty, null or 0. */
    HStreamFileToolkit();
    /* Deletes the walk handler, the prepend root segment and every list. */
    ~HStreamFileToolkit() override;
    /* Two toolkits must never own the same lists and handlers. */
    HStreamFileToolkit(HStreamFileToolkit const &) = delete;
    HStreamFileToolkit &operator=(HStreamFileToolkit const &) = delete;

    /* Forgets the lists (unnamed segments, tags, textures, excluded
     * segments, the thumbnail), clears the item-attributes-open flag,
     * resets the walk handler, then the base Restart. Excluded segments and
     * the thumbnail are therefore set between Restart and a write. */
    void Restart() override;

    /* ---- reading contexts (called by the base reader) ---- */
    /* Opens the segment of key in the core (nothing for -1). */
    void ActivateContext(ID_Key key) override;
    /* Closes the core's open segment (nothing for -1). */
    void DeactivateContext(ID_Key key) override;
    /* Empties the segment an external reference is read into: its
     * geometry and subsegments are flushed. */
    void NewFileContext(ID_Key key) override;

    /* ---- excluded segments: a write skips them and their includes ---- */
    void AddExcludedSegments(int count, ID_Key const *keys);
    void AddExcludedSegment(ID_Key key);
    int GetExcludedSegmentCount() const { return m_excluded_count; }
    ID_Key const *GetExcludedSegments() const { return m_excluded; }
    bool SegmentIsExcluded(ID_Key key) const;
    void ClearExcludedSegments();

    /* ---- prepend root segment: stored only; no read or write uses it ---- */
    /* Copies path without one trailing '/'; null clears it. */
    void SetPrependRootSegment(char const *path);
    char const *GetPrependRootSegment() const { return m_prepend_root; }

    /* ---- thumbnail, written right after the header ---- */
    /* Takes handler (null allowed) in place of the current one. */
    void SetThumbnail(BBaseOpcodeHandler *handler);
    /* format 0 RGB (3 bytes a pixel) or 1 RGBA (4), 1..256 pixels each
     * way; the pixels are copied. On "invalid thumbnail format" or
     * "invalid thumbnail size" the toolkit is left with no thumbnail. */
    TK_Status SetThumbnail(int format, int width, int height, unsigned char const *pixels);
    BBaseOpcodeHandler *GetThumbnail() const { return m_thumbnail; }

    /* ---- placeholders of referenced images in the scene ---- */
    /* Whether the scene already holds a copy of these shared placeholder
     * pixels of a referenced image (TK_Image shares one placeholder among
     * the records that ask for the same; every insertion copies it into
     * the scene, see HTK_Image::Execute); from now on it does. Forgotten
     * by Restart. */
    bool PlaceholderInScene(std::shared_ptr<unsigned char[]> const &pixels);

    /* ---- graphics-system version ---- */
    /* The core's "Tolvar version" as a number (14.50 is 1450), parsed on
     * the first call. */
    int GetTolvarVersion();
    /* Whether the core says "rendering package present" (the shadow
     * visibility words are then read), asked once per read: every
     * Visibility record needs it. Restart forgets it. */
    bool RenderingPackagePresent();
    /* The number of a version text: its decimal digits in order, every
     * other character skipped, up to the first '-' ("14.50" is 1450,
     * "16.0.1-rc2" is 1601). */
    static int ParseTolvarVersion(char const *text);

    /* ---- names to opcodes and handlers ---- */
    /* Stores the opcode of a contents-search type name ("shell" 'S' ...)
     * in *opcode; an unknown name leaves the byte as it was. Answers
     * TK_NotFound when the byte is 0 afterwards, else TK_Normal. "driver",
     * "driver options", "display list" and "metafile" answer TK_Normal at
     * once and leave the byte alone. */
    static TK_Status StringToOpcode(char const *type, unsigned char *opcode);
    /* A fresh handler for a type name, through the installed handler's
     * Clone; null and TK_Normal for a name without an opcode. Segments,
     * includes and styles are not made this way: Error with the
     * unsupported-configuration message. */
    TK_Status StringToHandler(char const *type, BBaseOpcodeHandler **handler);

    /* ---- writing a scene (stream_write.cpp) ---- */
    /* Writes the tree of the core's open segment to the toolkit's file;
     * TK_Complete when done, TK_Error, TK_Abort or a failing step's
     * status. The file is replaced only by a complete stream that reached
     * the disk (see OpenFile): any other end, a failed write, flush, sync,
     * close or rename included (TK_Error), leaves the old file as it was.
     * Restarts the toolkit at the end. */
    TK_Status Write_Stream_File();
    /* Fills one output block (at most size bytes, used set to the bytes
     * placed) of the stream of path (null: "."); TK_Pending while more is
     * to come, TK_Complete after the Termination record. path must be the
     * same on every call of one write. */
    TK_Status GenerateBuffer(char *buffer, int size, int &used, char const *path = nullptr);
    /* The same for one geometry item with its attributes, no header. */
    TK_Status GenerateOneItemBuffer(char *buffer, int size, int &used, ID_Key key);
    /* Records the write of path (null: ".") will produce. */
    int CountObjects(char const *path = nullptr);
    /* Collects the textures whose source image is in the scene. */
    void find_textures();

    /* ---- lists the writer and the handlers share ---- */
    /* A tag waiting to be written after the item of key; keys holds all
     * last keys when there were two or more (owned), else null. */
    struct Tag_Node {
        Tag_Node *next = nullptr;
        ID_Key key = -1;
        int variant = 0;
        int key_count = 0;
        ID_Key *keys = nullptr;
    };
    /* A texture to write ahead of the scene, with its source image. */
    struct Texture_Node {
        Texture_Node *next = nullptr;
        char *name = nullptr;   // owned
        char *source = nullptr; // owned or null
        ID_Key image_key = -1;
        unsigned char write_image = 1;
    };
    /* A segment a read made from a "$" and hexadecimal component. */
    struct Unnamed_Node {
        Unnamed_Node *next = nullptr;
        ID_Key key = -1;
    };
    Tag_Node *GetTags() const { return m_tags; }
    /* Unlinks and frees the head of the tag list. */
    void PopTag();
    Texture_Node *GetTextures() const { return m_textures; }
    Unnamed_Node *GetUnnamedSegments() const { return m_unnamed; }
    HTK_Segment_Walker *GetWalker() const { return m_walker; }

    /* The path of the segment a read inserts into: the core's open segment
     * when an Open_Segment record is met with the stream's segment stack
     * empty; "" before. Open_Segment names climbing with ".." must stay
     * below it. SetReadBase takes the segment's key (the path is looked up
     * when the key changes). */
    char const *GetReadBase() const { return m_read_base ? m_read_base : ""; }
    void SetReadBase(ID_Key key);
    /* How deep a read may nest segments below the segment it reads into
     * (the read base): an Open_Segment record that would make or open a
     * segment deeper fails with "segments nest past the limit set for this
     * read". Real documents nest a few dozen levels; the cap keeps a small
     * hostile file from building a tree so deep that every walk over it
     * costs a long chain of work. 0: no cap. Kept by Restart. */
    static constexpr int Default_Nesting_Limit = 1000;
    void SetNestingLimit(int levels) { m_nesting_limit = levels > 0 ? levels : 0; }
    int GetNestingLimit() const { return m_nesting_limit; }
    /* The depth below the read base of a segment of this read: as
     * recorded by SetSegmentDepth, else found from its pathname (0 for -1,
     * the base and segments that do not lie below it). */
    int SegmentDepth(ID_Key key);
    void SetSegmentDepth(ID_Key key, int depth);
    /* Whether key is on the stream's segment stack. */
    bool SegmentIsOnStack(ID_Key key) const;
    /* The key depth entries below the top of the stream's segment stack
     * (0: the top), or -1. */
    ID_Key GetStackSegment(int depth) const;

    /* Queues a key for the end of a read (Open_Segment handler). */
    void add_unnamed_segment(ID_Key key);
    /* Pushes a tag for the toolkit's last key(s); see stream_file_toolkit.cpp. */
    TK_Status tag(int variant) override;

protected:
    friend class HTK_Segment_Walker;
    friend class HTK_Referenced_Segment;

    /* Renames each segment of the unnamed list to have no name. */
    void read_completed() override;
    /* Frees every list of this class and the thumbnail and item colour
     * handlers, then the base lists. */
    void empty_lists() override;
    /* Fills the version from the core's system information. */
    void validate_tolvar_version();

    /* Writer internals (stream_write.cpp). */
    int count_segment_objects(ID_Key key, char const *path);
    TK_Status sort_revisit() override;

    int m_tolvar_version = 0;
    int m_rendering_package = -1;  // -1 not asked yet, else 0 or 1
    Unnamed_Node *m_unnamed = nullptr;
    ID_Key *m_excluded = nullptr;
    int m_excluded_count = 0;
    HTK_Segment_Walker *m_walker = nullptr;
    Tag_Node *m_tags = nullptr;
    Texture_Node *m_textures = nullptr;
    unsigned char m_mixed_revisit = 0;
    int m_revisit_item_start = 0;
    BBaseOpcodeHandler *m_thumbnail = nullptr;
    unsigned char m_item_attributes_open = 0;
    BBaseOpcodeHandler *m_item_color = nullptr;
    char *m_prepend_root = nullptr;
    char *m_read_base = nullptr;
    ID_Key m_read_base_key = -1;
    int m_nesting_limit = Default_Nesting_Limit;
    /* Depths below the read base of the segments this read opened. */
    Key_Depths m_segment_depths;
    /* One entry per ActivateContext not yet matched by DeactivateContext:
     * whether it opened a segment in the core. A context whose segment is
     * gone (a file read earlier flushed it) is not opened, so its
     * deactivation must not close the caller's segment. */
    std::vector<bool> m_context_opened;
    /* The placeholder pixels the scene holds a copy of (not kept alive). */
    std::weak_ptr<unsigned char[]> m_placeholder_in_scene;

    /* Frees the texture list with its texts. */
    void free_textures();

private:
    /* Sorts items first..last (inclusive) by priority, highest first,
     * equal priorities in list order. */
    static void qsort_revisit(Internal_Revisit_Item **first, Internal_Revisit_Item **last);
};

/* Reads a TSF file into the core's open segment (a temporary toolkit with
 * read flags 0 when none is given). The toolkit's caps hold: by default
 * compressed runs may inflate to 64 MiB and 256 bytes more for each
 * compressed byte (BStreamFileToolkit::SetInflatedLimit), so that a small
 * file that inflates to gigabytes is refused early; a caller that reads
 * larger documents passes a toolkit with a higher limit. TK_Complete when
 * the whole stream was read, TK_Error, TK_Version or TK_Abort; the core's
 * open-segment stack is as deep afterwards as before. */
TOLVAR_EXPORT TK_Status HTK_Read_Stream_File(char const *file, HStreamFileToolkit *toolkit = nullptr);
/* Writes the tree of the core's open segment to file, replacing it only
 * once the whole stream is written (see Write_Stream_File). With a toolkit
 * its own write flags apply and flags is unused; without, a temporary
 * toolkit with write flags flags is used. */
TOLVAR_EXPORT TK_Status HTK_Write_Stream_File(char const *file, int flags = 0,
                                              HStreamFileToolkit *toolkit = nullptr);
