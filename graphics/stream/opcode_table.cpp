/*
 * opcode_table.cpp - opcode names and the generic handler binding.
 *
 * The name table is built once, on first use: the defined opcodes by name,
 * the rest by the patterns of their ranges ("-- c --" for unused printable
 * characters, "-- 0xNN --" and "-< 0xNN >-" for unused byte values).
 */
#include "graphics/stream/opcode_table.h"

#include <cstdio>
#include <cstring>

#include "graphics/stream/analytic_records.h"
#include "graphics/stream/attribute_records.h"
#include "graphics/stream/color_records.h"
#include "graphics/stream/dictionary_records.h"
#include "graphics/stream/image_records.h"
#include "graphics/stream/instances.h"
#include "graphics/stream/mesh.h"
#include "graphics/stream/shell.h"
#include "graphics/stream/nurbs_records.h"
#include "graphics/stream/point_records.h"
#include "graphics/stream/polyline_set.h"
#include "graphics/stream/rendering_options.h"
#include "graphics/stream/resource_records.h"
#include "graphics/stream/stream_toolkit.h"
#include "graphics/stream/structure_records.h"
#include "graphics/stream/switch_records.h"
#include "graphics/stream/text_records.h"
#include "graphics/stream/user_data_records.h"
#include "graphics/stream/view_records.h"

namespace {

// Turns an opcode byte into a fixed-width name and binds record handlers to opcodes. The first
// tk_opcode_name call builds one Name_Table, which copies kDefinedNames into its slots and fills
// the gaps by pattern; later calls just index it. tk_install_generic_handlers does not use the
// names: it passes SetOpcodeHandler one new handler object per opcode. The two lists need not
// match: 0x19 has the name "LOD" but gets no handler here.
struct Defined_Name {
    unsigned char opcode;
    char const *name;
};

// Every opcode value with a name of its own.
constexpr Defined_Name kDefinedNames[] = {
    {0x00, "Termination"},        {0x01, "Pause"},
    {0x07, "Callback"},           {0x08, "Color_By_Index"},
    {0x09, "Color_By_Index_16"},  {0x0A, "Color_By_FIndex"},
    {0x0B, "Color_By_Value"},     {0x0C, "Color_Map"},
    {0x0D, "Edge_Pattern"},       {0x0E, "Edge_Weight"},
    {0x0F, "[Rsrv:Complex_Clip]"}, {0x10, "PolyPolyline"},
    {0x11, "-- 0x011 --"},        {0x12, "External_Reference"},
    {0x14, "Thumbnail"},          {0x15, "URL"},
    {0x16, "Unicode_Options"},    {0x18, "XML"},
    {0x19, "LOD"},                {0x1A, "Sphere"},
    {0x20, "Text_Spacing"},       {0x21, "Selectability"},
    {0x22, "Color"},              {0x23, "Window_Frame"},
    {0x24, "Texture_Matrix"},     {0x25, "Modelling_Matrix"},
    {0x26, "Repeat_Object"},      {0x28, "Open_Segment"},
    {0x29, "Close_Segment"},      {0x2A, "Text_Alignment"},
    {0x2B, "Marker_Size"},        {0x2C, "<Streaming_Mode>"},
    {0x2D, "Line_Pattern"},       {0x2E, "Local_Light"},
    {0x2F, "Cutting_Plane"},      {0x30, "Priority"},
    {0x3A, "Geometry_Attibutes"}, {0x3B, "Comment"},
    {0x3C, "Include_Segment"},    {0x3D, "Line_Weight"},
    {0x3E, "Camera"},             {0x3F, "Conditional"},
    {0x40, "Marker_Symbol"},      {0x41, "NURBS_Surface"},
    {0x42, "Bounding_Info"},      {0x43, "Circle"},
    {0x44, "Dictionary"},         {0x45, "Ellipse"},
    {0x46, "Text_Font"},          {0x47, "Polygon"},
    {0x48, "Heuristics"},         {0x49, "File_Info"},
    {0x4A, "Line_Style"},         {0x4B, "Renumber_Key_Global"},
    {0x4C, "Polyline"},           {0x4D, "Mesh"},
    {0x4E, "NURBS_Curve"},        {0x4F, "Clip_Region"},
    {0x50, "Face_Pattern"},       {0x51, "PolyCylinder"},
    {0x52, "Rendering_Options"},  {0x53, "Shell"},
    {0x54, "Text"},               {0x55, "User_Options"},
    {0x56, "Visibility"},         {0x57, "Window"},
    {0x58, "Marker"},             {0x59, "Cylinder"},
    {0x5A, "Start_Compression"},  {0x5B, "Start_User_Data"},
    {0x5C, "Circular_Chord"},     {0x5D, "Stop_User_Data"},
    {0x5E, "Spot_Light"},         {0x5F, "Dictionary_Locater"},
    {0x61, "Area_Light"},         {0x62, "Bounding"},
    {0x63, "Circular_Arc"},       {0x64, "Distant_Light"},
    {0x65, "Elliptical_Arc"},     {0x66, "Font"},
    {0x67, "Grid"},               {0x68, "Handedness"},
    {0x69, "Image"},              {0x6A, "Glyph Definition"},
    {0x6B, "Renumber_Key_Local"}, {0x6C, "Line"},
    {0x6E, "User_Index"},         {0x6F, "Clip_Rectangle"},
    {0x70, "Window_Pattern"},     {0x71, "Tag"},
    {0x73, "Reopen_Segment"},     {0x74, "Texture"},
    {0x76, "User_Value"},         {0x77, "Circular_Wedge"},
    {0x78, "Text_With_Encoding"}, {0x7A, "Stop_Compression"},
    {0x7B, "Style_Segment"},      {0x7C, "Text_Path"},
    {0x7D, "View"},               {0x7E, "Color_RGB"},
    {0x7F, "Delete_Object"},      {0xFE, "[Pseudo-Handler]"},
    {0xFF, "<Extended>"},
};

// Holds the finished text of all 256 opcodes, so a lookup needs neither formatting nor allocation.
struct Name_Table {
    // Twenty characters plus the terminating NUL. Each snprintf gets the slot size, so a longer
    // name would be cut at 20 characters instead of running into the next slot.
    char names[256][21];

