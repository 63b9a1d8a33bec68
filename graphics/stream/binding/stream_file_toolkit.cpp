/*
 * stream_file_toolkit.cpp - the scene-bound toolkit's state: its handler
 * table, excluded segments, thumbnail, graphics-system version, tags,
 * unnamed segments, reading contexts and the names of contents types.
 *
 * Relies on the base toolkit for framing and dispatch and on the core's
 * public entry points (tolvar.h) for everything it does in the scene.
 */
#include "graphics/stream/binding/stream_file_toolkit.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <type_traits>

#include "graphics/stream/binding/binding_support.h"
#include "graphics/stream/binding/system_option_guard.h"
#include "graphics/stream/binding/rendering_options_handler.h"
#include "graphics/stream/binding/color_handlers.h"
#include "graphics/stream/binding/definition_handlers.h"
#include "graphics/stream/binding/lod_instance_handlers.h"
#include "graphics/stream/binding/font_handlers.h"
#include "graphics/stream/binding/mode_handlers.h"
#include "graphics/stream/binding/segment_handlers.h"
#include "graphics/stream/binding/segment_walker.h"
#include "graphics/stream/binding/value_handlers.h"
#include "graphics/stream/binding/view_handlers.h"
#include "graphics/stream/binding/shell_handler.h"
#include "graphics/stream/binding/mesh_handlers.h"
#include "graphics/stream/binding/geometry_handlers.h"
#include "graphics/stream/binding/text_image_handlers.h"
#include "graphics/stream/image_records.h"
#include "graphics/stream/stream_messages.h"
#include "tolvar.h"
#include "tolvar_segment_reads.h"

// Binds stream opcodes to handlers that act on the scene and keeps the state they share while a
// stream is read or written. The constructor installs the handlers; Restart drops what belongs to
// one stream but leaves the prepend root, the nesting limit and the parsed version. During a read,
// contexts open and close in nested pairs, depths are counted from the read base, and keys queued
// by add_unnamed_segment lose their names in read_completed. Tags queue up in a list that PopTag
// consumes from the head, and StringToHandler turns a contents type name into an opcode and clones
// the handler installed for it. The lists are owned here, and both Restart and the destructor
// release them through empty_lists.
static_assert(!std::is_copy_constructible_v<HStreamFileToolkit> &&
                  !std::is_copy_assignable_v<HStreamFileToolkit>,
              "a toolkit owns its lists and handlers; copies would share them");

/* ---- helpers shared by the binding's files ---------------------------------------------- */

