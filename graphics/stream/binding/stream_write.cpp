/*
 * stream_write.cpp - writing a segment tree of the scene as a TSF stream:
 * the resumable GenerateBuffer state machine, the segment walk, the
 * revisit passes, textures and fonts ahead of the scene, single items,
 * the record count for progress reports, Write_Stream_File and
 * HTK_Write_Stream_File.
 *
 * GenerateBuffer fills one output block per call and goes on where the
 * last call stopped: a handler whose Write answers TK_Pending stays the
 * toolkit's current handler and is written again next call. The segment
 * walk keeps one contents search per level open across calls and opens
 * its segment by key again on each call, so the core's open-segment stack
 * is the caller's between calls.
 */
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>
#include <string>
#include <vector>

#include "tolvar.h"
#include "graphics/stream/binding_messages.h"
#include "graphics/stream/binding/binding_support.h"
#include "graphics/stream/binding/color_handlers.h"
#include "graphics/stream/binding/definition_handlers.h"
#include "graphics/stream/binding/segment_handlers.h"
#include "graphics/stream/binding/segment_walker.h"
#include "graphics/stream/binding/stream_file_toolkit.h"
#include "graphics/stream/dictionary_records.h"
#include "graphics/stream/structure_records.h"

namespace {

/* Contents search phases of the walk: the type filter and whether the
 * items are taken in reverse order. */
struct Walk_Phase {
    // Passed as it stands to TC_Begin_Contents_Search on the walked segment, so the core does the
    // filtering and the walk sees just the matching items.
    char const *types;
    // When set, begin_phase calls TC_Reverse_Contents_Search directly after beginning the search
    // and before the first item is taken.
    bool reversed;
};
// The first walk of a segment runs entries 0 and 1 one after the other; a revisit runs entry 2
// alone. begin_phase raises m_phase once it has used an entry, so a value of 2 or more means that
// no further phase follows in that walk. The order of the entries is therefore part of the walk's
// logic.
constexpr Walk_Phase kPhases[3] = {
    {"styles", false},
    {"everything, no styles, no geometry, shells, meshes, no hardware resources", true},
    {"geometry, no shells, no meshes", true},
};

/* Sub-stage bits of the texture and font states (6 to 9): an
 * Open_Segment of the texture segment was written, and the tagging write
 * flag was set before the textures. */
constexpr int kTextureSegmentOpen = 0x01;
// Shares m_substage with kTextureSegmentOpen, so the two bits must stay distinct: with both set
// the sub-stage is 0x101. States 6 to 9 must not use m_substage as a plain counter while these
// bits wait in it.
constexpr int kTaggingSaved = 0x100;

/* Type names the core's contents searches report are short words; the
 * buffer is generous all the same. */
constexpr size_t kTypeText = 1024;
/* Key status words ("valid", "local", "global", "invalid"). */
constexpr size_t kStatusText = 64;

/* The fonts every graphics system defines itself: never written. */
bool is_builtin_font(char const *name)
{
    // Names are compared without regard to case, and the whole name must match. CountObjects and
    // state 9 of GenerateBuffer both ask here, so the fonts counted and the fonts written stay in
    // step.
    static char const *const kBuiltin[] = {"Dorudad", "Newfield", "Brooktondale", "Kuma"};
    for (char const *builtin : kBuiltin)
        if (strcasecmp(name, builtin) == 0)
            return true;
    return false;
}

/* Opcodes of geometry that may carry attributes of its own, written
 * inside a Geometry_Attibutes block. */
bool carries_item_attributes(unsigned char op)
{
    // 0x10 is the opcode the walk puts in place of 'L' and 'l' when it merges lines. 'S' and 'M'
    // are not in the list, so shells and meshes get no attribute block from the walk.
    static unsigned char const kOps[] = {0x10, 0x1A, '.', '/', 'A', 'C', 'E', 'G', 'L', 'N', 'Q', 'T', 'X',
                                         'Y', '\\', '^', 'a', 'c', 'd', 'e', 'g', 'i', 'l', 'w', 'x'};
    return std::find(std::begin(kOps), std::end(kOps), op) != std::end(kOps);
}

/* The light opcodes by the core's kind word; 0 for anything else. */
unsigned char light_opcode(std::string const &type)
{
    // The contents search gives lights the one opcode '.', and this narrows it by the key's kind.
    // A local light keeps '.', and a result of 0 makes the walk keep the opcode it had.
    if (type == "area light")
        return 'a';
    if (type == "distant light")
        return 'd';
    if (type == "local light")
        return '.';
    if (type == "spot light")
        return '^';
    return 0;
}

/* The handler opcode of a geometry item by the core's kind word
 * (GenerateOneItemBuffer); 0 when the kind is not written alone. */
unsigned char item_opcode(std::string const &type)
{
    // The kind word must match exactly. Both cutting kinds share the opcode '/', since one handler
    // serves them. A kind that is not listed gives 0, which GenerateOneItemBuffer takes as no item
    // to write.
    static struct {
        char const *type;
        unsigned char op;
    } const kItems[] = {
        {"circle", 'C'},         {"circular arc", 'c'},  {"circular chord", '\\'}, {"circular wedge", 'w'},
        {"cutting plane", '/'},  {"cutting section", '/'}, {"cylinder", 'Y'},      {"ellipse", 'E'},
        {"elliptical arc", 'e'}, {"grid", 'g'},          {"image", 'i'},           {"line", 'l'},
        {"area light", 'a'},     {"distant light", 'd'}, {"local light", '.'},     {"spot light", '^'},
        {"marker", 'X'},         {"mesh", 'M'},          {"nurbs curve", 'N'},     {"nurbs surface", 'A'},
        {"polygon", 'G'},        {"polyline", 'L'},      {"polycylinder", 'Q'},    {"shell", 'S'},
        {"sphere", 0x1A},        {"text", 'T'},
    };
    for (auto const &item : kItems)
        if (type == item.type)
            return item.op;
    return 0;
}

/* The internal key of an object named by a user key, leaving the user key
 * in place: the key is renumbered to a fresh internal key and given its
 * user key back under the scope it had. The user key's segment (or the
 * segment holding a local key) must be open. */
ID_Key internal_key_of(ID_Key user_key, char *status_out = nullptr)
{
    // The status must be read before the key is renumbered, because it is the scope under which
    // the user key is given back. For user key 42 with status "local", the object first gets a
    // fresh internal key, and that key is then renumbered to 42 with "local" again.
    char status[kStatusText] = {};
    TC_Show_Key_Status(user_key, status);
    ID_Key internal = TC_KRenumber_Key(user_key, -1, "irrelevant");
    // When no internal key could be had, nothing was taken away, so nothing is given back. The -1
    // goes to the caller, who must treat it as no object.
    if (internal != -1)
        TC_Renumber_Key(internal, user_key, status);
    // The caller's buffer must hold kStatusText bytes, as the whole array is copied and not just
    // the word.
    if (status_out != nullptr)
        std::memcpy(status_out, status, kStatusText);
    return internal;
}

/* The internal key of the segment whose full pathname is expansion and
 * whose key is the user key key: its parent is opened so that a local key
 * is found. */
ID_Key internal_segment_key(ID_Key key, std::string const &expansion)
{
    // "/a/b/c" has its last slash at 4 and gives the parent "/a/b". "/a" has it at 0 and gives
    // "/", and so does a name with no slash, so the string opened is not empty.
    std::string::size_type slash = expansion.rfind('/');
    std::string parent = slash == std::string::npos || slash == 0 ? "/" : expansion.substr(0, slash);
    TC_Open_Segment(parent.c_str());
    ID_Key internal = internal_key_of(key);
    TC_Close_Segment();
    return internal;
}

/* The thread's open segments. */
int open_segment_count()
{
    // Write_Stream_File takes this count before and after the write and compares the two, which is
    // how it finds segments left open and knows how many to close.
    int32_t count = 0;
    TC_Begin_Open_Segment_Search();
    TC_Show_Open_Segment_Count(&count);
    TC_End_Open_Segment_Search();
    return count;
}

/* The source of a texture definition: the text after a leading "source="
 * up to the first comma outside quotes. A quote (", ' or `) opens a run
 * that the same character closes; that character doubled inside its run
 * stands for itself. False when the definition does not begin so. */
bool texture_source(char const *definition, std::string &source)
{
    // The array's size includes the terminator, so 7 characters are compared and skipped. For
    // example, source="a,b",x gives a,b because the first comma lies inside the quotes, and
    // source='it''s' gives it's.
    static char const kKey[] = "source=";
    if (std::strncmp(definition, kKey, sizeof kKey - 1) != 0)
        return false;
    source.clear();
    char quote = 0;
    for (char const *p = definition + sizeof kKey - 1; *p != '\0'; ++p) {
        char c = *p;
        if (quote != 0) {
            if (c == quote) {
                // Looking one character ahead tells a doubled quote from a closing one; at the end
                // of the text p[1] is the terminator, so the run closes. The extra step of p keeps
                // the second quote of a pair from being read as a new opening quote.
                if (p[1] == quote) {
                    source += c;
                    ++p;
                } else {
                    quote = 0;
                }
            } else {
                source += c;
            }
        } else if (c == '"' || c == '\'' || c == '`') {
            quote = c;
        } else if (c == ',') {
            break;
        } else {
            source += c;
        }
    }
    // A run that is still open at the end of the text is accepted with what was gathered so far,
    // and an empty source also counts as found.
    return true;
}

} // namespace

