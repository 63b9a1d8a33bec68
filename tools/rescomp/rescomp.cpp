/*
 * rescomp.cpp - the resource compiler: reads a resource script and the
 * image files it names, and writes a C++ source that, compiled into a
 * shared library, registers those resources under the library's module
 * name when the library is loaded.
 *
 *     rescomp <script> <output.cpp> <module name>
 *
 * A malformed script, an image file that is missing or does not decode,
 * or an output that cannot be written ends the run with the file, the
 * line and the reason on stderr and exit status 1; the output is then
 * removed, so that a build stops there rather than link a stale table.
 * The output is written to a temporary file first and renamed into place.
 */
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/named_files.h"
#include "platform/image/image.h"
#include "tools/rescomp/resource_script.h"

namespace {

/* Reads a whole file of at most limit bytes. */
bool read_file(const std::string &path, size_t limit, std::string *out, std::string *reason)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *reason = "cannot open " + path;
        return false;
    }
    in.seekg(0, std::ios::end);
    std::streamoff n = in.tellg();
    if (n < 0 || uint64_t(n) > limit) {
        *reason = path + " is larger than " + std::to_string(limit) + " bytes";
        return false;
    }
    in.seekg(0);
    out->resize(size_t(n));
    if (n > 0 && !in.read(out->data(), n)) {
        *reason = "cannot read " + path;
        return false;
    }
    return true;
}

/* A C++ string literal of UTF-8 bytes: printable ASCII as it is, every other
 * byte as a three-digit octal escape (which never runs into the next). */
std::string literal(const std::string &s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\' || c == '?') {
            out += '\\';
            out += char(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        }
    }
    return out + "\"";
}

struct Embedded {
    std::string name;
    std::string bytes;
};

