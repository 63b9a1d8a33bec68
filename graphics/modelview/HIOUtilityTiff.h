/*
 * HIOUtilityTiff.h - the writer of "tif" and "tiff" files: an RGB image of
 * the core written as an uncompressed little-endian TIFF, one strip a row.
 */
#pragma once

#include "graphics/modelview/HIOManager.h"

class TOLVAR_EXPORT HIOUtilityTiff : public HOutputHandler {
public:
    HIOUtilityTiff();
    HIOUtilityTiff(HIOUtilityTiff const &other) : HOutputHandler() { SetOutputOps(other.GetOutputOps()); }
    HIOUtilityTiff &operator=(HIOUtilityTiff const &other)
    {
        SetOutputOps(other.GetOutputOps());
        return *this;
    }

    /* Registers for "tiff", then "tif". */
    void RegisterOutputHandlerTypes() override;
    /* Writes the "rgb" image of image_key to file: 1 on success, 5 for no
     * file name, 3 for no image, another format, a width of 0, a size
     * above 65535 or a failed create, write or close. */
    HFileOutputResult FileOutputFromImageKey(char const *file, TC_Key image_key,
                                             HOutputHandlerOptions *options) override;
    char const *GetOutputTypesString() override { return "tif;tiff"; }
    int GetOutputStyle() override { return 1; }
};