/* ---- the revisit list ---------------------------------------------------------------- */

void HStreamFileToolkit::qsort_revisit(Internal_Revisit_Item **first, Internal_Revisit_Item **last)
{
    // Highest priority first and, among equal priorities, the order of the
    // list: two writes of one scene then pass their items in one order.
    // A stable merge sort over the whole range, so no part of a long list
    // is left unsorted however deep its ranges lie.
    if (first == nullptr || last == nullptr || last <= first)
        return;
    // last points at the final item itself, not one past it, so the range for the standard
    // algorithm ends at last + 1. A caller with n items passes items and items + n - 1.
    std::stable_sort(first, last + 1, [](Internal_Revisit_Item const *a, Internal_Revisit_Item const *b) {
        return a->m_priority > b->m_priority;
    });
}

// Counts the list and works out m_mixed_revisit, then sorts an array of the item pointers and
// links the items again in that order. The flag is set before the early return, so a list of one
// item also gets a fresh value. If the array can't be allocated, the list keeps its old order and
// stays whole.
TK_Status HStreamFileToolkit::sort_revisit()
{
    // The flag says whether this list mixes segments with other items: a
    // flag left set by an earlier pass would put the segments of every
    // later pass back on the list for ever.
    int count = 0;
    m_mixed_revisit = 0;
    for (Internal_Revisit_Item *item = m_revisit; item != nullptr; item = item->m_next) {
        ++count;
        if (item->m_opcode != 's')
            m_mixed_revisit = 1;
    }
    if (count < 2)
        return TK_Normal;
    Internal_Revisit_Item **items = new (std::nothrow) Internal_Revisit_Item *[count];
    if (items == nullptr)
        return Error();
    int n = 0;
    for (Internal_Revisit_Item *item = m_revisit; item != nullptr; item = item->m_next)
        items[n++] = item;
    qsort_revisit(items, items + count - 1);
    // Each item's link is written anew, because the old links still follow the order before the
    // sort. The last item gets null; without it the list could run in a circle and the pass would
    // not end.
    for (int i = 0; i < count; ++i)
        items[i]->m_next = i + 1 < count ? items[i + 1] : nullptr;
    m_revisit = items[0];
    delete[] items;
    return TK_Normal;
}

/* ---- textures ------------------------------------------------------------------------- */

void HStreamFileToolkit::find_textures()
{
    // Builds the list in three steps: one node for each texture found, then the image for each
    // node, then removal of the nodes left without an image. An earlier list is freed first, since
    // both CountObjects and state 6 of GenerateBuffer come here.
    free_textures();
    size_t capacity = binding::core_text_capacity();
    std::vector<char> name(capacity, '\0');
    std::vector<char> definition(capacity, '\0');

    TC_Begin_Texture_Search();
    while (TC_Find_Texture(name.data()) != 0) {
        // Cleared for each texture, so that text from the one before can't be parsed again if the
        // call leaves the buffer as it is.
        definition[0] = '\0';
        TC_Show_Texture(name.data(), definition.data());
        std::string source;
        bool has_source = texture_source(definition.data(), source);
        Texture_Node *node = new Texture_Node;
        node->name = strdup(name.data());
        node->source = has_source ? strdup(source.c_str()) : nullptr;
        // Nodes are put in front, so m_textures runs in the reverse of the search order. That
        // order decides which of several textures sharing an image is the first one and writes it.
        node->next = m_textures;
        m_textures = node;
    }
    TC_End_Texture_Search();
    if (m_textures == nullptr)
        return;

    // Each source image is found in the scene by its name; the first
    // texture that uses an image writes it.
    std::vector<char> type(kTypeText, '\0');
    std::vector<char> format(capacity, '\0');
    TC_Begin_Contents_Search("/...", "images");
    ID_Key image = -1;
    while (TC_Find_Contents(type.data(), &image) != 0) {
        float x = 0, y = 0, z = 0;
        int32_t width = 0, height = 0;
        format[0] = '\0';
        TC_Show_Image_Size(image, &x, &y, &z, format.data(), &width, &height);
        // The image's name is taken from its format text after the first comma. With
        // "rgb,name=brick" the comma is followed by "name=", six characters with the comma itself,
        // so comma + 6 points at "brick". An image with other text there has no name to match and
        // is passed over.
        char const *comma = std::strchr(format.data(), ',');
        if (comma == nullptr || std::strncmp(comma, ",name=", 6) != 0)
            continue;
        char const *image_name = comma + 6;
        // Starts anew for each image. If two textures use "brick", both nodes get its key but just
        // the first in the list has write_image set, so the image goes out once. A later image of
        // the same name replaces the key in the matching nodes.
        bool first = true;
        for (Texture_Node *node = m_textures; node != nullptr; node = node->next) {
            if (node->source == nullptr || std::strcmp(node->source, image_name) != 0)
                continue;
            node->image_key = image;
            node->write_image = first ? 1 : 0;
            first = false;
        }
    }
    TC_End_Contents_Search();

    // Only textures whose image is in the scene are written.
    Texture_Node **link = &m_textures;
    // link points at the pointer that leads to the current node, so removing the first node needs
    // no special case. It moves on just when a node is kept; after a removal it already leads to
    // the next one.
    while (*link != nullptr) {
        Texture_Node *node = *link;
        if (node->image_key == -1) {
            *link = node->next;
            std::free(node->name);
            std::free(node->source);
            delete node;
        } else {
            link = &node->next;
        }
    }
}

/* ---- counting ------------------------------------------------------------------------- */

int HStreamFileToolkit::CountObjects(char const *path)
{
    // Adds up the expected records without writing any, for the total given to the progress
    // callback. It changes the toolkit's state while it runs, so the texture list and the visited
    // items are cleared again before it returns.
    int count = 3;
    find_textures();
    if (m_textures != nullptr) {
        // The texture block is opened and closed by one segment record each, and a texture may
        // need an image and a definition. Three textures thus add 2 + 3 * 2 = 8.
        count += 2;
        for (Texture_Node *node = m_textures; node != nullptr; node = node->next)
            count += 2;
    }
    free_textures();
    // The same version limit, search and name test as in state 9 of GenerateBuffer. A change to
    // one of them has to be made in both places, or the total no longer fits the stream.
    if (GetTargetVersion() >= 650) {
        std::vector<char> name(binding::core_text_capacity(), '\0');
        TC_Begin_Font_Search("?picture", "defined");
        while (TC_Find_Font(name.data()) != 0)
            if (!is_builtin_font(name.data()))
                ++count;
        TC_End_Font_Search();
    }
    count += count_segment_objects(-1, path);
    if (GetWriteFlags(TK_Generate_Dictionary) != 0 && GetWriteFlags(TK_No_Dictionary_Record) == 0)
        ++count;
    // The count notes segments as it walks. Emptying the list keeps those visits from carrying
    // over into the write that follows, whose walk leaves out segments it finds noted.
    m_visited_items.clean();
    return count + 1;
}

// Counts one segment and, by recursion, what lies below it and what it includes. The segment is
// given by key, by path, or, with -1 and null, is the one already open. One that is opened here is
// closed here, and the contents search ends before the close.
int HStreamFileToolkit::count_segment_objects(ID_Key key, char const *path)
{
    bool opened = false;
    if (key != -1) {
        TC_Open_Segment_By_Key(key);
        opened = true;
    } else if (path != nullptr) {
        key = TC_KOpen_Segment(path);
        opened = true;
    }
    // The 2 stands for the records that open and close the segment. With no key the contents are
    // counted alone, as the walk then writes no segment record either.
    int count = key != -1 ? 2 : 0;
    // Noted before the search goes deeper, so that an include or style leading back to this
    // segment finds it and does not walk it again.
    remember_segment(key);
    count += TC_Show_Existence("attributes, no driver, no driver options, no styles, geometry");

    std::vector<char> type(kTypeText, '\0');
    ID_Key item = -1;
    TC_Begin_Contents_Search(".", "segment, include, style");
    TC_Reverse_Contents_Search();
    while (TC_Find_Contents(type.data(), &item) != 0) {
        // A local key is found just while its segment is open, and the recursion below opens other
        // segments. The item is therefore given an internal key here, while its own segment is
        // still the open one.
        if (item >= 0)
            item = internal_key_of(item);
        if (std::strcmp(type.data(), "segment") == 0) {
            if (item != -1)
                count += count_segment_objects(item, nullptr);
            // A subsegment has been counted by its own call, so it must not reach the increment at
            // the end of the loop, which is for the include or style record itself.
            continue;
        }
        ID_Key target = -1;
        if (std::strcmp(type.data(), "include") == 0)
            target = TC_KShow_Include_Segment(item);
        else if (std::strcmp(type.data(), "style") == 0)
            target = TC_KShow_Style_Segment(item);
        else
            continue;
        // The target of a reference may lie anywhere in the tree, so a user key is turned into an
        // internal one with the target's parent opened for the purpose, not the segment being
        // searched.
        if (target >= 0)
            target = internal_segment_key(target, binding::show_segment(target));
        // A target is walked on the first reference to it and skipped on later ones, while each
        // reference still adds one for its own record. Two includes of one segment thus add its
        // contents once and the number 2.
        if (target != -1 && !find_segment(target))
            count += count_segment_objects(target, nullptr);
        ++count;
    }
    TC_End_Contents_Search();
    // The walk uses this same filter to decide whether a segment goes on the revisit list, so its
    // second visit is allowed for here.
    if (TC_Show_Existence("geometry, no shells, no meshes") != 0)
        count += 2;
    if (opened)
        TC_Close_Segment();
    return count;
}