namespace binding {

// Returns storage for at least capacity characters without allocating on each call. Up to kKept
// characters come from one buffer per thread, so the next such call on the same thread hands out
// the same memory: copy the text out before asking again. A larger request is put in once, which
// the caller owns and must keep alive while it uses the pointer. The contents are not cleared.
char *show_buffer(size_t capacity, std::unique_ptr<char[]> &once)
{
    // The default bound of the core's answers and its terminator.
    constexpr size_t kKept = (size_t(1) << 20) + 1;
    if (capacity > kKept) {
        once.reset(new char[capacity]);
        return once.get();
    }
    thread_local std::unique_ptr<char[]> kept;
    thread_local size_t kept_size = 0;
    // True only on a thread's first real request: the buffer is made at its full size at once, so
    // it never has to grow.
    if (kept_size < capacity) {
        kept.reset(new char[kKept]);
        kept_size = kKept;
    }
    return kept.get();
}

// Gives the buffer size, terminator included, that a text answer of the core may need. A raised
// bound of this thread wins, then the system option, then the default of 1048576. With the default
// the result is 1048577, exactly the size show_buffer keeps per thread; an option of 2000000 gives
// 2000001, which show_buffer allocates separately.
size_t core_text_capacity()
{
    // A bound a guard of this thread raised holds over the system option.
    if (int32_t const own = thread_string_length(); own >= 2)
        return static_cast<size_t>(own < 256 ? 256 : own) + 1;
    // The option answers "C string length=<n>" once set, else the default.
    char answer[256] = {};
    TC_Show_One_System_Option("c string length", answer);
    // Forces an end to the text, so the scan below cannot leave the array even if the answer
    // filled it.
    answer[sizeof answer - 1] = '\0';
    long n = 0;
    for (char const *p = answer; *p != '\0'; ++p) {
        if (*p >= '0' && *p <= '9') {
            // The first digit met starts the value, as the option's name holds none. strtol reads
            // the whole run and saturates on overflow, and the range check then turns such a value
            // into the default.
            n = std::strtol(p, nullptr, 10);
            break;
        }
    }
    // Catches an answer without digits too, since n is then still 0. Values from 256 up to 64 MiB
    // are taken as they are.
    if (n < 256 || n > (64L << 20))
        n = 1L << 20;
    return static_cast<size_t>(n) + 1;
}

namespace {

// The callable is handed an output buffer and writes its text there, so each query below is a
// single core call in a lambda.
template <class F>
std::string take_text(F const &show)
{
    return show_text(show);
}

} // namespace

std::string show_pathname_expansion(char const *pathname)
{
    return take_text([pathname](char *out) { TC_Show_Pathname_Expansion(pathname, out); });
}

std::string show_segment(ID_Key key)
{
    return take_text([key](char *out) { TC_Show_Segment(key, out); });
}

// The buffer starts zeroed, so if the core writes nothing the result is an empty string, which
// matches no kind that callers compare with.
std::string show_key_type(ID_Key key)
{
    // Kind words are short ("segment", "cutting section"): no need for a
    // buffer of the full bound on this frequent query.
    char type[256] = {};
    TC_Show_Key_Type(key, type);
    type[sizeof type - 1] = '\0';
    return type;
}

HStreamFileToolkit *scene_toolkit(BStreamFileToolkit &tk)
{
    // Null when tk is a plain base toolkit, so a handler must test the result before using any
    // scene state.
    return dynamic_cast<HStreamFileToolkit *>(&tk);
}

} // namespace binding

/* ---- construction -------------------------------------------------------------------------- */

