/*
 * tsf_types.h - the status codes, key type and flag words shared by every
 * part of the TSF stream toolkit.
 *
 * The toolkit reads and writes TSF streams independently of the scene; the
 * scene binding derives from its classes. Everything here is plain data so
 * that any file of the toolkit can include it cheaply.
 */
#pragma once

#include <cstdint>

/* Result of every toolkit and handler operation. Compared by name. */
enum TK_Status {
    TK_Normal = 0,   // success; for a reader, the record is complete
    TK_Error = 1,    // failure; the message, if any, went through Error
    TK_Pause = 2,    // a Pause or streaming-mode record was read
    TK_Single = 3,   // stop mode of ParseBuffer only: stop after one object
    TK_Pending = 4,  // input exhausted (read) or output block full (write)
    TK_Continue = 5, // structural record executed: keep parsing
    TK_Complete = 6, // Termination read, or the stop mode was met
    TK_Version = 7,  // stream written by a newer version than this reader
    TK_NotFound = 8, // key, index, file or dictionary entry not found
    TK_Abort = 9     // the progress callback asked to stop
};

/* A key of a scene object as the stream toolkit carries it: 32-bit signed,
 * -1 for none. Keys travel through the toolkit's tables unchanged. */
typedef int32_t ID_Key;

/* Stream versions are hundredths: 1450 is 14.50. */
enum {
    TK_File_Format_Version = 1450
};

/* Write flags (BStreamFileToolkit::SetWriteFlags). */
enum TK_Write_Flags {
    TK_No_Dictionary_Record = 0x0002,   // with TK_Generate_Dictionary: no 'D' record
    TK_Full_Resolution_Vertices = 0x0004, // shell and mesh points uncompressed
    TK_Full_Resolution_Normals = 0x0008,  // choice of the vertex-normal encoding
    TK_Suppress_LOD = 0x0010,           // levels above 0 written as box proxies
    TK_Force_Tags = 0x0020,             // objects get file indices after writing
    TK_Single_Item_Write = 0x0040,      // scene binding only; stored here
    TK_Disable_Compression = 0x0100,    // no compressed run; dictionary 3 as 2
    TK_Disable_Instancing = 0x0200,
    TK_Generate_Dictionary = 0x0400,
    TK_Connectivity_Compression = 0x0800,
    TK_Disable_Tristrips = 0x1000,
    TK_No_Line_Merging = 0x2000,        // scene binding only; stored here
    TK_Global_Quantization = 0x4000,
    TK_Vertex_Attribute_Scheme = 0x8000
};

/* Read flags (BStreamFileToolkit::SetReadFlags). */
enum TK_Read_Flags {
    TK_Flag_Strict = 0x01,              // base Execute reports an error
    TK_Flag_Accept_Newer = 0x02,        // do not refuse versions above 1450
    TK_Flag_Ignore_External_References = 0x04,
    TK_Flag_Scene_Option = 0x08         // read by the scene binding only
};

/* Logging options (BStreamFileToolkit::SetLoggingOptions). */
enum TK_Logging_Options {
    TK_Logging_Sequence = 0x01,         // "%6d: " before each opcode line
    TK_Logging_Tagging = 0x02,          // indices after tag-like records
    TK_Logging_Segment_Names = 0x04     // names after segment records
};

class BStreamFileToolkit;
class BBaseOpcodeHandler;
struct Recorded_Instance;