/* ---- whole-stream generation ------------------------------------------------------------ */

TK_Status HStreamFileToolkit::GenerateBuffer(char *buffer, int size, int &used, char const *path)
{
    // Either of two flags can rule the dictionary out. The same test also decides whether
    // compression is stopped around each revisited item and whether the final states write a
    // dictionary record.
    bool const dictionary = GetWriteFlags(TK_Generate_Dictionary) != 0 &&
                            GetWriteFlags(TK_No_Dictionary_Record) == 0;
    bool const compress = GetWriteFlags(TK_Disable_Compression) == 0;
    used = 0;
    // If the block can't be prepared normally, no state runs. The length so far is still reported,
    // so the caller can write out what the block already holds.
    TK_Status status = PrepareBuffer(buffer, size);
    if (status != TK_Normal) {
        used = CurrentBufferLength();
        return status;
    }

    // Writes the pending handler, or h (reset first) when none is pending;
    // on completion the handler is reset and none is pending.
    auto write_pending = [this](BBaseOpcodeHandler *h) -> TK_Status {
        // A pending handler goes before h, and h is then dropped. A state that is entered again
        // can therefore pass its handler once more without starting the record over.
        if (m_current_handler == nullptr) {
            if (h == nullptr)
                return TK_Normal;
            m_current_handler = h;
        }
        TK_Status s = m_current_handler->Write(*this);
        if (s != TK_Normal)
            return s;
        m_current_handler->Reset();
        m_current_handler = nullptr;
        return TK_Normal;
    };
    auto fresh = [this](int op) {
        BBaseOpcodeHandler *h = opcode_handler(op);
        h->Reset();
        return h;
    };
    auto tag_debug = [this](BBaseOpcodeHandler *tagger, int index) {
        // The index text goes to the handler just when logging is on and the tagging option is set
        // with it.
        if (GetLogging() && GetLoggingOptions(TK_Logging_Tagging) != 0) {
            char text[32];
            std::snprintf(text, sizeof text, "[%d]", index);
            tagger->SetDebug(text);
        }
    };

    // State 13: passes over the revisit list, at least one, each after a
    // Pause. Sub-stages: 0 Stop_Compression before the pass, 1 Pause, 2
    // sort and take the list, 3 take the next item and interpret it, 4
    // Start_Compression, 5 the item, 6 Stop_Compression, 7 its tag.
    auto revisit_passes = [&]() -> TK_Status {
        // The sub-stage lives in the toolkit, so a pass can stop at any full block and go on in
        // the next call. The item being written stays at the head of m_revisit_working until
        // sub-stage 7, and that is how later sub-stages find it again.
        TK_Status s = TK_Normal;
        for (;;) {
            switch (m_substage) {
            case 0:
                // The sub-stage moves on before the handler is put in place. A call that returns
                // with the handler half written then comes back in sub-stage 1, which finishes it
                // and does not start a second one.
                m_substage = 1;
                if (dictionary && m_accumulator.compressing())
                    m_current_handler = fresh('z');
                [[fallthrough]];
            case 1:
                if ((s = write_pending(nullptr)) != TK_Normal)
                    return s;
                m_substage = 2;
                m_current_handler = fresh(0x01);
                [[fallthrough]];
            case 2:
                if ((s = write_pending(nullptr)) != TK_Normal)
                    return s;
                if ((s = sort_revisit()) != TK_Normal)
                    return s;
                // The list is taken over whole and m_revisit is left empty, so items queued while
                // this pass writes gather in a list of their own. They are sorted and written in
                // the next pass.
                m_revisit_working = m_revisit;
                m_revisit = nullptr;
                ++m_pass;
                m_substage = 3;
                break;
            case 3: {
                Internal_Revisit_Item *item = m_revisit_working;
                if (item == nullptr) {
                    // The passes end when the current list is used up and nothing was queued
                    // meanwhile. Otherwise sub-stage 0 begins another pass, with its own Pause.
                    if (m_revisit == nullptr)
                        return TK_Normal;
                    m_substage = 0;
                    break;
                }
                // With a list of segment, shell, segment, the first pass writes the shell and puts
                // both segments back. If nothing else was queued, the second pass finds segments
                // alone, the flag is 0, and they are written.
                if (m_mixed_revisit && item->m_opcode == 's') {
                    // Segments wait until the other items are written.
                    m_revisit_working = item->m_next;
                    item->m_next = m_revisit;
                    m_revisit = item;
                    break;
                }
                m_context_key = item->m_context_key;
                SetLastKey(item->m_key);
                // Taken before Start_Compression is written. Sub-stage 7 measures from here to
                // after Stop_Compression, so the range noted in the dictionary covers the item
                // together with both records.
                m_position = m_accumulator.generated();
                m_revisit_item_start = m_position;
                // The table's handler for 's' writes just the record that names the segment; the
                // contents of a revisited segment come from the walker. Sub-stage 5 must make the
                // same choice.
                BBaseOpcodeHandler *h = item->m_opcode == 's' ? m_walker : opcode_handler(item->m_opcode);
                h->Reset();
                // The item's segment is open just while Interpret runs and is closed whatever the
                // answer, so the open-segment stack is the same after a failure as before.
                if (item->m_context_key != -1) {
                    TC_Open_Segment_By_Key(item->m_context_key);
                    s = h->Interpret(*this, item->m_key, item->m_variant);
                    TC_Close_Segment();
                } else {
                    s = h->Interpret(*this, item->m_key, item->m_variant);
                }
                if (s == TK_Error)
                    return s;
                // The handler has nothing to write for this item. It is taken off the list and
                // deleted, and the sub-stage stays 3, so the next item follows at once.
                if (s == TK_Continue) {
                    h->Reset();
                    m_revisit_working = item->m_next;
                    delete item;
                    break;
                }
                // Compression begins here if it is wanted and not running. With a dictionary it
                // was stopped after the item before, so each item gets its own start; without one
                // the same compressed run goes on from item to item.
                m_substage = 4;
                if (compress && !m_accumulator.compressing())
                    m_current_handler = fresh('Z');
                break;
            }
            case 4:
                if ((s = write_pending(nullptr)) != TK_Normal)
                    return s;
                m_substage = 5;
                [[fallthrough]];
            case 5: {
                Internal_Revisit_Item *item = m_revisit_working;
                BBaseOpcodeHandler *h = item->m_opcode == 's' ? m_walker : opcode_handler(item->m_opcode);
                // No handler is pending when the item is first written; on a resumed call the
                // pending one is this same h. Interpret is not repeated, as that would begin the
                // record over.
                if (m_current_handler == nullptr)
                    m_current_handler = h;
                if ((s = m_current_handler->Write(*this)) != TK_Normal)
                    return s;
                m_current_handler->Reset();
                m_current_handler = nullptr;
                m_substage = 6;
                if (dictionary && m_accumulator.compressing())
                    m_current_handler = fresh('z');
                [[fallthrough]];
            }
            case 6:
                if ((s = write_pending(nullptr)) != TK_Normal)
                    return s;
                m_substage = 7;
                [[fallthrough]];
            case 7: {
                Internal_Revisit_Item *item = m_revisit_working;
                // A tag is handled just when the one on top belongs to this item. Items that left
                // no tag add no variant to the dictionary, and nothing is popped for them.
                if (m_tags != nullptr && m_tags->key == item->m_key) {
                    if (dictionary && GetDictionaryFormat() > 0) {
                        // Positions within the stream are moved by m_file_offset to give positions
                        // in the file. With a start of 1000, 1450 bytes generated and an offset of
                        // 200, the variant is noted at 1200 with a length of 450.
                        int start = m_revisit_item_start;
                        int length = m_accumulator.generated() - start;
                        AddVariant(item->m_key, item->m_variant,
                                   start + static_cast<int>(m_file_offset), length);
                        if ((GetDictionaryOptions() & 0x01) != 0) {
                            float box[6];
                            ID_Key bounded = item->m_key;
                            // A key of -1 means the segment open at the time, so the core is asked
                            // for the key of ".". The bounds are still stored under -1, the key
                            // under which the variant was added.
                            if (bounded == -1)
                                bounded = TC_KCreate_Segment(".");
                            if (TC_Compute_Circumcuboid_By_Key(bounded, box, box + 3) != 0)
                                AddBounds(item->m_key, box);
                        }
                    }
                    PopTag();
                }
                // The link is read before the item is deleted. The list owns its items, and this
                // is the point where a written one is let go.
                m_revisit_working = item->m_next;
                delete item;
                m_substage = 3;
                break;
            }
            default:
                return Error(tk_msg::kGenerateState);
            }
        }
    };

    // A break leaves the switch alone, so the next state runs in the same call and one block can
    // take the output of several states. A goto done leaves m_stage as it is, and the next call
    // enters that state again; each state must therefore tell a first entry from a resumed one.
    for (;;) {
        switch (m_stage) {
        case 0:
            // The default handler in m_current_handler marks a stream that has not begun. The
            // header is made here and belongs to state 0, unlike the other handlers, so leaving
            // this state early has to delete it and not just reset it.
            if (m_current_handler == m_default_handler)
                m_current_handler = new TK_Header;
            if ((status = m_current_handler->Write(*this)) != TK_Normal)
                goto done;
            delete m_current_handler;
            m_current_handler = nullptr;
            m_stage = 1;
            break;
        case 1:
            if (m_thumbnail != nullptr) {
                // A pending handler means that the thumbnail has been interpreted already.
                // Interpreting it again on a resumed call would disturb a record that is partly
                // out.
                if (m_current_handler == nullptr) {
                    if ((status = m_thumbnail->Interpret(*this, -1, 0)) != TK_Normal)
                        goto done;
                }
                if ((status = write_pending(m_thumbnail)) != TK_Normal)
                    goto done;
            }
            m_stage = 2;
            break;
        case 2:
            if (m_current_handler == nullptr) {
                BBaseOpcodeHandler *bounding = fresh('B');
                if ((status = bounding->Interpret(*this, -1, 0)) != TK_Normal)
                    goto done;
                m_current_handler = bounding;
            }
            if ((status = write_pending(nullptr)) != TK_Normal)
                goto done;
            m_stage = 3;
            break;
        case 3:
            if (compress && (status = write_pending(m_current_handler ? nullptr : fresh('Z'))) != TK_Normal)
                goto done;
            m_substage = 0;
            m_stage = 4;
            break;
        case 4:
            // The handlers are all interpreted here before state 5 writes the first of them.
            // m_substage is the index in both loops and is kept across calls, so it has to go back
            // to 0 between the two states.
            for (; m_substage < m_prewalk_count; ++m_substage)
                if ((status = m_prewalk[m_substage]->Interpret(*this, -1, 0)) != TK_Normal)
                    goto done;
            m_substage = 0;
            m_stage = 5;
            break;
        case 5:
            for (; m_substage < m_prewalk_count; ++m_substage)
                if ((status = write_pending(m_prewalk[m_substage])) != TK_Normal)
                    goto done;
            m_substage = 0;
            m_stage = 6;
            break;
        case 6:
            // Textures and fonts are written untagged; the flag comes back
            // before the scene.
            // The tagging bit waits in the sub-stage (bit 0x100) until the
            // fonts are written.
            m_substage = (m_write_flags & TK_Force_Tags) != 0 ? kTaggingSaved : 0;
            // The old setting was put away in the line above; clearing the flag first would lose
            // it. A stream given up before state 9 ends does not reach the line that sets it
            // again.
            m_write_flags &= ~TK_Force_Tags;
            find_textures();
            if (m_textures != nullptr) {
                SetLastKey(-1);
                BBaseOpcodeHandler *open = fresh('(');
                if ((status = open->Interpret(*this, -1, "?Include Library/texture images")) != TK_Normal)
                    goto done;
                m_current_handler = open;
                // Noted as soon as the Open_Segment is ready, so that state 7 writes the matching
                // close. Without textures the bit stays clear and neither record is written.
                m_substage |= kTextureSegmentOpen;
            }
            m_stage = 7;
            break;
        case 7:
            // Finishes what the last call left: the Open_Segment, an image, a texture or the
            // close. The loop can then take the next node, whose list position already reflects
            // the records begun before.
            if ((status = write_pending(nullptr)) != TK_Normal)
                goto done;
            while (m_textures != nullptr) {
                Texture_Node *node = m_textures;
                BBaseOpcodeHandler *h = nullptr;
                // A node that writes its image takes two rounds. The first writes the image and
                // sets the key to -1; the second finds -1, writes the texture and frees the node.
                // The image thus comes before the texture that names it, and a stop in between
                // loses neither.
                if (node->image_key != -1 && node->write_image) {
                    h = fresh('i');
                    status = h->Interpret(*this, node->image_key, 0);
                    node->image_key = -1;
                } else {
                    h = fresh('t');
                    status = h->Interpret(*this, -1, node->name);
                    m_textures = node->next;
                    std::free(node->name);
                    std::free(node->source);
                    delete node;
                }
                if (status != TK_Normal)
                    goto done;
                if ((status = write_pending(h)) != TK_Normal)
                    goto done;
            }
            if ((m_substage & kTextureSegmentOpen) != 0) {
                // Cleared before the close is written. If the block fills up there, the next call
                // finishes the pending record and does not write a second close.
                m_substage &= ~kTextureSegmentOpen;
                if ((status = write_pending(fresh(')'))) != TK_Normal)
                    goto done;
            }
            m_stage = 8;
            break;
        case 8:
            if ((status = write_pending(nullptr)) != TK_Normal)
                goto done;
            // The search is begun in a state of its own, since state 9 is entered again after each
            // full block and would otherwise start over at the first font. It stays open between
            // calls, so a write given up in state 9 must end it.
            TC_Begin_Font_Search("?picture", "defined");
            m_stage = 9;
            break;
        case 9:
            if (GetTargetVersion() >= 650) {
                if ((status = write_pending(nullptr)) != TK_Normal)
                    goto done;
                std::vector<char> name(binding::core_text_capacity(), '\0');
                while (TC_Find_Font(name.data()) != 0) {
                    if (is_builtin_font(name.data()))
                        continue;
                    BBaseOpcodeHandler *font = fresh('f');
                    if ((status = font->Interpret(*this, -1, name.data())) != TK_Normal)
                        goto done;
                    if ((status = write_pending(font)) != TK_Normal)
                        goto done;
                }
            }
            // Reached for old target versions too, because state 8 begins the search without
            // looking at the version.
            TC_End_Font_Search();
            if ((m_substage & kTaggingSaved) != 0)
                m_write_flags |= TK_Force_Tags;
            m_substage = 0;
            m_stage = 10;
            break;
        case 10:
            if (m_substage == 0) {
                // The root is found by its full pathname, and a user key is swapped for an
                // internal one. Sub-stage 1 marks that the walker has been interpreted, so later
                // calls go straight to its Write.
                std::string expansion = binding::show_pathname_expansion(path != nullptr ? path : ".");
                ID_Key key = TC_KCreate_Segment(expansion.c_str());
                if (key >= 0)
                    key = internal_segment_key(key, expansion);
                if (path != nullptr)
                    status = m_walker->Interpret(*this, key, path);
                else
                    status = m_walker->Interpret(*this, key, -1);
                if (status != TK_Normal)
                    goto done;
                m_walker->SetRootKey(key);
                m_current_handler = m_walker;
                m_substage = 1;
            }
            // Written directly and not through write_pending, which would reset the walker on
            // completion. State 11 reads the root key first and does the reset itself.
            if ((status = m_walker->Write(*this)) != TK_Normal)
                goto done;
            m_current_handler = nullptr;
            m_substage = 0;
            m_stage = 11;
            break;
        case 11: {
            ID_Key root = m_walker->GetRootKey();
            m_walker->Reset();
            // The walk leaves the tag of its root on the stack, because no outer walk is there to
            // write it. A tag for several keys can't belong to a single segment and is refused.
            if (m_tags != nullptr && root != -1 && m_tags->key == root) {
                if (m_tags->key_count > 1) {
                    status = Error(tk_msg::kTopSegmentTag);
                    goto done;
                }
                BBaseOpcodeHandler *tagger = fresh('q');
                int index = 0;
                // A root that has an index keeps it; otherwise it gets the next one and the pair
                // is noted. The tag is popped here although state 12 writes the record, so a
                // resumed call does not make it again.
                if (KeyToIndex(root, index) != TK_Normal) {
                    index = NextTagIndex();
                    if (m_translator.add_pair(index, root) != TK_Normal) {
                        status = Error();
                        goto done;
                    }
                    tag_debug(tagger, index);
                }
                SetLastKey(root);
                m_current_handler = tagger;
                PopTag();
            }
            m_stage = 12;
            break;
        }
        case 12:
            if ((status = write_pending(nullptr)) != TK_Normal)
                goto done;
            m_substage = 0;
            m_stage = 13;
            break;
        case 13:
            if ((status = revisit_passes()) != TK_Normal)
                goto done;
            m_substage = 0;
            m_stage = 14;
            break;
        case 14:
            // The sub-stages keep the two records apart: 0 chooses Stop_Compression, 1 writes it
            // and readies the Pause, 2 writes the Pause. A call that stops in the middle comes
            // back to the record that was pending.
            if (m_substage == 0) {
                m_substage = 1;
                if (dictionary && m_accumulator.compressing())
                    m_current_handler = fresh('z');
            }
            if (m_substage == 1) {
                if ((status = write_pending(nullptr)) != TK_Normal)
                    goto done;
                m_substage = 2;
                m_current_handler = fresh(0x01);
            }
            if ((status = write_pending(nullptr)) != TK_Normal)
                goto done;
            m_substage = 0;
            m_stage = 15;
            break;
        case 15:
            for (; m_substage < m_postwalk_count; ++m_substage)
                if ((status = m_postwalk[m_substage]->Interpret(*this, -1, 0)) != TK_Normal)
                    goto done;
            m_substage = 0;
            m_stage = 16;
            break;
        case 16:
            // The test for a pending handler keeps a resumed call from resetting a
            // Start_Compression that is partly written. With no postwalk handlers compression is
            // not begun again for nothing.
            if (m_postwalk_count > 0 && compress && !m_accumulator.compressing() &&
                m_current_handler == nullptr)
                m_current_handler = fresh('Z');
            if ((status = write_pending(nullptr)) != TK_Normal)
                goto done;
            m_substage = 0;
            m_stage = 17;
            break;
        case 17:
            for (; m_substage < m_postwalk_count; ++m_substage)
                if ((status = write_pending(m_postwalk[m_substage])) != TK_Normal)
                    goto done;
            m_substage = 0;
            m_stage = 18;
            break;
        case 18:
            if (m_accumulator.compressing() && m_current_handler == nullptr)
                m_current_handler = fresh('z');
            if ((status = write_pending(nullptr)) != TK_Normal)
                goto done;
            m_stage = 19;
            break;
        case 19:
            if (dictionary) {
                // The offset is noted once, before the first byte of the record, and not when a
                // later block carries it on. A record that begins at 5000 and ends at 5600 gives a
                // size of 600.
                if (m_current_handler == nullptr) {
                    m_dictionary_offset = static_cast<int>(m_file_offset) + m_accumulator.generated();
                    m_current_handler = fresh('D');
                }
                if ((status = write_pending(nullptr)) != TK_Normal)
                    goto done;
                m_dictionary_size =
                    static_cast<int>(m_file_offset) + m_accumulator.generated() - m_dictionary_offset;
            }
            m_stage = 20;
            break;
        case 20:
            if ((status = write_pending(m_current_handler ? nullptr : fresh(0x00))) != TK_Normal)
                goto done;
            m_stage = 21;
            break;
        case 21:
            // Output still held for a further block goes out before the
            // stream is reported complete.
            if (m_accumulator.held() > 0) {
                status = TK_Pending;
                goto done;
            }
            // No state has the number -1, so a further call without a restart ends in the error of
            // the default case.
            m_stage = -1;
            status = TK_Complete;
            goto done;
        default:
            status = Error(tk_msg::kGenerateState);
            goto done;
        }
    }

done:
    // After an error nothing may stay pending. The header is deleted because state 0 made it;
    // other handlers are reset and kept.
    if (status == TK_Error) {
        if (m_current_handler != nullptr && m_current_handler != m_default_handler) {
            if (m_stage == 0) {
                delete m_current_handler;
            } else {
                m_current_handler->Reset();
            }
        }
        m_current_handler = nullptr;
        if (m_stage == 9) // the font search is begun as state 8 ends
            TC_End_Font_Search();
    }
    used = CurrentBufferLength();
    return status;
}

