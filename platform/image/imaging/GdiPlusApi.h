/*
 * GdiPlusApi.h - the add-in's table of imaging entry points, loaded by name.
 *
 * The add-in decodes pictures (stamp files, the picture chooser's preview)
 * without linking an imaging library: each task fills a GdiPlusApi on its
 * stack, loads it (the library NevraImaging, libNevraImaging.so in the
 * program's folder, is loaded and its entries looked up; then the library
 * is started), uses the entries, and unloads it (shut down and released),
 * on its error paths too. The entries keep the names the add-in's design
 * gives them; the library exports them under its own names (imaging.h).
 *
 * Load fails, and leaves the table unloaded with the library released, when
 * the library is not there, when any of the 26 entries is missing, or when
 * its start-up answers anything but success.
 */
#pragma once

#include <cstdint>
#include <string>

#include "platform/image/imaging/imaging.h"

struct GdiPlusApi {
    using Shutdown = void (*)(uintptr_t token);
    using Startup = ImagingStatus (*)(uintptr_t *token, const ImagingStartupInput *input, void *output);
    using ImageSize = ImagingStatus (*)(ImagingImage *image, uint32_t *value);
    using ImageResolution = ImagingStatus (*)(ImagingImage *image, float *dpi);
    using SetResolution = ImagingStatus (*)(ImagingImage *bitmap, float dpi_x, float dpi_y);
    using FromFile = ImagingStatus (*)(const char16_t *file, ImagingImage **out);
    using FromDib = ImagingStatus (*)(const void *info, void *bits, ImagingImage **out);
    using FromScan0 = ImagingStatus (*)(int32_t width, int32_t height, int32_t stride, int32_t format, uint8_t *scan0,
                                        ImagingImage **out);
    using Dispose = ImagingStatus (*)(ImagingImage *image);
    using MakeGdiBitmap = ImagingStatus (*)(ImagingImage *bitmap, platform::Handle *out, uint32_t background);
    using FromResource = ImagingStatus (*)(uintptr_t module, const char16_t *name, ImagingImage **out);
    using SaveToFile = ImagingStatus (*)(ImagingImage *image, const char16_t *file, const ImagingGuid *clsid,
                                         const void *parameters);
    using EncodersSize = ImagingStatus (*)(uint32_t *count, uint32_t *size);
    using Encoders = ImagingStatus (*)(uint32_t count, uint32_t size, ImagingCodecInfo *out);
    using LockBits = ImagingStatus (*)(ImagingImage *bitmap, const ImagingRect *rect, uint32_t flags, int32_t format,
                                       ImagingBitmapData *data);
    using UnlockBits = ImagingStatus (*)(ImagingImage *bitmap, ImagingBitmapData *data);
    using SolidFill = ImagingStatus (*)(uint32_t color, ImagingBrush **out);
    using HatchBrush = ImagingStatus (*)(int32_t style, uint32_t fore, uint32_t back, ImagingBrush **out);
    using FillRectangle = ImagingStatus (*)(ImagingGraphics *graphics, ImagingBrush *brush, float x, float y,
                                            float width, float height);
    using DrawImage = ImagingStatus (*)(ImagingGraphics *graphics, ImagingImage *image, float x, float y);
    using ImageGraphics = ImagingStatus (*)(ImagingImage *image, ImagingGraphics **out);
    using CloneArea = ImagingStatus (*)(int32_t x, int32_t y, int32_t width, int32_t height, int32_t format,
                                        ImagingImage *src, ImagingImage **out);
    using DeleteGraphics = ImagingStatus (*)(ImagingGraphics *graphics);

    /* The 26 entries, in table order; null until loaded. */
    Shutdown GdiplusShutdown = nullptr;
    Startup GdiplusStartup = nullptr;
    ImageSize GdipGetImageWidth = nullptr;
    ImageSize GdipGetImageHeight = nullptr;
    ImageResolution GdipGetImageHorizontalResolution = nullptr;
    ImageResolution GdipGetImageVerticalResolution = nullptr;
    SetResolution GdipBitmapSetResolution = nullptr;
    FromFile GdipCreateBitmapFromFile = nullptr;
    FromDib GdipCreateBitmapFromGdiDib = nullptr;
    FromScan0 GdipCreateBitmapFromScan0 = nullptr;
    Dispose GdipDisposeImage = nullptr;
    MakeGdiBitmap GdipCreateHBITMAPFromBitmap = nullptr;
    FromResource GdipCreateBitmapFromResource = nullptr;
    FromFile GdipLoadImageFromFile = nullptr;
    SaveToFile GdipSaveImageToFile = nullptr;
    EncodersSize GdipGetImageEncodersSize = nullptr;
    Encoders GdipGetImageEncoders = nullptr;
    LockBits GdipBitmapLockBits = nullptr;
    UnlockBits GdipBitmapUnlockBits = nullptr;
    SolidFill GdipCreateSolidFill = nullptr;
    HatchBrush GdipCreateHatchBrush = nullptr;
    FillRectangle GdipFillRectangle = nullptr;
    DrawImage GdipDrawImage = nullptr;
    ImageGraphics GdipGetImageGraphicsContext = nullptr;
    CloneArea GdipCloneBitmapAreaI = nullptr;
    DeleteGraphics GdipDeleteGraphics = nullptr;

    /* The library (a dlopen handle), null until loaded. */
    void *module = nullptr;
    /* The start-up input, filled by the user before Load (version 1, no
     * debug callback, background thread and external codecs not
     * suppressed). */
    ImagingStartupInput startupInput;
    /* The start-up token. */
    uintptr_t token = 0;

    /* Loads the library from the program's folder, looks up all 26 entries
     * and starts it. True when all of it succeeded; otherwise false, with
     * the library released and every entry null. */
    bool Load();
    /* Shuts the library down and releases it when it is loaded; nothing
     * otherwise (also after a failed Load, or a second Unload). */
    void Unload();

    /* The number of loads of the library that tables hold now. */
    static int LoadCount();
    /* The file name Load looks for in the program's folder; empty restores
     * "libNevraImaging.so" (tests load stand-ins this way). */
    static void SetLibraryName(const std::string &file);
};