HStreamFileToolkit::HStreamFileToolkit()
{
    // Made before the handlers. The toolkit owns it and deletes it in the destructor; Restart only
    // resets it.
    m_walker = new HTK_Segment_Walker();

    // The segment structure records. The attribute and geometry records
    // keep the base toolkit's handlers until their scene-bound twins join
    // this table.
    SetOpcodeHandler('(', new HTK_Open_Segment());
    SetOpcodeHandler(')', new HTK_Close_Segment());
    SetOpcodeHandler('s', new HTK_Reopen_Segment());
    // A class that serves several opcodes gets one instance per opcode, constructed with the same
    // code it is installed under. Change the slot and the argument together, or the instance will
    // stand for another record than the one it is called for.
    SetOpcodeHandler('<', new HTK_Referenced_Segment('<'));
    SetOpcodeHandler('{', new HTK_Referenced_Segment('{'));
    SetOpcodeHandler('0', new HTK_Renumber('0'));
    SetOpcodeHandler('K', new HTK_Renumber('K'));
    SetOpcodeHandler('k', new HTK_Renumber('k'));
    SetOpcodeHandler(0x7F, new HTK_Delete_Object());
    SetOpcodeHandler(',', new HTK_Streaming());
    SetOpcodeHandler('B', new HTK_Bounding('B'));
    SetOpcodeHandler('b', new HTK_Bounding('b'));
    // Viewing attributes, sizes, enumerations, patterns and user data.
    SetOpcodeHandler('>', new HTK_Camera('>'));
    SetOpcodeHandler('}', new HTK_Camera('}'));
    SetOpcodeHandler('W', new HTK_Window());
    SetOpcodeHandler('O', new HTK_Clip_Region());
    SetOpcodeHandler('o', new HTK_Clip_Rectangle());
    SetOpcodeHandler('$', new HTK_Matrix('$'));
    SetOpcodeHandler('%', new HTK_Matrix('%'));
    SetOpcodeHandler(0x0E, new HTK_Size(0x0E));
    SetOpcodeHandler(' ', new HTK_Size(' '));
    SetOpcodeHandler('+', new HTK_Size('+'));
    SetOpcodeHandler('=', new HTK_Size('='));
    SetOpcodeHandler('#', new HTK_Enumerated('#'));
    SetOpcodeHandler('*', new HTK_Enumerated('*'));
    SetOpcodeHandler('P', new HTK_Enumerated('P'));
    SetOpcodeHandler('h', new HTK_Enumerated('h'));
    SetOpcodeHandler('p', new HTK_Enumerated('p'));
    SetOpcodeHandler(0x0D, new HTK_Named(0x0D));
    SetOpcodeHandler('-', new HTK_Named('-'));
    SetOpcodeHandler('@', new HTK_Named('@'));
    SetOpcodeHandler('?', new HTK_Conditions());
    SetOpcodeHandler('U', new HTK_User_Options());
    SetOpcodeHandler(0x16, new HTK_Unicode_Options());
    SetOpcodeHandler('n', new HTK_User_Index());
    SetOpcodeHandler('v', new HTK_User_Value());
    SetOpcodeHandler('R', new HTK_Rendering_Options());
    // Colours, the colour map and callbacks.
    SetOpcodeHandler(0x22, new HTK_Color());
    SetOpcodeHandler('~', new HTK_Color_RGB());
    SetOpcodeHandler(0x0B, new HTK_Color_By_Value());
    SetOpcodeHandler(0x08, new HTK_Color_By_Index(0x08));
    SetOpcodeHandler(0x09, new HTK_Color_By_Index(0x09));
    SetOpcodeHandler(0x0A, new HTK_Color_By_FIndex());
    SetOpcodeHandler(0x0C, new HTK_Color_Map());
    SetOpcodeHandler(0x07, new HTK_Callback());
    // Heuristics, visibility, selectability, text fonts and fonts.
    SetOpcodeHandler('H', new HTK_Heuristics());
    SetOpcodeHandler('V', new HTK_Visibility());
    SetOpcodeHandler('!', new HTK_Selectability());
    SetOpcodeHandler('F', new HTK_Text_Font());
    SetOpcodeHandler('f', new HTK_Font());
    SetOpcodeHandler('S', new HTK_Shell());
    SetOpcodeHandler('M', new HTK_Mesh());
    SetOpcodeHandler(0x10, new HTK_PolyPolypoint());
    // Levels of detail, repeated shells and meshes, and definitions.
    SetOpcodeHandler(0x19, new HTK_LOD());
    SetOpcodeHandler('&', new HTK_Instance());
    SetOpcodeHandler('t', new HTK_Texture());
    SetOpcodeHandler('j', new HTK_Glyph_Definition());
    SetOpcodeHandler('J', new HTK_Line_Style());
    // Simple geometry, lights, text and images.
    SetOpcodeHandler('X', new HTK_Point('X'));
    SetOpcodeHandler('.', new HTK_Point('.'));
    SetOpcodeHandler('d', new HTK_Point('d'));
    SetOpcodeHandler('|', new HTK_Point('|'));
    SetOpcodeHandler('l', new HTK_Line());
    SetOpcodeHandler('L', new HTK_Polypoint('L'));
    SetOpcodeHandler('G', new HTK_Polypoint('G'));
    SetOpcodeHandler('N', new HTK_NURBS_Curve());
    SetOpcodeHandler('A', new HTK_NURBS_Surface());
    SetOpcodeHandler('a', new HTK_Area_Light());
    SetOpcodeHandler('^', new HTK_Spot_Light());
    SetOpcodeHandler('/', new HTK_Cutting_Plane());
    SetOpcodeHandler('C', new HTK_Circle('C'));
    SetOpcodeHandler('c', new HTK_Circle('c'));
    SetOpcodeHandler('\\', new HTK_Circle('\\'));
    SetOpcodeHandler('w', new HTK_Circle('w'));
    SetOpcodeHandler('E', new HTK_Ellipse('E'));
    SetOpcodeHandler('e', new HTK_Ellipse('e'));
    SetOpcodeHandler(0x1A, new HTK_Sphere());
    SetOpcodeHandler('Y', new HTK_Cylinder());
    SetOpcodeHandler('Q', new HTK_PolyCylinder());
    SetOpcodeHandler('g', new HTK_Grid());
    SetOpcodeHandler('T', new HTK_Text('T'));
    SetOpcodeHandler('x', new HTK_Text('x'));
    SetOpcodeHandler('i', new HTK_Image());
}

