/*
 * record_messages.h - the texts that the attribute, geometry and data
 * record handlers report through BStreamFileToolkit::Error, in one table.
 *
 * The texts that the format's tools have always written are kept exactly;
 * the refusals of damaged counts and of fields that do not fit their
 * length fields follow the same "bad <record> <field>" pattern.
 */
#pragma once

// Keeps one list of pairs, a constant name and its text, as a macro that applies whatever macro is
// passed as X to every row. The expansion below turns the rows into character arrays in tk_msg,
// and the record code passes those names to tk.Error: grow_status reports kRecordMemory, for
// example, and get_escaped_length is handed its text by the caller. The whole table is one logical
// line, so each row but the last needs its closing backslash. Notes between rows must stay block
// comments, because lines are joined before comments are removed and a double slash would swallow
// every later row.
#define TK_RECORD_MESSAGES(X)                                                         \
    /* Memory. */                                                                     \
    X(kRecordMemory, "memory allocation failure while reading a record")              \
    /* User data, XML, URL and external references. */                                \
    X(kBadUserDataSize, "bad User Data size")                                         \
    X(kBadXmlSize, "bad XML size")                                                    \
    X(kBadUrlLength, "bad URL length")                                                \
    X(kReferenceTooLong, "external reference path too long")                          \
    /* Colours. */                                                                    \
    X(kBadColorMapLength, "bad Color Map length")                                     \
    X(kStringColorMapVersion, "String Color Maps not supported in this file version") \
    X(kBadColorNameLength, "bad Color texture name length")                           \
    X(kSpecularTooLong, ">255 specular texture not yet supported")                    \
    X(kMirrorTooLong, ">255 mirror texture not yet supported")                        \
    X(kTransmissionTooLong, ">255 transmission texture not yet supported")            \
    X(kEmissionTooLong, ">255 emission texture not yet supported")                    \
    X(kEnvironmentTooLong, ">255 environment texture not yet supported")              \
    X(kBumpTooLong, ">255 bump texture not yet supported")                            \
    /* Points, lines, lights and cutting planes. */                                   \
    X(kBadPolypointCount, "bad Polypoint count")                                      \
    X(kBadAreaLightCount, "bad Area Light count")                                     \
    X(kBadCuttingPlaneCount, "bad Cutting Plane count")                               \
    X(kPointWrite, "internal error in TK_Point::Write")                               \
    X(kPointRead, "internal error in TK_Point::Read")                                 \
    /* Text and fonts. */                                                             \
    X(kBadTextLength, "bad Text length")                                              \
    X(kBadTextRegionCount, "bad Text region count")                                   \
    X(kBadTextAttributeCount, "bad Text attribute count")                             \
    X(kBadTextAttributeName, "bad Text attribute name length")                        \
    X(kTextTooLong, "text too long for the target version")                           \
    X(kUnknownFontType, "Unknown font type")                                          \
    X(kBadFontDataCount, "bad Font data count")                                       \
    X(kFontNameTooLong, "font name too long")                                         \
    X(kFontLookupTooLong, "font lookup name too long")                                \
    /* Camera, window, text font and clip records. */                                 \
    X(kBadClipRegionCount, "bad Clip Region count")                                   \
    X(kViewNameTooLong, "view name too long")                                         \
    X(kTextFontNamesTooLong, "text font names too long")                              \
    /* Matrix, size, enumerated, named, callback, condition and user options. */      \
    X(kBadUserIndexCount, "bad User Index count")                                     \
    X(kBadCallbackLength, "bad Callback length")                                      \
    X(kBadConditionsLength, "bad Conditions length")                                  \
    X(kBadUserOptionsLength, "bad User Options length")                               \
    X(kBadUnicodeOptionsLength, "bad Unicode Options length")                         \
    X(kNamedNameTooLong, "pattern or symbol name too long")                           \
    X(kNamedIndexNotWritable, "pattern or symbol index not writable")                 \
    X(kCallbackTooLong, "callback name too long")                                     \
    X(kColorMapTooLong, "color map too long")                                         \
    /* Heuristics, rendering options, textures, glyphs and line styles. */            \
    X(kBadTextureNameLength, "bad Texture name length")                               \
    X(kTextureTransformTooLong, "texture transform too long")                         \
    X(kDefinitionNameTooLong, "glyph or line style name too long")                    \
    X(kDefinitionTooLong, "glyph or line style definition too long")                  \
    X(kBadRenderingOptionsCount, "bad Rendering Options count")                       \
    /* NURBS curves and surfaces. */                                                  \
    X(kBadNurbsCurveCount, "bad NURBS Curve count")                                   \
    X(kBadNurbsSurfaceCount, "bad NURBS Surface count")                               \
    X(kBadNurbsTrimCount, "bad NURBS Trim count")                                     \
    X(kUnknownTrimType, "Unknown trim type")                                          \
    X(kNurbsArrayMissing, "NURBS record without the arrays its options name")         \
    X(kTrimsTooDeep, "NURBS trims nested too deeply")                                 \
    X(kTooManyTrims, "NURBS surface holds too many trims")                            \
    /* Images and thumbnails. */                                                      \
    X(kBadImageFormat, "bad (perhaps uninitialized) image format")                    \
    X(kBadImageSize, "bad Image size")                                                \
    X(kBadImageDataSize, "bad Image data size")                                       \
    X(kImageNameTooLong, "image name too long")                                       \
    X(kImageReferenceTooLong, "image reference too long")                             \
    X(kJpegCompressionFailure, "-- jpeg compression failure")                         \
    X(kJpegDecompressionFailure, "-- jpeg decompression failure")                     \
    X(kJpegSizeMismatch, "JPEG image size differs from the record's")                 \
    X(kJpegTooManyScans, "JPEG data holds more scans than a reader accepts")          \
    X(kRleRunExhausted, "RLE run data exhausted")                                     \
    X(kRleRunOverflow, "RLE run output overflow")                                     \
    X(kRleLiteralExhausted, "RLE literal data exhausted")                             \
    X(kRleLiteralOverflow, "RLE literal output overflow")                             \
    X(kRleNotFilled, "RLE did not fill image")                                        \
    X(kUnexpectedImageCombination, "Unexpected image compression/format combination") \
    X(kInvalidThumbnailFormat, "invalid thumbnail format")                            \
    X(kInvalidThumbnailSize, "invalid thumbnail size")                                \
    /* Levels of detail. */                                                           \
    X(kLodUnrecognizedCase, "unrecognized case in TK_LOD")                            \
    X(kLodMemory, "memory allocation failed in TK_LOD::Read")                         \
    X(kLodCloneFailed, "BBaseOpcodeHandler clone failed during TK_LOD::Read")         \
    X(kLodBadStage, "unrecognized case of m_stage during TK_LOD::Read")               \
    X(kLodBadSubstage, "unrecognized case of m_substage during TK_LOD::Read")         \
    X(kLodTooDeep, "levels of detail nested too deeply")                              \
    X(kLodTooManyObjects, "level of detail holds too many objects")

namespace tk_msg {

// Turns one row into one definition: the row for kBadXmlSize becomes an inline constexpr char
// array of 13 characters, the 12 of its text and the terminator. The semicolon belongs to this
// macro because the rows have no separator of their own. inline lets many source files include the
// header and still share a single array per name, where a plain definition with external linkage
// would clash at link time. The arrays have static storage, so a pointer to a text stays valid for
// as long as the program runs and nobody has to free it.
#define TK_RECORD_MESSAGES_TEXT(name, text) inline constexpr char name[] = text;
// The expansion has to stand inside the namespace, since the rows carry bare names. A name used by
// two rows would define the same array twice and stop the build, while the same text under two
// names is accepted and gives two arrays, so messages should not be told apart by address alone.
// Removing or renaming a row breaks the build wherever its constant is still used, which makes
// such a change easy to follow through. The helper macro is undefined right afterwards, but the
// table macro stays defined and can be expanded again with a different X.
TK_RECORD_MESSAGES(TK_RECORD_MESSAGES_TEXT)
#undef TK_RECORD_MESSAGES_TEXT

} // namespace tk_msg