/* ---- one item --------------------------------------------------------------------------- */

TK_Status HStreamFileToolkit::GenerateOneItemBuffer(char *buffer, int size, int &used, ID_Key key)
{
    // The single-item flag holds just during the call. Each return below this line, the early one
    // included, puts the caller's flags back.
    int const saved_flags = m_write_flags;
    m_write_flags |= TK_Single_Item_Write;
    used = 0;
    TK_Status status = PrepareBuffer(buffer, size);
    if (status != TK_Normal) {
        used = CurrentBufferLength();
        m_write_flags = saved_flags;
        return status;
    }
    bool const compress = (saved_flags & TK_Disable_Compression) == 0;
    auto write_pending = [this](BBaseOpcodeHandler *h) -> TK_Status {
        if (m_current_handler == nullptr) {
            if (h == nullptr)
                return TK_Normal;
            m_current_handler = h;
        }
        TK_Status s = m_current_handler->Write(*this);
        if (s != TK_Normal)
            return s;
        m_current_handler->Reset();
        m_current_handler = nullptr;
        return TK_Normal;
    };
    auto fresh = [this](int op) {
        BBaseOpcodeHandler *h = opcode_handler(op);
        h->Reset();
        return h;
    };
    // The item's handler while its attributes are written (sub-stage 1)
    // is found again from the key's kind.
    auto item_handler = [this, key]() -> BBaseOpcodeHandler * {
        // Looked up anew each time by the key's kind, so nothing about the item has to be stored
        // between calls. The key must name the same object in each call for one stream.
        unsigned char op = item_opcode(binding::show_key_type(key));
        return op != 0 ? opcode_handler(op) : nullptr;
    };

    for (;;) {
        switch (m_stage) {
        case 0:
            // As in GenerateBuffer, the default handler marks the beginning. Without compression
            // the pending handler becomes null, and the state passes on with nothing written.
            if (m_current_handler == m_default_handler)
                m_current_handler = compress ? fresh('Z') : nullptr;
            if ((status = write_pending(nullptr)) != TK_Normal)
                goto done;
            m_substage = 0;
            m_stage = 1;
            break;
        case 1: {
            BBaseOpcodeHandler *item = item_handler();
            // A kind that can't be written alone skips to the closing states. The stream then ends
            // normally, without an item and without an error.
            if (item == nullptr) {
                m_stage = 3;
                break;
            }
            if (m_substage == 0) {
                item->Reset();
                SetLastKey(key);
                if ((status = item->Interpret(*this, key, 0)) != TK_Normal)
                    goto done;
                // The item has been interpreted but waits: if it has attributes, the record ':'
                // that opens their block goes out first. Sub-stage 1 keeps a resumed call from
                // interpreting the item again.
                m_substage = 1;
                if (TC_Show_Existence_By_Key(key, "attributes") != 0)
                    m_current_handler = fresh(':');
            }
            if ((status = write_pending(nullptr)) != TK_Normal)
                goto done;
            if (m_substage == 1 && TC_Show_Existence_By_Key(key, "attributes") != 0 && !m_item_attributes_open) {
                // Geometry and search stay open across calls until the last attribute is written.
                // m_item_attributes_open records this, both for state 2 and for the clean-up after
                // an error.
                TC_Open_Geometry(key);
                TC_Begin_Contents_Search(".", "attributes");
                m_item_attributes_open = 1;
            }
            m_substage = 0;
            m_stage = 2;
            break;
        }
        case 2: {
            // The item itself is written before its attributes. Sub-stage 1 then marks it as done,
            // so that a call resumed among the attributes does not write it twice.
            if (m_substage == 0) {
                BBaseOpcodeHandler *item = item_handler();
                if (item != nullptr) {
                    if (m_current_handler == nullptr)
                        m_current_handler = item;
                    if ((status = write_pending(nullptr)) != TK_Normal)
                        goto done;
                }
                m_substage = 1;
            }
            if (m_item_attributes_open) {
                if ((status = write_pending(nullptr)) != TK_Normal)
                    goto done;
                std::vector<char> type(kTypeText, '\0');
                ID_Key attribute = -1;
                while (TC_Find_Contents(type.data(), &attribute) != 0) {
                    unsigned char op = 0;
                    StringToOpcode(type.data(), &op);
                    // A type without an opcode leaves op at 0 and is passed over; the search goes
                    // on with the next attribute.
                    if (op == 0)
                        continue;
                    BBaseOpcodeHandler *h = nullptr;
                    if (op == '"') {
                        // An item's colour is split into colour records
                        // like a segment's.
                        delete m_item_color;
                        m_item_color = new HTK_Color_Composite();
                        h = m_item_color;
                    } else {
                        h = fresh(op);
                    }
                    SetLastKey(attribute);
                    TK_Status interpreted = h->Interpret(*this, attribute, 0);
                    if (interpreted == TK_Error) {
                        status = interpreted;
                        goto done;
                    }
                    // These answers mean that the attribute has nothing to write, which is no
                    // failure. Just TK_Error ends the whole item.
                    if (interpreted == TK_Continue || interpreted == TK_Abort)
                        continue;
                    if ((status = write_pending(h)) != TK_Normal)
                        goto done;
                }
                TC_End_Contents_Search();
                TC_Close_Geometry();
                m_item_attributes_open = 0;
                // The termination closes the attribute block. The open flag is already cleared, so
                // a resumed call skips the loop and finishes this record.
                m_current_handler = fresh(0x00);
            }
            if ((status = write_pending(nullptr)) != TK_Normal)
                goto done;
            m_substage = 0;
            m_stage = 3;
            break;
        }
        case 3:
            if (m_accumulator.compressing() && m_current_handler == nullptr)
                m_current_handler = fresh('z');
            if ((status = write_pending(nullptr)) != TK_Normal)
                goto done;
            m_stage = 4;
            break;
        case 4:
            if ((status = write_pending(m_current_handler ? nullptr : fresh(0x00))) != TK_Normal)
                goto done;
            m_stage = 5;
            break;
        case 5:
            if (m_accumulator.held() > 0) {
                status = TK_Pending;
                goto done;
            }
            m_stage = -1;
            status = TK_Complete;
            goto done;
        default:
            status = Error(tk_msg::kGenerateOneState);
            goto done;
        }
    }

done:
    if (status == TK_Error) {
        if (m_current_handler != nullptr && m_current_handler != m_default_handler)
            m_current_handler->Reset();
        m_current_handler = nullptr;
        if (m_item_attributes_open) {
            // Closed in the reverse of the order in which state 1 opened them: the search first,
            // then the geometry it runs in.
            TC_End_Contents_Search();
            TC_Close_Geometry();
            m_item_attributes_open = 0;
        }
    }
    used = CurrentBufferLength();
    m_write_flags = saved_flags;
    return status;
}

