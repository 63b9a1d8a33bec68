/*
 * binding_messages.h - the texts the scene-bound stream toolkit and its
 * handlers report through BStreamFileToolkit::Error, in one list.
 *
 * The list joins the stream toolkit's message table (tk_msg::kAll in
 * stream_messages.h), so every error a read or write can end with is
 * found in that one table. The older texts are kept exactly as the
 * format's tools have always written them; "%s" is filled with a path.
 * Texts already in the toolkit's own lists (the thumbnail checks) are used
 * from there and not repeated here.
 */
#pragma once

// Holds each error text once, as a name and text pair handed to whatever macro is passed as X, so
// one list can be expanded in several ways without the copies drifting apart. Below it is expanded
// into string constants in tk_msg, which handlers then name instead of spelling out the text. An
// entry added here needs a name not yet used in tk_msg, since a second definition would not
// compile. Lines before the last must end in a backslash, and notes inside the list must be block
// comments, because a line comment would swallow the joined lines after it.
#define TK_BINDING_MESSAGES(X)                                                                 \
    /* The toolkit. */                                                                         \
    X(kTagNoKey, "attempt to tag something with an unspecified or nonexistent key")           \
    X(kUnsupportedConfiguration,                                                               \
      "HStreamFileToolkit found unsupported configuration in TOLVAR database")                 \
    /* Segment structure records. */                                                           \
    X(kRenumberOpcode, "unrecognized opcode in HTK_Renumber::Execute")                         \
    X(kSegmentNameRefused,                                                                     \
      "segment name in stream is not a relative path of plain names")                        \
    X(kSegmentNestingLimit, "segments nest past the limit set for this read")                  \
    /* Writing a scene. */                                                                     \
    X(kNeedsRestart, "toolkit needs Restart() before file write")                              \
    X(kUnmatchedWrite, "internal error: unmatched open or close segment")                      \
    X(kGenerateState, "GenerateBuffer in unknown state")                                       \
    X(kGenerateOneState, "GenerateOneItemBuffer in unknown state")                             \
    X(kTopSegmentTag, "multiple keys on top segment tag")                                      \
    X(kSegmentNotFound, "Segment '%s' can not be found")                                       \
    /* Reading a stream. */                                                                    \
    X(kHeaderNeverProcessed,                                                                   \
      "header comment was never processed (thus format version is uncertain)")                 \
    X(kUnmatchedRead, "invalid tsf data or internal error: unmatched open or close segment")   \
    /* Viewing, size and rendering-options attribute records. */                               \
    X(kOnlySimpleClips, "can only handle simple polygonal clips")                              \
    X(kUnknownMatrixType, "unknown matrix type")                                               \
    X(kSizeUnits, "can't parse size units")                                                    \
    X(kLodAlgorithm, "unrecognised lod algorithm")                                             \
    X(kLodFallback, "unexpected fallback method")                                              \
    X(kInterpretParse, "interpret parse error")                                                \
    X(kCutGeometryOption, "unknown cut geometry option")                                       \
    X(kCutGeometryLevel, "unknown cut geometry level")                                         \
    X(kTransparencyOption, "unrecognised transparency option")                                \
    /* Levels of detail, instances, textures. */                                              \
    X(kLodIncorrectCount, "TOLVAR reported an incorrect number of primitives in LOD")         \
    X(kLodLevelRange, "level of detail in stream outside 1 to 7")                              \
    X(kInstanceUnhandled, "instance of unhandled type: %s")                                    \
    X(kTextureParamSource, "unknown texture parameter source")                                 \
    X(kTextureParamFunction, "unknown texture parameter function")                             \
    X(kTextureTiling, "unknown texture tiling")                                                \
    X(kTextureInterpolation, "unknown texture interpolation")                                  \
    X(kTextureDecimation, "unknown texture decimation")                                        \
    X(kTextureRedMapping, "unknown texture red channel mapping")                               \
    X(kTextureGreenMapping, "unknown texture green channel mapping")                           \
    X(kTextureBlueMapping, "unknown texture blue channel mapping")                             \
    X(kTextureAlphaMapping, "unknown texture alpha channel mapping")                           \
    X(kTextureLayout, "unknown texture layout")                                                \
    X(kUnknownMapping, "unknown mapping")                                                      \
    X(kUnknownDecimationFilter, "unknown decimation filter")                                   \
    X(kUnknownInterpolationFilter, "unknown interpolation filter")                             \
    X(kUnknownLayout, "unknown layout")                                                        \
    X(kUnknownParamSource, "unknown parameterization source")                                  \
    X(kUnknownParamFunction, "unknown parameterization function")                              \
    X(kUnknownTiling, "unknown tiling")                                                        \
    X(kUnmatchedTransformQuote, "unmatched ' in texture transform string")                     \
    X(kUnknownTextureOption, "unknown texture option")                                         \
    /* Text and image records. */                                                              \
    X(kTextRegionOption, "unknown text region option")                                         \
    X(kUnrecognizedImageOption, "unrecognized image option")                                   \
    X(kImageInterpretMemory, "Failed to allocate memory in TK_Image::Interpret")

namespace tk_msg {

// Turns one entry into one definition: X(kSizeUnits, "can't parse size units") becomes inline
// constexpr char kSizeUnits[] = "can't parse size units"; with the semicolon supplied here. The
// inline keyword gives the program a single array per name although many sources include this
// header, so the address of a message is the same everywhere. Being an array and not a pointer,
// the constant also keeps its length at compile time: sizeof(kSizeUnits) is 23, the 22 characters
// and the closing null.
#define TK_BINDING_MESSAGES_TEXT(name, text) inline constexpr char name[] = text;
// The helper is passed by name, without arguments, and the list applies it to its entries in
// order. No semicolon follows because each expanded entry already ends in its own. The expansion
// has to stand inside the namespace, as the entries carry bare names and would otherwise become
// globals. The helper is undefined straight afterwards so that it does not leak into including
// sources, while the list macro stays defined and can be expanded again with another X, for
// instance to gather the same constants into a table.
TK_BINDING_MESSAGES(TK_BINDING_MESSAGES_TEXT)
#undef TK_BINDING_MESSAGES_TEXT

} // namespace tk_msg