// The virtual call to empty_lists resolves to this class's version here, as the derived part is
// already gone. It has to happen in this body: once the base destructor runs, the lists of this
// class are out of reach.
HStreamFileToolkit::~HStreamFileToolkit()
{
    delete m_walker;
    m_walker = nullptr;
    std::free(m_prepend_root);
    m_prepend_root = nullptr;
    std::free(m_read_base);
    m_read_base = nullptr;
    empty_lists();
}

// The cached read base and its key go together, as do the recorded depths, which are counted from
// that base. The rendering package answer returns to -1, so the next stream asks the core again.
// The base part is restarted last.
void HStreamFileToolkit::Restart()
{
    empty_lists();
    m_item_attributes_open = 0;
    m_mixed_revisit = 0;
    m_revisit_item_start = 0;
    std::free(m_read_base);
    m_read_base = nullptr;
    m_read_base_key = -1;
    m_segment_depths.clear();
    m_rendering_package = -1;
    m_context_opened.clear();
    m_placeholder_in_scene.reset();
    if (m_walker != nullptr)
        m_walker->Reset();
    BStreamFileToolkit::Restart();
}

// Remembers one set of pixels only: asking for A, then B, then A again answers false three times,
// while A twice in a row answers false, then true. A false answer also records the pixels, so the
// caller is expected to insert them.
bool HStreamFileToolkit::PlaceholderInScene(std::shared_ptr<unsigned char[]> const &pixels)
{
    // Locking the weak pointer guards against a reused address: once the old pixels are freed it
    // yields null, so new pixels placed at the same address are not taken for them.
    std::shared_ptr<unsigned char[]> const held = m_placeholder_in_scene.lock();
    if (held != nullptr && held == pixels)
        return true;
    m_placeholder_in_scene = pixels;
    return false;
}

// Each pointer is set to null and the count to 0 as its memory goes, so a second call, such as the
// destructor's after a Restart, finds nothing left to free. The base lists are emptied last.
void HStreamFileToolkit::empty_lists()
{
    while (m_unnamed != nullptr) {
        Unnamed_Node *next = m_unnamed->next;
        delete m_unnamed;
        m_unnamed = next;
    }
    while (m_tags != nullptr)
        PopTag();
    free_textures();
    delete m_thumbnail;
    m_thumbnail = nullptr;
    delete m_item_color;
    m_item_color = nullptr;
    delete[] m_excluded;
    m_excluded = nullptr;
    m_excluded_count = 0;
    BStreamFileToolkit::empty_lists();
}

// The two texts are released with free, so whoever fills a node must allocate them with malloc or
// strdup, not new. A null source is fine, as free ignores it.
void HStreamFileToolkit::free_textures()
{
    while (m_textures != nullptr) {
        Texture_Node *next = m_textures->next;
        std::free(m_textures->name);
        std::free(m_textures->source);
        delete m_textures;
        m_textures = next;
    }
}

// Does nothing on an empty list. The key array is null for a tag of a single key, which delete[]
// accepts.
void HStreamFileToolkit::PopTag()
{
    if (m_tags == nullptr)
        return;
    Tag_Node *next = m_tags->next;
    delete[] m_tags->keys;
    delete m_tags;
    m_tags = next;
}

/* ---- reading contexts ------------------------------------------------------------------ */

namespace {

// A reference's context segment can be deleted before its file is read:
// the flush of an earlier reference's context takes its subsegments.
bool live_segment(ID_Key key)
{
    // The test for -1 comes first and spares the core a query. A key of any other kind, or one
    // that names nothing, does not answer "segment".
    return key != -1 && binding::show_key_type(key) == "segment";
}

} // namespace

// An entry is pushed even when nothing was opened, for -1 or a dead key, so that each later
// deactivation finds the entry of its own activation.
void HStreamFileToolkit::ActivateContext(ID_Key key)
{
    // Once per segment the read opens or closes: the open tells at once
    // whether the key still names a live segment, and so whether the
    // deactivation owes a close.
    m_context_opened.push_back(key != -1 && TC_KOpen_Segment_By_Key(key) != -1);
}

