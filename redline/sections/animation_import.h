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
 *
 * Nested frames write the steps below them once for each frame they lie
 * in, so what a file writes is bounded by its size: an import that would
 * write more segments and options than Allowance gives for the file is
 * refused before anything is written. The elements are found in one walk
 * over the file and their attributes read once, so the work of an import
 * grows with the file and what it writes, however deep its frames nest.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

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
     * configurations. False, with nothing written, when model is -1, the
     * file cannot be read as XML or it would write more than its size
     * allows (Failure says why); false too when the walk stops part way
     * (what it wrote stays). */
    bool ImportAnimationsXml(TC_Key model);

    /* Writes every FRAME below root. A FRAME naming a configuration the
     * model does not have is skipped; the skipped frames are reported in
     * one line of debug output naming the file, their count and the first
     * one's names.
     * False when a step of the walk fails; the segments it opened are
     * closed again. False with nothing written when the frames would
     * write more than the allowance of the file last loaded (of an empty
     * file when none was). */
    bool WriteAnimationFrames(const platform::xml::Element &root);

    /* Why the last import wrote nothing, for the user: the file could not
     * be read, or it would write too much; empty otherwise. */
    const std::string &Failure() const { return m_failure; }

    /* Of the file the last import read: how many elements it holds, and
     * how many times the import stepped over one of them (the work of
     * its walk, which grows with the file however deep its frames nest).
     * Both 0 when it could not be read. */
    size_t ElementCount() const { return m_elements; }
    uint64_t ElementVisits() const { return m_visits; }

    /* The bytes of segments and options an import of a file of file_bytes
     * may write: 1 MiB and 32 for each byte of the file, each segment
     * counting 64 bytes besides its name. */
    static uint64_t Allowance(uint64_t file_bytes);

private:
    EString m_path;
    /* A word the importer keeps for the viewer and never reads. */
    [[maybe_unused]] int32_t m_reserved = 0;
    std::unique_ptr<ConfigNameMap> m_configurations;
    uint64_t m_allowance = Allowance(0);
    std::string m_failure;
    size_t m_elements = 0;
    uint64_t m_visits = 0;
};

/* The text quoted in double quotes, inner double quotes doubled. */
REDLINE_EXPORT std::string QuoteSceneText(const std::string &text);