/* ---- the whole file --------------------------------------------------------------------- */

TK_Status HStreamFileToolkit::Write_Stream_File()
{
    int const open_before = open_segment_count();
    // A tag index other than 0 shows that the toolkit still holds tags from earlier work. New
    // records would then be numbered on from those, so a restart is asked for before any file is
    // opened.
    if (PeekTagIndex() != 0)
        return Error(tk_msg::kNeedsRestart);
    if (GetLogging()) {
        char const *name = GetLogFile() != nullptr ? GetLogFile() : "tsf_export_log.txt";
        if (OpenLogFile(name, "w") != TK_Normal)
            return TK_Error;
    }
    // The wide name is used just when no plain one is set; with both, the plain name wins.
    TK_Status status = GetWideFilename() != nullptr && GetFilename() == nullptr
                           ? OpenFile(GetWideFilename(), true)
                           : OpenFile(GetFilename() != nullptr ? GetFilename() : "", true);
    if (status != TK_Normal) {
        if (GetLogging())
            CloseLogFile();
        return status;
    }

    int total = 0;
    // Counting walks the whole tree once more, so it is done just when there is a callback to take
    // the total. It runs with the file open but before the first block.
    if (GetProgressCallback() != nullptr)
        total = CountObjects(nullptr);

    // The limit is held to the size of the block below: 100000 becomes 32768, while 4096 stays
    // 4096.
    int const limit = GetBufferLimit() > 32768 ? 32768 : GetBufferLimit();
    std::vector<char> block(32768);
    for (;;) {
        int used = 0;
        status = GenerateBuffer(block.data(), limit, used, nullptr);
        if (status == TK_Error)
            break;
        // The block is written before the status is examined, because the call that answers
        // TK_Complete may also have filled a last one. After TK_Error the block is dropped.
        TK_Status written = WriteBuffer(block.data(), used);
        if (written != TK_Normal) {
            status = written;
            break;
        }
        // A callback that answers false stops the write. The status becomes TK_Abort, so the file
        // is discarded below even if this block was the last.
        if (GetProgressCallback() != nullptr &&
            !GetProgressCallback()(ObjectsSoFar(), static_cast<uint32_t>(total), GetProgressValue())) {
            status = TK_Abort;
            break;
        }
        if (status == TK_Complete)
            break;
        if (status != TK_Pending)
            break;
    }

    if (status != TK_Complete && status != TK_Error) {
        // A write stopped between blocks: what a state holds open is let
        // go (a failing GenerateBuffer has done so itself).
        if (m_stage == 0 && m_current_handler != nullptr && m_current_handler != m_default_handler)
            delete m_current_handler;
        if (m_stage == 9) // the font search is begun as state 8 ends
            TC_End_Font_Search();
        if (m_stage == 1 && m_current_handler == m_thumbnail)
            m_thumbnail->Reset();
        m_current_handler = nullptr;
    }
    // Only a complete stream replaces the file, and only once it is on the
    // disk: a failed flush, sync, close or rename is the write's failure.
    if (status == TK_Complete) {
        if (CloseFile() != TK_Normal)
            status = TK_Error;
    } else {
        DiscardFile();
    }
    if (GetLogging())
        CloseLogFile();
    // Puts the toolkit back to its start, so the check of the tag index lets the same toolkit
    // write again. It comes after the file is closed or discarded.
    Restart();

    int const open_after = open_segment_count();
    // An earlier error is kept and not replaced by this one. Segments left open are closed in
    // either case, one for each level above the count at the start: from 2 to 5, three are closed.
    if (status != TK_Error && open_after != open_before)
        status = Error(tk_msg::kUnmatchedWrite);
    for (int i = open_before; i < open_after; ++i)
        TC_Close_Segment();
    return status;
}