// The key is ignored: the newest entry alone decides. If A opened and B, inside it, did not, the
// first deactivation pops false and closes nothing, and the second pops true and closes A.
void HStreamFileToolkit::DeactivateContext(ID_Key)
{
    // Activations and deactivations nest; one without its activation
    // closes nothing.
    if (m_context_opened.empty())
        return;
    bool const opened = m_context_opened.back();
    m_context_opened.pop_back();
    if (opened)
        TC_Close_Segment();
}

void HStreamFileToolkit::NewFileContext(ID_Key key)
{
    // Without a segment of its own the flush would empty the caller's
    // open segment and the close would close it.
    if (!live_segment(key))
        return;
    TC_Open_Segment_By_Key(key);
    // The "." is the segment just opened, so only its geometry and subsegments go; its attributes
    // are not in the list of what to flush.
    TC_Flush_Contents(".", "geometry, subsegments");
    TC_Close_Segment();
}

// Looks up the pathname only when the key changes, because that means a query to the core. With -1
// the path stays null and GetReadBase answers an empty string.
void HStreamFileToolkit::SetReadBase(ID_Key key)
{
    if (key == m_read_base_key && m_read_base != nullptr)
        return;
    std::free(m_read_base);
    m_read_base = nullptr;
    m_read_base_key = key;
    if (key != -1)
        m_read_base = strdup(binding::show_segment(key).c_str());
}

// A recorded depth is answered at once; otherwise it is counted from the pathname and recorded, so
// each key costs one path query until Restart clears the table. The answer is 0 for -1, for the
// base itself and for a segment outside it.
int HStreamFileToolkit::SegmentDepth(ID_Key key)
{
    if (key == -1)
        return 0;
    if (int const *found = m_segment_depths.find(key))
        return *found;
    // A segment this read did not open (a reopened one of another read):
    // its depth is the components its path has beyond the base.
    std::string const base = GetReadBase();
    std::string const path = binding::show_segment(key);
    int depth = 0;
    // A common prefix is not enough: with base "/a/b", the path "/a/bc" starts the same but has
    // 'c' where a '/' must follow, so it is not below. The size test comes first, which keeps the
    // index into path valid and excludes the base itself.
    bool const below = !base.empty() && path.size() > base.size() && path.compare(0, base.size(), base) == 0 &&
                       (base == "/" || path[base.size()] == '/');
    // Each '/' past the base starts one component. Base "/a/b" and path "/a/b/c/d" count from
    // index 4 and give 2. The root base already ends in its slash, so counting starts at 0 there:
    // "/a/b" below "/" also gives 2.
    if (below)
        for (size_t i = base == "/" ? 0 : base.size(); i < path.size(); ++i)
            depth += path[i] == '/';
    m_segment_depths.set(key, depth);
    return depth;
}

// A negative depth is stored as 0, so the nesting limit is never compared with a value below the
// base.
void HStreamFileToolkit::SetSegmentDepth(ID_Key key, int depth)
{
    m_segment_depths.set(key, depth > 0 ? depth : 0);
}

bool HStreamFileToolkit::SegmentIsOnStack(ID_Key key) const
{
    for (Segment_Node const *node = m_active_segments; node != nullptr; node = node->next)
        if (node->key == key)
            return true;
    return false;
}

// Walks from the top, so 0 (or a negative depth) gives the innermost segment and 1 the one around
// it. A depth at or past the end of the stack gives -1.
ID_Key HStreamFileToolkit::GetStackSegment(int depth) const
{
    Segment_Node const *node = m_active_segments;
    for (int i = 0; node != nullptr && i < depth; ++i)
        node = node->next;
    return node != nullptr ? node->key : -1;
}

/* ---- unnamed segments -------------------------------------------------------------------- */

void HStreamFileToolkit::add_unnamed_segment(ID_Key key)
{
    // Pushed at the head without a check for duplicates, so read_completed handles the newest key
    // first.
    Unnamed_Node *node = new Unnamed_Node;
    node->key = key;
    node->next = m_unnamed;
    m_unnamed = node;
}