    // Works in two passes: the first writes the listed names and marks their opcodes, the second
    // gives each unmarked opcode a pattern name. Between them they write every slot.
    Name_Table()
    {
        // The marks must start as false. The names array itself is not initialised, so its
        // contents could not tell a gap from a filled slot.
        bool defined[256] = {};
        for (auto const &d : kDefinedNames) {
            // Pads on the right with blanks: "LOD" becomes three letters and 17 blanks. If an
            // opcode were listed twice, the later entry would win.
            std::snprintf(names[d.opcode], sizeof names[d.opcode], "%-20s", d.name);
            defined[d.opcode] = true;
        }
        // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop
        // would not end.
        for (int op = 0; op < 256; ++op) {
            // A listed name takes precedence over the patterns below. Thus 0x11 stays "-- 0x011
            // --", where the last pattern would produce "-- 0x11 --".
            if (defined[op])
                continue;
            // Takes the unpadded pattern. The longest is 10 characters, as in "-- 0x02 --".
            char text[21];
            // Printable ASCII shows the character itself: 0x31 gives "-- 1 --".
            if (op >= 0x20 && op <= 0x7E)
                std::snprintf(text, sizeof text, "-- %c --", op);
            else if (op >= 0xA0 && op <= 0xEF)
                std::snprintf(text, sizeof text, "-< 0x%02X >-", op);
            else
                std::snprintf(text, sizeof text, "-- 0x%02X --", op);
            // Padded like the listed names, so callers get the same length for every opcode.
            std::snprintf(names[op], sizeof names[op], "%-20s", text);
        }
    }
};

} // namespace

char const *tk_opcode_name(unsigned char opcode)
{
    // A function-local static is initialised once, even if several threads make the first call
    // together, and the table is const from then on.
    static Name_Table const table;
    // An unsigned char index cannot leave the 256 slots. The pointer refers to static storage, so
    // it stays valid after the call and must not be freed.
    return table.names[opcode];
}