int fail(const std::string &file, int line, const std::string &reason, const std::string &output)
{
    if (line > 0)
        std::fprintf(stderr, "%s:%d: %s\n", file.c_str(), line, reason.c_str());
    else
        std::fprintf(stderr, "%s: %s\n", file.c_str(), reason.c_str());
    if (!output.empty()) {
        std::remove(output.c_str());
        std::remove((output + ".tmp").c_str());
    }
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    // A write past a file-size limit fails as a write, never kills the tool.
    platform::files::ignore_file_size_signal();
    if (argc != 4) {
        std::fprintf(stderr, "usage: rescomp <script> <output.cpp> <module name>\n");
        return 2;
    }
    const std::string script_path = argv[1], output = argv[2], module = argv[3];
    if (module.empty() || module.size() > 128)
        return fail(script_path, 0, "the module name must be 1 to 128 bytes", output);
    std::string text, reason;
    if (!read_file(script_path, rescomp::kMaxScriptBytes, &text, &reason))
        return fail(script_path, 0, reason, output);
    rescomp::ResourceScript script;
    rescomp::ScriptError error;
    if (!rescomp::read_resource_script(text.data(), text.size(), &script, &error))
        return fail(script_path, error.line, error.reason, output);

    const size_t slash = script_path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : script_path.substr(0, slash + 1);
    // Every image is read and decoded now, so that a broken one stops the
    // build at its line.
    std::vector<Embedded> images;
    auto load = [&](const rescomp::ScriptImage &img, const char *kind, std::string *name) -> bool {
        Embedded e;
        e.name = std::string("k_") + kind + "_" + std::to_string(img.id);
        if (!read_file(folder + img.file, platform::image::kMaxFileBytes, &e.bytes, &reason))
            return false;
        platform::image::Image decoded;
        std::string why;
        if (platform::image::decode(reinterpret_cast<const uint8_t *>(e.bytes.data()), e.bytes.size(), decoded,
                                    &why) != platform::Status::Ok) {
            reason = img.file + " is not an image this system reads: " + why;
            return false;
        }
        *name = e.name;
        images.push_back(std::move(e));
        return true;
    };

    std::ostringstream code, body;
    for (const auto &img : script.bitmaps) {
        std::string name;
        if (!load(img, "bitmap", &name))
            return fail(script_path, img.line, reason, output);
        body << "    platform::resource_add_bitmap(m, " << img.id << ", " << name << ", sizeof " << name << ");\n";
    }
    for (const auto &img : script.icons) {
        std::string name;
        if (!load(img, "icon", &name))
            return fail(script_path, img.line, reason, output);
        body << "    platform::resource_add_icon(m, " << img.id << ", " << name << ", sizeof " << name << ");\n";
    }
    for (const auto &img : script.cursors) {
        std::string name;
        if (!load(img, "cursor", &name))
            return fail(script_path, img.line, reason, output);
        body << "    platform::resource_add_cursor(m, " << img.id << ", " << name << ", sizeof " << name << ", "
             << img.hotspot_x << ", " << img.hotspot_y << ");\n";
    }
    if (!script.strings.empty()) {
        body << "    static const platform::StringResource kStrings[] = {\n";
        for (const auto &[id, s] : script.strings)
            body << "        {" << id << ", " << literal(s) << "},\n";
        body << "    };\n    platform::resource_add_strings(m, kStrings, sizeof kStrings / sizeof kStrings[0]);\n";
    }
    for (const auto &[id, d] : script.dialogs) {
        body << "    {\n        platform::DialogTemplate d;\n"
             << "        d.style = 0x" << std::hex << d.style << "u;\n        d.ex_style = 0x" << d.ex_style << std::dec
             << "u;\n        d.x = " << d.x << ";\n        d.y = " << d.y << ";\n        d.width = " << d.width
             << ";\n        d.height = " << d.height << ";\n        d.caption = " << literal(d.caption)
             << ";\n        d.font_face = " << literal(d.font_face) << ";\n        d.font_points = " << d.font_points
             << ";\n";
        for (const platform::DialogItemTemplate &i : d.items) {
            body << "        {\n            platform::DialogItemTemplate i;\n            i.id = " << i.id
                 << ";\n            i.class_name = " << literal(i.class_name) << ";\n            i.text = "
                 << literal(i.text) << ";\n            i.style = 0x" << std::hex << i.style
                 << "u;\n            i.ex_style = 0x" << i.ex_style << std::dec << "u;\n            i.x = " << i.x
                 << ";\n            i.y = " << i.y << ";\n            i.width = " << i.width
                 << ";\n            i.height = " << i.height << ";\n            d.items.push_back(i);\n        }\n";
        }
        body << "        platform::resource_add_dialog(m, " << id << ", d);\n    }\n";
    }
    for (const auto &[id, t] : script.toolbars) {
        body << "    platform::resource_add_toolbar(m, " << id << ", platform::ToolbarTemplate{" << t.image_width
             << ", " << t.image_height << ", {";
        for (size_t k = 0; k < t.items.size(); ++k)
            body << (k ? ", " : "") << t.items[k];
        body << "}});\n";
    }
    for (const auto &[id, table] : script.accelerators) {
        body << "    platform::resource_add_accelerators(m, " << id << ", {";
        for (size_t k = 0; k < table.size(); ++k)
            body << (k ? ", " : "") << "{" << table[k].key << ", " << table[k].modifiers << ", " << table[k].command
                 << "}";
        body << "});\n";
    }

    code << "// Made by rescomp from " << script_path.substr(slash == std::string::npos ? 0 : slash + 1)
         << "; do not edit.\n"
         << "#include \"platform/resource/resource_tables.h\"\n\nnamespace {\n\n";
    for (const Embedded &e : images) {
        code << "const unsigned char " << e.name << "[] = {";
        for (size_t k = 0; k < e.bytes.size(); ++k)
            code << (k % 20 == 0 ? "\n    " : "") << unsigned(static_cast<unsigned char>(e.bytes[k])) << ",";
        code << "\n};\n\n";
    }
    code << "void add_tables(platform::ModuleHandle m)\n{\n" << body.str() << "}\n\n"
         << "platform::ModuleHandle g_module = platform::kNullModule;\n\n"
         << "// The tables are registered when the library is loaded and removed when\n"
         << "// it is unloaded; a module of the same name already registered leaves\n"
         << "// this library without one.\n"
         << "__attribute__((constructor)) void register_tables()\n{\n"
         << "    platform::ModuleHandle m = platform::kNullModule;\n"
         << "    if (platform::resource_register_module(" << literal(module)
         << ", &m) != platform::Status::Ok)\n        return;\n"
         << "    g_module = m;\n    add_tables(m);\n}\n\n"
         << "__attribute__((destructor)) void unregister_tables()\n{\n"
         << "    if (g_module != platform::kNullModule)\n        platform::resource_unregister_module(g_module);\n}\n\n"
         << "} // namespace\n\n"
         << "extern \"C\" __attribute__((visibility(\"default\"))) platform::ModuleHandle resource_library_module()\n"
         << "{\n    return g_module;\n}\n";

    const std::string tmp = output + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << code.str();
        out.close();
        if (!out)
            return fail(output, 0, "cannot write the output", output);
    }
    if (std::rename(tmp.c_str(), output.c_str()) != 0)
        return fail(output, 0, "cannot move the output into place", output);
    return 0;
}
