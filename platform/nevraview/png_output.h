/*
 * png_output.h - the viewer library's picture writer for the model/view
 * layer: PNG files of what a view shows.
 *
 * An image output (style 1): the view draws its scene into an image of the
 * size asked for, and the writer saves that image through platform/image.
 * It asks for the hardware z-buffer, so that the OpenGL driver draws the
 * picture with its own depth buffer into its off-screen target.
 */
#pragma once

#include "graphics/modelview/HIOManager.h"
#include "platform/base/export.h"

namespace nevraview {

class PLATFORM_EXPORT HIOUtilityPNG : public HOutputHandler {
public:
    HIOUtilityPNG() { SetOutputOps(2); }
    void RegisterOutputHandlerTypes() override;
    /* Saves the image image_key names ("rgb" or "rgba" pixels) as a PNG
     * file: OutputOK, OutputBadFileName for a null name, OutputFail when
     * the key names no such image or the file cannot be written. */
    HFileOutputResult FileOutputFromImageKey(char const *file, TC_Key image_key,
                                             HOutputHandlerOptions *options) override;
    char const *GetOutputTypesString() override { return "png"; }
    int GetOutputStyle() override { return 1; }
    char const *GetOutputDefaultHSRA() override { return "hardware z-buffer"; }
};

} // namespace nevraview