// The flags are used just for a toolkit made here. A toolkit passed in keeps its own write flags
// and stays the caller's to delete.
TK_Status HTK_Write_Stream_File(char const *file, int flags, HStreamFileToolkit *toolkit)
{
    if (toolkit != nullptr) {
        toolkit->SetFilename(file);
        return toolkit->Write_Stream_File();
    }
    HStreamFileToolkit *made = new HStreamFileToolkit;
    made->SetFilename(file);
    made->SetWriteFlags(flags);
    TK_Status status = made->Write_Stream_File();
    delete made;
    return status;
}

/* ---- the segment walk ------------------------------------------------------------------- */

HTK_Segment_Walker::HTK_Segment_Walker() : BBaseOpcodeHandler('s') {}

HTK_Segment_Walker::~HTK_Segment_Walker()
{
    // A deferred handler the walk made is its owned handler.
    delete m_owned;
    std::free(m_name);
    delete[] m_saved_keys;
}

// The walk exists for writing alone. An attempt to read or execute through it is reported as an
// error.
TK_Status HTK_Segment_Walker::Read(BStreamFileToolkit &tk)
{
    return tk.Error();
}

TK_Status HTK_Segment_Walker::Execute(BStreamFileToolkit &tk)
{
    return tk.Error();
}

// Prepares the walk of a segment by key. A key or variant of -1 asks for the contents without
// segment records. The name is set just on pass 0, and Write takes a name as the sign that an
// Open_Segment is due; on a revisit the key is enough.
TK_Status HTK_Segment_Walker::Interpret(BStreamFileToolkit &tk, ID_Key key, int variant)
{
    m_key = key;
    m_no_segment_record = key == -1 || variant == -1;
    std::free(m_name);
    m_name = nullptr;
    if (Pass(tk) == 0 && !m_no_segment_record) {
        std::string path = binding::show_segment(key);
        std::string::size_type slash = path.rfind('/');
        std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        // From "/a/b" the name is "b". A last part that begins with '@' is replaced by an empty
        // name, and the segment still gets its Open_Segment because m_name is not null.
        if (!name.empty() && name[0] == '@')
            name.clear();
        m_name = strdup(name.c_str());
    }
    return TK_Normal;
}

// Prepares the walk of a segment named by the caller's path. The whole path is kept as the name,
// not just its last part, and a path that names no segment is an error. A null path goes to the
// form that works by key.
TK_Status HTK_Segment_Walker::Interpret(BStreamFileToolkit &tk, ID_Key key, char const *path)
{
    if (path == nullptr)
        return Interpret(tk, key, 0);
    if (TC_QShow_Existence(path, "self") == 0) {
        std::string message = tk_msg::kSegmentNotFound;
        message.replace(message.find("%s"), 2, path);
        return tk.Error(message.c_str());
    }
    m_key = key;
    m_no_segment_record = 0;
    std::string name = path;
    if (!name.empty() && name[0] == '@')
        name.clear();
    // An '@' further inside is replaced, so "top/a@b" is written as "top/a$b". A path that begins
    // with one was already emptied in the step before.
    std::replace(name.begin(), name.end(), '@', '$');
    std::free(m_name);
    m_name = strdup(name.c_str());
    return TK_Normal;
}

// Lets go of all that a walk holds, also one stopped halfway, and makes the walker ready for the
// next segment. m_root_key is left as it is, so the root need not be set again.
void HTK_Segment_Walker::Reset()
{
    // Between calls of Write no geometry is open (Write closes it on every
    // return); only the searches are left to end.
    if (m_search_open) {
        // An attribute search lies inside the contents search of the segment. Two are open in that
        // case, and each needs its own end call.
        if (m_in_item_attributes)
            TC_End_Contents_Search();
        TC_End_Contents_Search();
    }
    // Handlers of the toolkit's table are reset, while the owned one is reset and deleted below.
    // Keeping the two apart prevents a shared handler from being deleted.
    if (m_current != nullptr && m_current != m_owned)
        m_current->Reset();
    if (m_deferred != nullptr && m_deferred != m_owned)
        m_deferred->Reset();
    // A subsegment's walk ends its own searches in its Reset.
    if (m_owned != nullptr)
        m_owned->Reset();
    delete m_owned;
    m_owned = nullptr;
    m_current = nullptr;
    m_deferred = nullptr;
    std::free(m_name);
    m_name = nullptr;
    m_key = -1;
    m_no_segment_record = 0;
    m_item_key = -1;
    delete[] m_saved_keys;
    m_saved_keys = nullptr;
    m_saved_key_count = 0;
    m_user_key = -1;
    m_renumber_opcode = 'k';
    m_priority = 0;
    m_search_open = 0;
    m_merge_lines = 0;
    m_lines_merged = 0;
    m_in_item_attributes = 0;
    m_phase = 0;
    BBaseOpcodeHandler::Reset();
}