void HStreamFileToolkit::read_completed()
{
    while (m_unnamed != nullptr) {
        Unnamed_Node *node = m_unnamed;
        // The node leaves the list before the core is called, so the list is consistent at each
        // step and is empty when the loop ends.
        m_unnamed = node->next;
        // A later record of the same read may have deleted the segment;
        // its key then names nothing (or, once reused, something else).
        if (binding::show_key_type(node->key) == "segment") {
            TC_Open_Segment_By_Key(node->key);
            // The rename acts on the open segment, hence the open before it and the close after
            // it, which leaves the caller's open segment as it was.
            TC_Rename_Segment(".", "");
            TC_Close_Segment();
        }
        delete node;
    }
}

/* ---- excluded segments ------------------------------------------------------------------ */

void HStreamFileToolkit::AddExcludedSegments(int count, ID_Key const *keys)
{
    if (count <= 0 || keys == nullptr)
        return;
    // The array is always exactly as long as the count, so each call reallocates; pass many keys
    // in one call rather than one at a time. Duplicates are kept and do no harm to the lookup.
    ID_Key *grown = new ID_Key[m_excluded_count + count];
    for (int i = 0; i < m_excluded_count; ++i)
        grown[i] = m_excluded[i];
    for (int i = 0; i < count; ++i)
        grown[m_excluded_count + i] = keys[i];
    // Freed only after both copies, so keys may point into the current list. Pointers obtained
    // earlier from GetExcludedSegments end here.
    delete[] m_excluded;
    m_excluded = grown;
    m_excluded_count += count;
}

void HStreamFileToolkit::AddExcludedSegment(ID_Key key)
{
    AddExcludedSegments(1, &key);
}

bool HStreamFileToolkit::SegmentIsExcluded(ID_Key key) const
{
    // A linear search, so its cost grows with the number of excluded segments for each key tested.
    for (int i = 0; i < m_excluded_count; ++i)
        if (m_excluded[i] == key)
            return true;
    return false;
}

void HStreamFileToolkit::ClearExcludedSegments()
{
    delete[] m_excluded;
    m_excluded = nullptr;
    m_excluded_count = 0;
}

/* ---- prepend root segment ------------------------------------------------------------- */

void HStreamFileToolkit::SetPrependRootSegment(char const *path)
{
    std::free(m_prepend_root);
    m_prepend_root = nullptr;
    if (path == nullptr)
        return;
    m_prepend_root = strdup(path);
    size_t length = std::strlen(m_prepend_root);
    // Removes one slash only: "/a/b/" is stored as "/a/b", "/a//" as "/a/", and "/" becomes an
    // empty string, which still differs from the null of a cleared path.
    if (length > 0 && m_prepend_root[length - 1] == '/')
        m_prepend_root[length - 1] = '\0';
}

/* ---- thumbnail ------------------------------------------------------------------------ */

void HStreamFileToolkit::SetThumbnail(BBaseOpcodeHandler *handler)
{
    // Setting the current handler again must not delete it, or the toolkit would keep a pointer to
    // freed memory. In every other case the toolkit takes ownership and the old handler is gone.
    if (handler == m_thumbnail)
        return;
    delete m_thumbnail;
    m_thumbnail = handler;
}

TK_Status HStreamFileToolkit::SetThumbnail(int format, int width, int height,
                                           unsigned char const *pixels)
{
    int bytes_per_pixel = 0;
    if (format == TKO_Thumbnail_RGB)
        bytes_per_pixel = 3;
    else if (format == TKO_Thumbnail_RGBA)
        bytes_per_pixel = 4;
    // The format is tested before the size, so when both are wrong the format message is the one
    // reported. Either failure also drops the thumbnail set earlier, so a write cannot send an
    // outdated picture.
    if (bytes_per_pixel == 0) {
        SetThumbnail(static_cast<BBaseOpcodeHandler *>(nullptr));
        return Error(tk_msg::kInvalidThumbnailFormat);
    }
    if (width < 1 || width > 256 || height < 1 || height > 256 || pixels == nullptr) {
        SetThumbnail(static_cast<BBaseOpcodeHandler *>(nullptr));
        return Error(tk_msg::kInvalidThumbnailSize);
    }
    TK_Thumbnail *thumbnail = new TK_Thumbnail();
    thumbnail->SetFormat(format);
    thumbnail->SetSize(width, height);
    // The bounds above keep this product small: at most 256 * 256 * 4 = 262144 bytes. The caller
    // must supply at least width * height * bytes_per_pixel bytes, as no length is passed to check
    // against.
    thumbnail->SetBytes(width * height * bytes_per_pixel, pixels);
    SetThumbnail(thumbnail);
    return TK_Normal;
}