// Each opcode gets an object of its own even where one class serves several, because handlers such
// as TK_Point and TK_Polypoint keep the stage and data of the current record in their members. No
// opcode is bound twice here, so no line replaces the binding of another.
void tk_install_generic_handlers(BStreamFileToolkit &tk)
{
    // Where a constructor takes an opcode, it must repeat the first argument. TK_Point, for one,
    // chooses its fields by its opcode, so a mismatch would make it read the wrong layout.
    tk.SetOpcodeHandler(0x00, new TK_Termination(0x00));
    tk.SetOpcodeHandler(0x01, new TK_Termination(0x01));
    tk.SetOpcodeHandler('&', new TK_Instance);
    tk.SetOpcodeHandler('(', new TK_Open_Segment);
    tk.SetOpcodeHandler(')', new TK_Close_Segment);
    tk.SetOpcodeHandler(',', new TK_Streaming);
    // The same class serves '0', named "Priority" in the table, and the two renumber opcodes 'K'
    // and 'k'.
    tk.SetOpcodeHandler('0', new TK_Renumber('0'));
    tk.SetOpcodeHandler(':', new TK_Geometry_Attributes);
    tk.SetOpcodeHandler(';', new TK_Comment);
    // Shared with '{' below: the table names the two "Include_Segment" and "Style_Segment".
    tk.SetOpcodeHandler('<', new TK_Referenced_Segment('<'));
    tk.SetOpcodeHandler('B', new TK_Bounding('B'));
    tk.SetOpcodeHandler('D', new TK_Dictionary);
    tk.SetOpcodeHandler('I', new TK_File_Info);
    tk.SetOpcodeHandler('K', new TK_Renumber('K'));
    tk.SetOpcodeHandler('M', new TK_Mesh);
    tk.SetOpcodeHandler('S', new TK_Shell);
    tk.SetOpcodeHandler(0x10, new TK_PolyPolypoint(0x10));
    tk.SetOpcodeHandler(0x1A, new TK_Sphere);
    // Circle, arc, chord and wedge share one class and differ by opcode; '\\' is the single
    // character 0x5C.
    tk.SetOpcodeHandler('C', new TK_Circle('C'));
    tk.SetOpcodeHandler('c', new TK_Circle('c'));
    tk.SetOpcodeHandler('\\', new TK_Circle('\\'));
    tk.SetOpcodeHandler('w', new TK_Circle('w'));
    tk.SetOpcodeHandler('E', new TK_Ellipse('E'));
    tk.SetOpcodeHandler('e', new TK_Ellipse('e'));
    tk.SetOpcodeHandler('Y', new TK_Cylinder);
    tk.SetOpcodeHandler('Q', new TK_PolyCylinder);
    tk.SetOpcodeHandler('g', new TK_Grid);
    tk.SetOpcodeHandler('Z', new TK_Compression('Z'));
    tk.SetOpcodeHandler('_', new TK_Dictionary_Locater);
    tk.SetOpcodeHandler('b', new TK_Bounding('b'));
    tk.SetOpcodeHandler('k', new TK_Renumber('k'));
    tk.SetOpcodeHandler('q', new TK_Tag);
    tk.SetOpcodeHandler('s', new TK_Reopen_Segment);
    tk.SetOpcodeHandler('z', new TK_Compression('z'));
    tk.SetOpcodeHandler('{', new TK_Referenced_Segment('{'));
    tk.SetOpcodeHandler(0x7F, new TK_Delete_Object);

    // User data, XML, URL and external references.
    tk.SetOpcodeHandler(0x12, new TK_External_Reference);
    tk.SetOpcodeHandler(0x15, new TK_URL);
    tk.SetOpcodeHandler(0x18, new TK_XML);
    // Only the opening '[' is bound. The closing ']' (0x5D) has a name in the table but gets no
    // handler in this function.
    tk.SetOpcodeHandler('[', new TK_User_Data);

    // Colours.
    tk.SetOpcodeHandler(0x08, new TK_Color_By_Index(0x08));
    tk.SetOpcodeHandler(0x09, new TK_Color_By_Index(0x09));
    tk.SetOpcodeHandler(0x0A, new TK_Color_By_FIndex);
    tk.SetOpcodeHandler(0x0B, new TK_Color_By_Value);
    tk.SetOpcodeHandler(0x0C, new TK_Color_Map);
    tk.SetOpcodeHandler('"', new TK_Color);
    tk.SetOpcodeHandler('~', new TK_Color_RGB);

    // Points, lines, polylines, lights and cutting planes.
    tk.SetOpcodeHandler('.', new TK_Point('.'));
    tk.SetOpcodeHandler('/', new TK_Cutting_Plane);
    // Polygon 'G' and polyline 'L' have the same layout, a count followed by three floats per
    // point, so one class reads and writes both.
    tk.SetOpcodeHandler('G', new TK_Polypoint('G'));
    tk.SetOpcodeHandler('L', new TK_Polypoint('L'));
    // The opcodes '.', 'X', 'd' and '|' all carry one point; '.' and 'd' may add an options field.
    tk.SetOpcodeHandler('X', new TK_Point('X'));
    tk.SetOpcodeHandler('^', new TK_Spot_Light);
    tk.SetOpcodeHandler('a', new TK_Area_Light);
    tk.SetOpcodeHandler('d', new TK_Point('d'));
    tk.SetOpcodeHandler('l', new TK_Line);
    tk.SetOpcodeHandler('|', new TK_Point('|'));

    // Text and fonts.
    tk.SetOpcodeHandler('T', new TK_Text('T'));
    tk.SetOpcodeHandler('f', new TK_Font);
    tk.SetOpcodeHandler('x', new TK_Text('x'));

    // Camera, view, window, text font and clipping.
    tk.SetOpcodeHandler('>', new TK_Camera('>'));
    tk.SetOpcodeHandler('F', new TK_Text_Font);
    tk.SetOpcodeHandler('O', new TK_Clip_Region);
    tk.SetOpcodeHandler('W', new TK_Window);
    tk.SetOpcodeHandler('o', new TK_Clip_Rectangle);
    tk.SetOpcodeHandler('}', new TK_Camera('}'));

    // Matrices, sizes, enumerations, names, callbacks, conditions and
    // user options.
    tk.SetOpcodeHandler(0x07, new TK_Callback);
    // Edge pattern, line pattern '-' and marker symbol '@' share this class.
    tk.SetOpcodeHandler(0x0D, new TK_Named(0x0D));
    tk.SetOpcodeHandler(0x0E, new TK_Size(0x0E));
    tk.SetOpcodeHandler(0x16, new TK_Unicode_Options);
    // The blank is a real opcode, 0x20, named "Text_Spacing".
    tk.SetOpcodeHandler(' ', new TK_Size(' '));
    tk.SetOpcodeHandler('#', new TK_Enumerated('#'));
    tk.SetOpcodeHandler('$', new TK_Matrix('$'));
    tk.SetOpcodeHandler('%', new TK_Matrix('%'));
    tk.SetOpcodeHandler('*', new TK_Enumerated('*'));
    tk.SetOpcodeHandler('+', new TK_Size('+'));
    tk.SetOpcodeHandler('-', new TK_Named('-'));
    tk.SetOpcodeHandler('=', new TK_Size('='));
    tk.SetOpcodeHandler('?', new TK_Conditions);
    tk.SetOpcodeHandler('@', new TK_Named('@'));
    tk.SetOpcodeHandler('P', new TK_Enumerated('P'));
    tk.SetOpcodeHandler('U', new TK_User_Options);
    tk.SetOpcodeHandler('h', new TK_Enumerated('h'));
    tk.SetOpcodeHandler('n', new TK_User_Index);
    tk.SetOpcodeHandler('p', new TK_Enumerated('p'));
    tk.SetOpcodeHandler('v', new TK_User_Value);

    // Heuristics, visibility and selectability.
    tk.SetOpcodeHandler('!', new TK_Selectability);
    tk.SetOpcodeHandler('H', new TK_Heuristics);
    tk.SetOpcodeHandler('V', new TK_Visibility);

    // Textures, glyphs and line styles.
    tk.SetOpcodeHandler('J', new TK_Line_Style);
    tk.SetOpcodeHandler('j', new TK_Glyph_Definition);
    tk.SetOpcodeHandler('t', new TK_Texture);

    // NURBS curves and surfaces.
    tk.SetOpcodeHandler('A', new TK_NURBS_Surface);
    tk.SetOpcodeHandler('N', new TK_NURBS_Curve);

    // Rendering options.
    tk.SetOpcodeHandler('R', new TK_Rendering_Options);

    // Images and thumbnails.
    tk.SetOpcodeHandler(0x14, new TK_Thumbnail);
    tk.SetOpcodeHandler('i', new TK_Image);
}