// The copy starts empty: neither the segment nor the root key of this walker goes with it, so the
// caller has to set them.
TK_Status HTK_Segment_Walker::Clone(BStreamFileToolkit &tk, BBaseOpcodeHandler **handler) const
{
    HTK_Segment_Walker *made = new (std::nothrow) HTK_Segment_Walker;
    *handler = made;
    if (made == nullptr)
        return tk.Error();
    return TK_Normal;
}

TK_Status HTK_Segment_Walker::Write(BStreamFileToolkit &base)
{
    // Every walk belongs to the scene-bound toolkit that made it.
    HStreamFileToolkit &tk = static_cast<HStreamFileToolkit &>(base);
    tk.m_context_key = m_key;
    bool const revisiting = Pass(tk) > 0;
    bool opened = false;
    // The condition must match the one in stage 2. Where no segment record is written, the
    // contents come from the segment already open, and none is opened or closed here.
    if (!m_no_segment_record && (revisiting || m_name != nullptr)) {
        TC_Open_Segment_By_Key(m_key);
        opened = true;
    }
    // An item's attribute block left open by the last call is open again.
    if (m_in_item_attributes && m_item_key != -1)
        TC_Open_Geometry(m_item_key);

    // Saves the toolkit's last keys while the current handler is pending,
    // and puts them back before each of its writes.
    auto save_keys = [&]() {
        // Writing a nested item changes the toolkit's last keys, and a pending handler may be
        // written again many calls later. It must then find the keys that held when it was chosen.
        delete[] m_saved_keys;
        m_saved_keys = nullptr;
        m_saved_key_count = tk.GetLastKeyCount();
        if (m_saved_key_count > 0) {
            m_saved_keys = new ID_Key[m_saved_key_count];
            std::memcpy(m_saved_keys, tk.GetLastKeys(), sizeof(ID_Key) * m_saved_key_count);
        }
    };
    auto restore_keys = [&]() {
        tk.ClearLastKey();
        for (int i = 0; i < m_saved_key_count; ++i)
            tk.AppendLastKey(m_saved_keys[i]);
    };
    auto begin_phase = [&]() {
        TC_Begin_Contents_Search(".", kPhases[m_phase].types);
        if (kPhases[m_phase].reversed)
            TC_Reverse_Contents_Search();
        // From here m_phase names the phase after the running one. The end test in the loop relies
        // on this.
        ++m_phase;
        m_search_open = 1;
    };
    auto walk = [&]() -> TK_Status {
        TK_Status s = TK_Normal;
        switch (m_stage) {
        case 0:
            // Noted before the contents are walked, so that a reference from below back to this
            // segment does not walk it a second time.
            Remember_Segment(tk, m_key);
            if (!revisiting) {
                if (m_name != nullptr) {
                    m_current = Opcode_Handler(tk, '(');
                    m_current->Reset();
                    tk.SetLastKey(m_key);
                    tk.m_position = tk.m_accumulator.generated();
                    if ((s = m_current->Interpret(tk, m_key, m_name)) != TK_Normal) {
                        // The handler could not take the segment, so it must not stay current: a
                        // current handler is taken as ready to be written.
                        m_current = nullptr;
                        return s;
                    }
                    save_keys();
                }
                m_phase = 0;
            } else {
                if (!m_no_segment_record) {
                    m_current = Opcode_Handler(tk, 's');
                    m_current->Reset();
                    tk.SetLastKey(m_key);
                    tk.m_position = tk.m_accumulator.generated();
                    if ((s = m_current->Interpret(tk, m_key, 0)) != TK_Normal) {
                        m_current = nullptr;
                        return s;
                    }
                    save_keys();
                }
                m_phase = 2;
                // Merging begins at six items: with five lines and polylines each gets its own
                // record. The decision is made once for the segment and holds for the whole
                // revisit.
                if (tk.GetWriteFlags(TK_No_Line_Merging) == 0 && tk.GetTargetVersion() >= 702 &&
                    TC_Show_Existence("lines, polylines") > 5)
                    m_merge_lines = 1;
            }
            begin_phase();
            m_item_key = -1;
            m_stage = 1;
            [[fallthrough]];
        case 1:
            for (;;) {
                // A current handler at this point comes from the last call or from the step
                // before, and goes straight to the write below. A new item is taken just when
                // there is none.
                if (m_current == nullptr) {
                    // The next item; an item's attribute block ends with a
                    // Termination record, a phase with the next phase.
                    char type[kTypeText] = {};
                    ID_Key item = -1;
                    unsigned char op = 0;
                    bool found = TC_Find_Contents(type, &item) != 0;
                    // The inner search is used up, not the segment's. It is closed together with
                    // its geometry, and op ':' then leads to the Termination record; the next
                    // round goes on with the outer search.
                    if (!found && m_in_item_attributes) {
                        TC_End_Contents_Search();
                        TC_Close_Geometry();
                        m_item_key = -1;
                        m_in_item_attributes = 0;
                        op = ':';
                    } else if (!found) {
                        // On the first walk the value is 1 after the first phase, so the second is
                        // begun; after that it is 2 and the walk ends. A revisit starts at 2,
                        // stands at 3 here and ends after its one phase.
                        if (m_phase >= 2)
                            break;
                        TC_End_Contents_Search();
                        m_search_open = 0;
                        begin_phase();
                        if (TC_Find_Contents(type, &item) == 0)
                            break;
                    }
                    if (op != ':') {
                        // User keys give way to internal keys for the
                        // handlers; the user key follows as a Renumber.
                        m_user_key = -1;
                        // Keys of 0 and above are user keys. The scope decides how the key is
                        // given back on reading: 'K' for a global key, 'k' for the others.
                        if (item >= 0) {
                            char key_status[kStatusText] = {};
                            m_user_key = item;
                            item = internal_key_of(item, key_status);
                            m_renumber_opcode = key_status[0] == 'g' ? 'K' : 'k';
                        }
                        m_item_key = item;
                        tk.SetLastKey(item);
                        // An attribute inside an item's block does not move the position, which
                        // stays at the start of the item that holds it.
                        if (!m_in_item_attributes)
                            tk.m_position = tk.m_accumulator.generated();
                        HStreamFileToolkit::StringToOpcode(type, &op);
                    }
                    // The handler of the item, made for it where the
                    // walk owns it.
                    BBaseOpcodeHandler *made = nullptr;
                    switch (op) {
                    case 0:
                        m_user_key = -1;
                        continue;
                    case '(': {
                        // A segment may have been walked already because something included it
                        // earlier. Leaving it out here keeps its contents from going out twice.
                        if (tk.SegmentIsExcluded(item) || Find_Segment(tk, item)) {
                            m_user_key = -1;
                            continue;
                        }
                        // Each level of the tree has a walker of its own, since each keeps its own
                        // search, phase and stage between calls. A full block deep in the tree
                        // returns through all of them, and the next call goes down the same way.
                        HTK_Segment_Walker *sub = new HTK_Segment_Walker;
                        sub->SetRootKey(m_root_key);
                        made = sub;
                        int32_t priority = 0;
                        TC_Show_Priority(item, &priority);
                        m_priority = priority;
                        break;
                    }
                    case '.': {
                        unsigned char light = light_opcode(binding::show_key_type(item));
                        if (light != 0)
                            op = light;
                        m_current = Opcode_Handler(tk, op);
                        break;
                    }
                    case '<':
                    case '{': {
                        if (op == '<') {
                            int32_t priority = 0;
                            TC_Show_Priority(item, &priority);
                            m_priority = priority;
                        }
                        // The reference gets a handler of its own, because its write can run over
                        // several calls and lead to further references of the same kind. The one
                        // in the table serves as the pattern.
                        if ((s = Opcode_Handler(tk, op)->Clone(tk, &made)) != TK_Normal)
                            return s;
                        if (auto *reference = dynamic_cast<HTK_Referenced_Segment *>(made))
                            reference->SetRootKey(m_root_key);
                        break;
                    }
                    case '"':
                        // A colour becomes a group of colour records.
                        made = new HTK_Color_Composite();
                        break;
                    case 'J':
                        // The definition lists are written by groups of
                        // their own, made for this item.
                        made = new HTK_Line_Styles();
                        break;
                    case 'j':
                        made = new HTK_Glyph_Definitions();
                        break;
                    case 't':
                        made = new HTK_Texture_Definitions();
                        break;
                    case 'L':
                    case 'l':
                        // The first line or polyline is written under 0x10 and stands for the
                        // others, which are then skipped: eight of them give one record. An item
                        // with a user key is left out of this, because the Renumber after it must
                        // follow a record of its own.
                        if (m_merge_lines && m_user_key == -1) {
                            if (m_lines_merged)
                                continue;
                            m_lines_merged = 1;
                            op = 0x10;
                        }
                        m_current = Opcode_Handler(tk, op);
                        break;
                    // Here ':' means the end of an attribute block, so the handler taken is the
                    // one of the Termination record. The block's opening record is chosen further
                    // down.
                    case ':':
                        m_current = Opcode_Handler(tk, 0x00);
                        break;
                    default:
                        m_current = Opcode_Handler(tk, op);
                        break;
                    }
                    if (made != nullptr) {
                        m_current = made;
                        // Marks the handler as the walk's own: it is deleted after use, where
                        // those of the table are reset.
                        m_owned = made;
                    }
                    // Streams before 13.30 carry no priorities.
                    if (tk.GetTargetVersion() < 1330)
                        m_priority = 0;
                    TK_Status interpreted = TK_Normal;
                    // The Termination record describes no object, and m_item_key is -1 by then, so
                    // there is nothing to interpret.
                    if (m_current->Opcode() != 0) {
                        if (m_current != m_owned)
                            m_current->Reset();
                        interpreted = m_current->Interpret(tk, m_item_key, 0);
                        if (interpreted == TK_Error)
                            return interpreted;
                    }
                    // Items with attributes of their own go inside a
                    // Geometry_Attibutes block.
                    if (interpreted == TK_Normal && tk.GetTargetVersion() >= 1210 && op != ':' &&
                        carries_item_attributes(m_current->Opcode()) &&
                        TC_Show_Existence_By_Key(m_item_key, "attributes") != 0) {
                        // The item is already interpreted and just waits while the record ':'
                        // takes its place. It becomes current again once that record is out,
                        // without being interpreted a second time.
                        m_deferred = m_current;
                        m_current = Opcode_Handler(tk, ':');
                        m_current->Reset();
                    }
                    save_keys();
                    if (interpreted == TK_Abort || interpreted == TK_Continue) {
                        // Nothing to write for this item, and nothing to
                        // follow it.
                        if (m_current == m_owned) {
                            delete m_owned;
                            m_owned = nullptr;
                        } else {
                            m_current->Reset();
                        }
                        m_current = nullptr;
                        m_user_key = -1;
                        m_priority = 0;
                        continue;
                    }
                }
                // Write the current handler; a full block returns here.
                restore_keys();
                // m_current stays set on return, so the next call enters stage 1 and goes on with
                // this handler without touching the search.
                if ((s = m_current->Write(tk)) != TK_Normal)
                    return s;
                if (m_current == m_owned) {
                    delete m_owned;
                    m_owned = nullptr;
                } else {
                    m_current->Reset();
                }
                m_current = nullptr;
                // The deferred item, then its attributes.
                if (m_deferred != nullptr) {
                    // The attribute search is begun now, but the item is current and is therefore
                    // written first. The attributes follow as the loop comes back with no current
                    // handler.
                    m_current = m_deferred;
                    m_deferred = nullptr;
                    TC_Open_Geometry(m_item_key);
                    TC_Begin_Contents_Search(".", "attributes");
                    m_in_item_attributes = 1;
                    continue;
                }
                // What follows the item: its tag, priority, user key.
                HStreamFileToolkit::Tag_Node *tag = tk.GetTags();
                if (m_item_key != -1 && tag != nullptr && tag->key == m_item_key) {
                    BBaseOpcodeHandler *tagger = Opcode_Handler(tk, 'q');
                    tagger->Reset();
                    std::string text;
                    // A tag may stand for several keys, and then each of them gets an index; with
                    // one key the array is not used. Keys that have an index already are passed
                    // over and add nothing to the log text.
                    int count = tag->key_count > 1 ? tag->key_count : 1;
                    int described = 0;
                    for (int i = 0; i < count; ++i) {
                        ID_Key key = tag->key_count > 1 ? tag->keys[i] : tag->key;
                        int index = 0;
                        if (tk.KeyToIndex(key, index) == TK_Normal)
                            continue;
                        index = tk.NextTagIndex();
                        if (tk.m_translator.add_pair(index, key) != TK_Normal)
                            return tk.Error();
                        char piece[16];
                        std::snprintf(piece, sizeof piece, "[%d]", index);
                        text += piece;
                        // Breaks the log text after each tenth new index, so that an item with
                        // many keys does not give one endless line.
                        if (++described % 10 == 0)
                            text += "\n\t\t\t\t";
                    }
                    if (tk.GetLogging() && tk.GetLoggingOptions(TK_Logging_Tagging) != 0)
                        tagger->SetDebug(text.c_str());
                    tk.PopTag();
                    tk.SetLastKey(m_item_key);
                    m_current = tagger;
                    save_keys();
                } else if (m_priority != 0) {
                    m_owned = new HTK_Renumber('0', m_priority);
                    m_current = m_owned;
                    m_priority = 0;
                    tk.SetLastKey(m_item_key);
                    save_keys();
                } else if (m_user_key != -1) {
                    m_owned = new HTK_Renumber(m_renumber_opcode, m_user_key);
                    m_current = m_owned;
                    m_user_key = -1;
                    tk.SetLastKey(m_item_key);
                    save_keys();
                }
            }
            // The contents are done.
            TC_End_Contents_Search();
            m_search_open = 0;
            m_stage = 2;
            [[fallthrough]];
        case 2:
            if (!m_no_segment_record && (revisiting || m_name != nullptr)) {
                // A current handler here is the close record left from the last call. Taking it
                // afresh would begin a record again that is partly out.
                if (m_current == nullptr) {
                    m_current = Opcode_Handler(tk, ')');
                    m_current->Reset();
                    tk.SetLastKey(m_key);
                    tk.m_position = tk.m_accumulator.generated();
                }
                if ((s = m_current->Write(tk)) != TK_Normal)
                    return s;
                m_current->Reset();
                m_current = nullptr;
            }
            m_stage = 3;
            [[fallthrough]];
        case 3:
            tk.SetLastKey(m_no_segment_record ? -1 : m_key);
            if (!revisiting) {
                // The filter is the one of the revisit phase. The first walk has left these items
                // out, so the segment is queued and its geometry comes in a later pass; with
                // nothing of the kind no revisit is queued.
                if (TC_Show_Existence("geometry, no shells, no meshes") != 0) {
                    if ((s = tk.revisit('s', 0.0f, 0)) != TK_Normal)
                        return s;
                    if ((s = tk.tag(-1)) != TK_Normal)
                        return s;
                }
            } else if ((s = tk.tag(0)) != TK_Normal) {
                return s;
            }
            // The walk is over. Another Write without a Reset meets the default case and fails.
            m_stage = -1;
            return TK_Normal;
        default:
            return tk.Error();
        }
    };

    TK_Status status = walk();

    // A failed walk is not resumed, so what it holds is let go at once, the inner search before
    // the outer. Clearing m_in_item_attributes here also keeps the geometry from being closed
    // again below.
    if (status == TK_Error) {
        if (m_current != nullptr && m_current != m_owned)
            m_current->Reset();
        if (m_owned != nullptr)
            m_owned->Reset();
        delete m_owned;
        m_owned = nullptr;
        m_current = nullptr;
        m_deferred = nullptr;
        if (m_search_open) {
            if (m_in_item_attributes) {
                TC_End_Contents_Search();
                TC_Close_Geometry();
                m_in_item_attributes = 0;
            }
            TC_End_Contents_Search();
            m_search_open = 0;
        }
    }
    // On a return with work pending the geometry is closed but its search is kept, and the next
    // call opens the geometry again. It is closed before the segment, in the reverse of the order
    // of opening.
    if (m_in_item_attributes)
        TC_Close_Geometry();
    if (opened)
        TC_Close_Segment();
    return status;
}

// Writes the tag of a walked segment if it is the one on top of the stack, and does nothing for
// another key or a toolkit without a scene. The caller may call again after TK_Pending: the index
// is then found and no second one is given out, and the tag is popped just when its record is
// complete.
TK_Status write_walked_segment_tag(BStreamFileToolkit &tk, ID_Key key)
{
    HStreamFileToolkit *scene = binding::scene_toolkit(tk);
    if (scene == nullptr || scene->GetTags() == nullptr || scene->GetTags()->key != key)
        return TK_Normal;
    BBaseOpcodeHandler *tag = tk.GetOpcodeHandler('q');
    int index = 0;
    if (tk.KeyToIndex(key, index) == TK_NotFound) {
        index = tk.NextTagIndex();
        tk.AddIndexKeyPair(index, key);
    }
    if (tk.GetLogging() && tk.GetLoggingOptions(TK_Logging_Tagging) != 0) {
        char text[32];
        std::snprintf(text, sizeof text, "(%d)", index);
        tag->SetDebug(text);
    }
    TK_Status status = tag->Write(tk);
    if (status != TK_Normal)
        return status;
    tag->Reset();
    scene->PopTag();
    return TK_Normal;
}