/* ---- graphics-system version ---------------------------------------------------------- */

int HStreamFileToolkit::ParseTolvarVersion(char const *text)
{
    // Digits only, the dots skipped, up to a build suffix after '-':
    // "15.00-3" is 1500, "16.0.1-rc2" is 1601.
    int version = 0;
    for (char const *p = text; p != nullptr && *p != '\0' && *p != '-'; ++p) {
        if (*p < '0' || *p > '9')
            continue;
        // Keeps the next step within int: the largest value let through is 100000000, which
        // becomes at most 1000000009. A null or empty text skips the loop and gives 0.
        if (version > 100000000)
            break; // a longer run of digits is no version; keep what was read
        version = version * 10 + (*p - '0');
    }
    return version;
}

void HStreamFileToolkit::validate_tolvar_version()
{
    char text[256] = {};
    TC_Show_System_Info("Tolvar version", text);
    text[sizeof text - 1] = '\0';
    m_tolvar_version = ParseTolvarVersion(text);
}

int HStreamFileToolkit::GetTolvarVersion()
{
    // 0 doubles as "not asked yet", so a version text without digits is asked for again on each
    // call. A parsed version is kept, also across Restart.
    if (m_tolvar_version == 0)
        validate_tolvar_version();
    return m_tolvar_version;
}

bool HStreamFileToolkit::RenderingPackagePresent()
{
    // Three states: -1 asks the core, 0 and 1 are remembered answers. An empty answer counts as no
    // and is remembered too.
    if (m_rendering_package < 0) {
        std::string const package = binding::show_text([](char *out) {
            TC_Show_System_Info("rendering package present", out);
        });
        m_rendering_package = !package.empty() && (package[0] == 'y' || package[0] == 'Y') ? 1 : 0;
    }
    return m_rendering_package == 1;
}

/* ---- tags ----------------------------------------------------------------------------------- */

TK_Status HStreamFileToolkit::tag(int variant)
{
    // No key at all is an error, while a first key of -1 is accepted and leaves nothing to tag.
    if (m_last_keys_used == 0)
        return Error(tk_msg::kTagNoKey);
    ID_Key first = m_last_keys[0];
    if (first == -1)
        return TK_Normal;
    if (variant != -1) {
        for (int i = 0; i < m_last_keys_used; ++i) {
            int index = 0;
            // Keys without an index are passed over, not treated as errors. This runs before the
            // duplicate test below, so a variant is recorded even when no new tag is queued.
            if (KeyToIndex(m_last_keys[i], index) == TK_Normal)
                AddVariant(m_last_keys[i], variant,
                           m_position + static_cast<int>(m_file_offset), -1);
        }
    }
    // Compares with the head only, so repeated calls for the same item queue one tag, while items
    // A, B, A queue three.
    if (m_tags != nullptr && m_tags->key == first)
        return TK_Normal;
    Tag_Node *node = new Tag_Node;
    node->key = first;
    node->variant = variant;
    // With a single key, node->key says it all and keys stays null with a count of 0. With more,
    // the keys are copied, because the toolkit's own array changes with later items.
    if (m_last_keys_used > 1) {
        node->key_count = m_last_keys_used;
        node->keys = new ID_Key[m_last_keys_used];
        std::memcpy(node->keys, m_last_keys, sizeof(ID_Key) * m_last_keys_used);
    }
    node->next = m_tags;
    m_tags = node;
    return TK_Normal;
}

/* ---- names to opcodes and handlers ----------------------------------------------------- */

