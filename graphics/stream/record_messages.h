/*
 * record_messages.h - the texts that the attribute, geometry and data
 * record handlers report through BStreamFileToolkit::Error, in one table.
 *
 * The texts that the format's tools have always written are kept exactly;
 * the refusals of damaged counts and of fields that do not fit their
 * length fields follow the same "bad <record> <field>" pattern.
 */
#pragma once

namespace tk_msg {

// Memory.
inline constexpr char kRecordMemory[] = "memory allocation failure while reading a record";

// User data, XML, URL and external references.
inline constexpr char kBadUserDataSize[] = "bad User Data size";
inline constexpr char kBadXmlSize[] = "bad XML size";
inline constexpr char kBadUrlLength[] = "bad URL length";
inline constexpr char kReferenceTooLong[] = "external reference path too long";

// Colours.
inline constexpr char kBadColorMapLength[] = "bad Color Map length";
inline constexpr char kStringColorMapVersion[] =
    "String Color Maps not supported in this file version";
inline constexpr char kBadColorNameLength[] = "bad Color texture name length";
inline constexpr char kSpecularTooLong[] = ">255 specular texture not yet supported";
inline constexpr char kMirrorTooLong[] = ">255 mirror texture not yet supported";
inline constexpr char kTransmissionTooLong[] = ">255 transmission texture not yet supported";
inline constexpr char kEmissionTooLong[] = ">255 emission texture not yet supported";
inline constexpr char kEnvironmentTooLong[] = ">255 environment texture not yet supported";
inline constexpr char kBumpTooLong[] = ">255 bump texture not yet supported";

// Points, lines, lights and cutting planes.
inline constexpr char kBadPolypointCount[] = "bad Polypoint count";
inline constexpr char kBadAreaLightCount[] = "bad Area Light count";
inline constexpr char kBadCuttingPlaneCount[] = "bad Cutting Plane count";
inline constexpr char kPointWrite[] = "internal error in TK_Point::Write";
inline constexpr char kPointRead[] = "internal error in TK_Point::Read";

// Text and fonts.
inline constexpr char kBadTextLength[] = "bad Text length";
inline constexpr char kBadTextRegionCount[] = "bad Text region count";
inline constexpr char kBadTextAttributeCount[] = "bad Text attribute count";
inline constexpr char kBadTextAttributeName[] = "bad Text attribute name length";
inline constexpr char kTextTooLong[] = "text too long for the target version";
inline constexpr char kUnknownFontType[] = "Unknown font type";
inline constexpr char kBadFontDataCount[] = "bad Font data count";
inline constexpr char kFontNameTooLong[] = "font name too long";
inline constexpr char kFontLookupTooLong[] = "font lookup name too long";

// Camera, window, text font and clip records.
inline constexpr char kBadClipRegionCount[] = "bad Clip Region count";
inline constexpr char kViewNameTooLong[] = "view name too long";
inline constexpr char kTextFontNamesTooLong[] = "text font names too long";

// Matrix, size, enumerated, named, callback, condition and user options.
inline constexpr char kBadUserIndexCount[] = "bad User Index count";
inline constexpr char kBadCallbackLength[] = "bad Callback length";
inline constexpr char kBadConditionsLength[] = "bad Conditions length";
inline constexpr char kBadUserOptionsLength[] = "bad User Options length";
inline constexpr char kBadUnicodeOptionsLength[] = "bad Unicode Options length";
inline constexpr char kNamedNameTooLong[] = "pattern or symbol name too long";
inline constexpr char kNamedIndexNotWritable[] = "pattern or symbol index not writable";
inline constexpr char kCallbackTooLong[] = "callback name too long";
inline constexpr char kColorMapTooLong[] = "color map too long";

// Heuristics, rendering options, textures, glyphs and line styles.
inline constexpr char kBadTextureNameLength[] = "bad Texture name length";
inline constexpr char kTextureTransformTooLong[] = "texture transform too long";
inline constexpr char kDefinitionNameTooLong[] = "glyph or line style name too long";
inline constexpr char kDefinitionTooLong[] = "glyph or line style definition too long";
inline constexpr char kBadRenderingOptionsCount[] = "bad Rendering Options count";

// NURBS curves and surfaces.
inline constexpr char kBadNurbsCurveCount[] = "bad NURBS Curve count";
inline constexpr char kBadNurbsSurfaceCount[] = "bad NURBS Surface count";
inline constexpr char kBadNurbsTrimCount[] = "bad NURBS Trim count";
inline constexpr char kUnknownTrimType[] = "Unknown trim type";
inline constexpr char kNurbsArrayMissing[] = "NURBS record without the arrays its options name";
inline constexpr char kTrimsTooDeep[] = "NURBS trims nested too deeply";

// Images and thumbnails.
inline constexpr char kBadImageFormat[] = "bad (perhaps uninitialized) image format";
inline constexpr char kBadImageSize[] = "bad Image size";
inline constexpr char kBadImageDataSize[] = "bad Image data size";
inline constexpr char kImageNameTooLong[] = "image name too long";
inline constexpr char kImageReferenceTooLong[] = "image reference too long";
inline constexpr char kJpegCompressionFailure[] = "-- jpeg compression failure";
inline constexpr char kJpegDecompressionFailure[] = "-- jpeg decompression failure";
inline constexpr char kJpegSizeMismatch[] = "JPEG image size differs from the record's";
inline constexpr char kRleRunExhausted[] = "RLE run data exhausted";
inline constexpr char kRleRunOverflow[] = "RLE run output overflow";
inline constexpr char kRleLiteralExhausted[] = "RLE literal data exhausted";
inline constexpr char kRleLiteralOverflow[] = "RLE literal output overflow";
inline constexpr char kRleNotFilled[] = "RLE did not fill image";
inline constexpr char kUnexpectedImageCombination[] =
    "Unexpected image compression/format combination";
inline constexpr char kInvalidThumbnailFormat[] = "invalid thumbnail format";
inline constexpr char kInvalidThumbnailSize[] = "invalid thumbnail size";

// Levels of detail.
inline constexpr char kLodUnrecognizedCase[] = "unrecognized case in TK_LOD";
inline constexpr char kLodMemory[] = "memory allocation failed in TK_LOD::Read";
inline constexpr char kLodCloneFailed[] = "BBaseOpcodeHandler clone failed during TK_LOD::Read";
inline constexpr char kLodBadStage[] = "unrecognized case of m_stage during TK_LOD::Read";
inline constexpr char kLodBadSubstage[] = "unrecognized case of m_substage during TK_LOD::Read";
inline constexpr char kLodTooDeep[] = "levels of detail nested too deeply";

} // namespace tk_msg
