/*
 * animation_import.h - reading an animation file into the model.
 *
 * An animation file is XML: FRAME elements (an animation each) holding
 * CAMERAFRAME elements with their CameraTransformation steps and
 * COMPONENTFRAME elements with their Translation, Transformation and
 * VisualTransformation steps. Each FRAME is written below its
 * configuration's segment as "animations/<Name>", with numbered
 * subsegments for its frames and steps and the attributes as user options,
 * where the viewer's animation manager finds them.
 *
 * Names and values from the file are quoted where they are written (a
 * quote inside doubled), so that a "/" in a name or a "," in a value stays
 * part of it; the option values keep their quotes, and readers take them
 * off (TolvarUtils::GetUserOption does) to get back the file's text.
 */
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "graphics/manager/EString.h"
#include "platform/base/export.h"
#include "tolvar.h"

namespace platform::xml {
class Element;
}

/* Configuration names of a model mapped to their segments: every
 * "config*" subsegment of the model that sets "config name". */
class REDLINE_EXPORT ConfigNameMap {
public:
    explicit ConfigNameMap(TC_Key model);

    bool Empty() const { return m_configs.empty(); }
    /* The configuration's key, or -1 when the map does not hold name. */
    TC_Key Find(const std::string &name) const;
    TC_Key ModelKey() const { return m_model; }

private:
    std::map<std::string, TC_Key> m_configs;
    TC_Key m_model = -1;
};

class REDLINE_EXPORT AnimationImporter {
public:
    explicit AnimationImporter(const EString &path);
    ~AnimationImporter();

    /* Loads the file and writes its frames below the model's
     * configurations. False, with nothing written, when model is -1 or the
     * file cannot be read as XML; false too when the walk stops part way
     * (what it wrote stays). */
    bool ImportAnimationsXml(TC_Key model);

    /* Writes every FRAME below root. A FRAME naming a configuration the
     * model does not have is skipped and reported on the debug output.
     * False when a step of the walk fails; the segments it opened are
     * closed again. */
    bool WriteAnimationFrames(const platform::xml::Element &root);

private:
    EString m_path;
    /* A word the importer keeps for the viewer and never reads. */
    [[maybe_unused]] int32_t m_reserved = 0;
    std::unique_ptr<ConfigNameMap> m_configurations;
};

/* The text quoted in double quotes, inner double quotes doubled. */
REDLINE_EXPORT std::string QuoteSceneText(const std::string &text);