namespace {

// One row of the name table. No row may use opcode 0, because the lookups read 0 as "no opcode".
// The mapping goes one way: "cutting plane" and "cutting section" share '/', so a name cannot be
// recovered from its opcode.
struct Type_Opcode {
    // Compared with strcmp, so case and spacing must match exactly.
    char const *type;
    unsigned char opcode;
};

/* Contents-search type names and the records that carry them. Every light
 * is '.' here; the segment walk asks for the light's own kind. */
constexpr Type_Opcode kTypeOpcodes[] = {
    {"callback", 0x07},
    {"camera", '>'},
    {"circle", 'C'},
    {"circular arc", 'c'},
    {"circular chord", '\\'},
    {"circular wedge", 'w'},
    {"clip region", 'O'},
    {"color", '"'},
    {"color map", 0x0C},
    {"conditions", '?'},
    {"cutting plane", '/'},
    {"cutting section", '/'},
    {"cylinder", 'Y'},
    {"edge pattern", 0x0D},
    {"edge weight", 0x0E},
    {"ellipse", 'E'},
    {"elliptical arc", 'e'},
    {"face pattern", 'P'},
    {"grid", 'g'},
    {"glyph definitions", 'j'},
    {"handedness", 'h'},
    {"heuristics", 'H'},
    {"image", 'i'},
    {"include", '<'},
    {"line", 'l'},
    {"line pattern", '-'},
    {"line pattern definitions", 'J'},
    {"line weight", '='},
    {"light", '.'},
    {"lods", 0x19},
    {"marker", 'X'},
    {"marker size", '+'},
    {"marker symbol", '@'},
    {"mesh", 'M'},
    {"modelling matrix", '%'},
    {"nurbs curve", 'N'},
    {"nurbs surface", 'A'},
    {"polygon", 'G'},
    {"polyline", 'L'},
    {"polycylinder", 'Q'},
    {"rendering options", 'R'},
    {"selectability", '!'},
    {"segment", '('},
    {"shell", 'S'},
    {"sphere", 0x1A},
    {"streaming mode", ','},
    {"style", '{'},
    {"text", 'T'},
    {"text alignment", '*'},
    {"text font", 'F'},
    {"text path", '|'},
    {"text spacing", ' '},
    {"texture matrix", '$'},
    {"texture definitions", 't'},
    {"user options", 'U'},
    {"user value", 'v'},
    {"visibility", 'V'},
    {"window", 'W'},
    {"window pattern", 'p'},
    {"window frame", '#'},
};

/* Types that have no record: answered at once, the byte untouched. */
constexpr char const *kTypesWithoutRecord[] = {"driver", "driver options", "display list",
                                                "metafile"};

} // namespace

TK_Status HStreamFileToolkit::StringToOpcode(char const *type, unsigned char *opcode)
{
    if (type == nullptr || opcode == nullptr)
        return TK_NotFound;
    // These names are settled before the table, so TK_Normal here does not mean that *opcode was
    // filled in.
    for (char const *name : kTypesWithoutRecord)
        if (std::strcmp(type, name) == 0)
            return TK_Normal;
    for (Type_Opcode const &entry : kTypeOpcodes) {
        if (std::strcmp(type, entry.type) == 0) {
            *opcode = entry.opcode;
            break;
        }
    }
    // The byte itself carries the result, so set it to 0 before the call: an unknown name with 'S'
    // already in the byte answers TK_Normal and leaves 'S' there.
    return *opcode == 0 ? TK_NotFound : TK_Normal;
}

TK_Status HStreamFileToolkit::StringToHandler(char const *type, BBaseOpcodeHandler **handler)
{
    if (handler == nullptr)
        return Error();
    *handler = nullptr;
    // Starting from 0 makes the test below reliable. The status is ignored on purpose of that
    // test: unknown names, a null type and types without a record all leave 0 and end as TK_Normal
    // with a null handler.
    unsigned char opcode = 0;
    StringToOpcode(type, &opcode);
    if (opcode == 0)
        return TK_Normal;
    // Segments, includes and styles are written by the segment walk, never
    // as loose records.
    if (opcode == '(' || opcode == '<' || opcode == '{')
        return Error(tk_msg::kUnsupportedConfiguration);
    // Cloning gives the caller an object of its own and leaves the installed one untouched. A
    // handler put in place later with SetOpcodeHandler is thus the one that gets cloned.
    return GetOpcodeHandler(opcode)->Clone(*this, handler);
}
