/*
 * registry_script.cpp - the reader of registry scripts and their
 * application to the store (registry_script.h), and type-library records.
 *
 * The reader is a cursor over the text with a line count for messages; it
 * checks every token against the limits before keeping it and refuses
 * nesting past kMaxScriptDepth, so a hostile script ends in an error, never
 * in unbounded work. Scripts are small (a few dozen keys) and applied
 * once per registration, so each store write goes straight to the file.
 */
#include <cstdio>

#include "platform/com/registry_script.h"
#include "platform/config/config.h"

namespace platform::com {

namespace {

// Compares ASCII letters without regard to case and independently of the locale; other bytes must
// match exactly. Keywords and root names go through it, while replacement names are compared
// exactly.
bool iequal(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

struct RootName {
    const char *short_name;
    const char *section;
};
// A script may write either form of a root, but the parsed result always carries the long one,
// which is the first part of each section path in the store.
constexpr RootName kRoots[] = {
    {"HKCR", "HKEY_CLASSES_ROOT"},
    {"HKCU", "HKEY_CURRENT_USER"},
    {"HKLM", "HKEY_LOCAL_MACHINE"},
    {"HKU", "HKEY_USERS"},
};

// One lexical unit. A quoted Text is kept apart from a bare Word so that keywords count only when
// unquoted: 'val' in quotes is a key name, val without them starts a named value. End is the
// default kind and marks the end of the text.
struct Token {
    enum Kind { End, Word, Text, Open, Close, Equals } kind = End;
    std::string value; /* after replacement */
    int line = 0;
};

// Turns the script text into tokens with one token of look-ahead. Methods return false on an error
// and leave the message in error(); reaching the end of the text is a success with an End token.
// The text and the map are not copied, so both must outlive the reader.
class Reader {
public:
    Reader(std::string_view text, const ReplacementMap &map) : text_(text), map_(map) {}

    bool next(Token &t);
    bool peek(Token &t)
    {
        // The look-ahead token is read once and kept until take hands it out, so repeated peeks do
        // not move the cursor.
        if (!has_peeked_) {
            if (!next(peeked_))
                return false;
            has_peeked_ = true;
        }
        t = peeked_;
        return true;
    }
    bool take(Token &t)
    {
        if (has_peeked_) {
            t = peeked_;
            has_peeked_ = false;
            return true;
        }
        return next(t);
    }
    // Keeps only the first message, since later failures are usually consequences of it. The
    // constant false lets callers report and leave in one statement.
    bool fail(int line, const std::string &why)
    {
        if (error_.empty())
            error_ = "line " + std::to_string(line) + ": " + why;
        return false;
    }
    int line() const { return line_; }
    const std::string &error() const { return error_; }

private:
    bool replace(std::string_view raw, std::string &out);

    std::string_view text_;
    const ReplacementMap &map_;
    size_t pos_ = 0;
    int line_ = 1;
    Token peeked_;
    bool has_peeked_ = false;
    std::string error_;
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Expands %NAME% from the map and turns %% into a single percent sign. With NAME mapped to abc,
// "x%NAME%%%" gives "xabc%". Inserted values are not scanned again, so a percent sign inside a
// value stays as it is and expansion cannot recurse.
bool Reader::replace(std::string_view raw, std::string &out)
{
    out.clear();
    for (size_t i = 0; i < raw.size();) {
        if (raw[i] != '%') {
            out.push_back(raw[i++]);
        } else if (i + 1 < raw.size() && raw[i + 1] == '%') {
            out.push_back('%');
            i += 2;
        } else {
            size_t end = raw.find('%', i + 1);
            if (end == std::string_view::npos)
                return fail(line_, "unterminated replacement name");
            std::string_view name = raw.substr(i + 1, end - i - 1);
            const std::string *value = nullptr;
            for (const auto &pair : map_)
                if (pair.first == name) {
                    value = &pair.second;
                    break;
                }
            if (!value)
                return fail(line_, "unknown replacement name \"" + std::string(name) + "\"");
            out += *value;
            i = end + 1;
        }
        // The limit is checked on the expanded text too, because a short token can grow well past
        // it through its replacements.
        if (out.size() > kMaxScriptToken)
            return fail(line_, "name or text too long");
    }
    return true;
}

// Reads the next token and expands replacements in words and texts. Structure is decided on the
// raw characters before expansion, so a brace, quote or equals sign that comes from a replacement
// value never acts as syntax.
bool Reader::next(Token &t)
{
    // Line breaks are counted only here. That suffices because a word ends at white space and a
    // text refuses a line break.
    while (pos_ < text_.size() && is_space(text_[pos_])) {
        if (text_[pos_] == '\n')
            ++line_;
        ++pos_;
    }
    t = Token();
    t.line = line_;
    if (pos_ >= text_.size())
        return true;
    char c = text_[pos_];
    // A brace that stands alone opens or closes a block; one followed by
    // more characters begins a name ("{GUID}").
    if (c == '{' && (pos_ + 1 >= text_.size() || is_space(text_[pos_ + 1]))) {
        ++pos_;
        t.kind = Token::Open;
        return true;
    }
    // A closing brace counts only where a token starts. Inside a word it is an ordinary character,
    // so "{GUID}" stays whole and a block's closing brace must be set off from a preceding word by
    // white space.
    if (c == '}') {
        ++pos_;
        t.kind = Token::Close;
        return true;
    }
    if (c == '=') {
        ++pos_;
        t.kind = Token::Equals;
        return true;
    }
    std::string raw;
    if (c == '\'') {
        ++pos_;
        for (;;) {
            if (pos_ >= text_.size())
                return fail(t.line, "unterminated text");
            char d = text_[pos_++];
            if (d == '\'') {
                // A doubled quote stands for one quote: 'it''s' yields it's. A single quote ends
                // the text.
                if (pos_ < text_.size() && text_[pos_] == '\'') {
                    raw.push_back('\'');
                    ++pos_;
                    continue;
                }
                break;
            }
            if (d == '\n')
                return fail(t.line, "line break inside a text");
            raw.push_back(d);
            if (raw.size() > kMaxScriptToken)
                return fail(t.line, "name or text too long");
        }
        t.kind = Token::Text;
    } else {
        // The first character is known to be neither space, '=' nor a quote, so at least one
        // character is taken and the cursor always advances.
        while (pos_ < text_.size() && !is_space(text_[pos_]) && text_[pos_] != '=' && text_[pos_] != '\'') {
            raw.push_back(text_[pos_++]);
            if (raw.size() > kMaxScriptToken)
                return fail(t.line, "name too long");
        }
        t.kind = Token::Word;
    }
    return replace(raw, t.value);
}

// Refuses control characters. The cast matters where char is signed: without it bytes from 0x80 up
// would be negative, compare below 0x20 and be refused, which would shut out UTF-8 text.
bool valid_text(std::string_view s)
{
    for (char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    return true;
}

// A backslash is refused because section paths are joined with it; a name holding one would
// silently address a deeper key. Refusing the empty name also keeps it free for read_keys, which
// marks its value holders with it.
bool valid_name(std::string_view s) { return !s.empty() && valid_text(s) && s.find('\\') == std::string_view::npos; }

/* Reads "s|d 'data'" after an '='. */
bool read_typed_value(Reader &r, std::string &data)
{
    Token type, value;
    if (!r.take(type))
        return false;
    if (type.kind != Token::Word || (!iequal(type.value, "s") && !iequal(type.value, "d")))
        return r.fail(type.line, "expected the value type s or d");
    if (!r.take(value))
        return false;
    if (value.kind != Token::Text)
        return r.fail(value.line, "expected a quoted value");
    if (!valid_text(value.value))
        return r.fail(value.line, "control character in a value");
    if (iequal(type.value, "s")) {
        data = value.value;
        return true;
    }
    // A number: decimal or 0x hexadecimal, 32 bits.
    const std::string &v = value.value;
    uint64_t n = 0;
    size_t i = 0;
    int base = 10;
    // The prefix counts only when something follows it. A bare "0x" is read as decimal and fails
    // at the x.
    if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
        base = 16;
        i = 2;
    }
    if (i >= v.size())
        return r.fail(value.line, "expected a number");
    for (; i < v.size(); ++i) {
        char c = v[i];
        int d = c >= '0' && c <= '9'                 ? c - '0'
                : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
        if (d < 0)
            return r.fail(value.line, "expected a number");
        // The range check after each digit keeps n within 32 bits before the next step, so the
        // 64-bit product cannot overflow. "0x1F" goes 1, then 1 * 16 + 15 = 31.
        n = n * uint64_t(base) + uint64_t(d);
        if (n > 0xFFFFFFFFu)
            return r.fail(value.line, "number out of range");
    }
    // Numbers are stored as decimal text whichever base the script used, so "0x1F" becomes "31".
    data = std::to_string(n);
    return true;
}

bool read_keys(Reader &r, std::vector<ScriptKey> &keys, int depth, bool allow_values);

/* Reads one key whose first token (flag or name) is `first`. */
bool read_key(Reader &r, Token first, ScriptKey &key, int depth)
{
    Token name = first;
    // Only an unquoted word is taken as a flag; a key that really bears such a name has to be
    // quoted.
    if (first.kind == Token::Word && (iequal(first.value, "ForceRemove") || iequal(first.value, "NoRemove"))) {
        key.flag = iequal(first.value, "ForceRemove") ? ScriptKey::Flag::ForceRemove : ScriptKey::Flag::NoRemove;
        if (!r.take(name))
            return false;
    }
    if (name.kind != Token::Word && name.kind != Token::Text)
        return r.fail(name.line, "expected a key name");
    if (!valid_name(name.value))
        return r.fail(name.line, "a key name must not be empty or hold \"\\\" or a control character");
    key.name = name.value;
    Token t;
    if (!r.peek(t))
        return false;
    if (t.kind == Token::Equals) {
        // This take cannot fail, since it only hands out the token just peeked.
        r.take(t);
        std::string data;
        if (!read_typed_value(r, data))
            return false;
        // The empty value name marks the key's default value, which register_key writes under "@".
        key.values.push_back({std::string(), data});
        if (!r.peek(t))
            return false;
    }
    if (t.kind == Token::Open) {
        r.take(t);
        // Checked before recursing, so the limit bounds the call stack of the parser and of the
        // functions that later walk the parsed keys. The keys directly under a root are at depth
        // 1.
        if (depth + 1 > kMaxScriptDepth)
            return r.fail(t.line, "keys nested too deeply");
        if (!read_keys(r, key.subkeys, depth + 1, true))
            return false;
        // read_keys stops at the closing brace; named values it met were
        // collected in a pseudo key of the same list.
        for (auto it = key.subkeys.begin(); it != key.subkeys.end();) {
            // An empty name can only be a value holder, since valid_name refuses it for real keys.
            // The values are appended in script order, after the default value if there is one.
            if (it->name.empty()) {
                key.values.insert(key.values.end(), it->values.begin(), it->values.end());
                it = key.subkeys.erase(it);
            } else {
                ++it;
            }
        }
    }
    return true;
}

/* Reads keys (and, inside a key, "val" values, returned as a key without a
 * name) up to the closing brace, which it takes. */
bool read_keys(Reader &r, std::vector<ScriptKey> &keys, int depth, bool allow_values)
{
    for (;;) {
        Token t;
        if (!r.take(t))
            return false;
        if (t.kind == Token::Close)
            return true;
        if (t.kind == Token::End)
            return r.fail(t.line, "block not closed");
        if (t.kind == Token::Open || t.kind == Token::Equals)
            return r.fail(t.line, "expected a key name");
        // Under a root allow_values is false, so there the word val is an ordinary key name.
        if (allow_values && t.kind == Token::Word && iequal(t.value, "val")) {
            Token name, eq;
            if (!r.take(name))
                return false;
            if ((name.kind != Token::Word && name.kind != Token::Text) || !valid_name(name.value))
                return r.fail(name.line, "expected a value name");
            if (!r.take(eq))
                return false;
            if (eq.kind != Token::Equals)
                return r.fail(eq.line, "expected '=' after the value name");
            ScriptValue v{name.value, {}};
            if (!read_typed_value(r, v.data))
                return false;
            ScriptKey holder;
            holder.values.push_back(v);
            keys.push_back(std::move(holder));
            continue;
        }
        ScriptKey key;
        if (!read_key(r, t, key, depth))
            return false;
        keys.push_back(std::move(key));
        // The limit applies to each list separately, not to the script as a whole.
        if (keys.size() > 4096)
            return r.fail(t.line, "too many keys");
    }
}

bool write(std::string_view section, std::string_view key, std::string_view value)
{
    return config::set_profile_string(section, key, value) == Status::Ok;
}

// A key without values of its own still counts as present when it has subkeys.
bool key_exists(const std::string &section)
{
    return config::store_section_exists(section) || !config::store_subkeys(section).empty();
}

// Writes a key before its subkeys and stops at the first failure; what was written until then
// stays in the store. ForceRemove clears the old tree first, so nothing from an earlier
// registration survives under the key.
HRESULT register_key(const std::string &parent, const ScriptKey &key)
{
    std::string section = parent + "\\" + key.name;
    if (key.flag == ScriptKey::Flag::ForceRemove && config::delete_store_tree(section) != Status::Ok)
        return REGDB_E_WRITEREGDB;
    bool has_default = false;
    for (const ScriptValue &v : key.values) {
        // Tracks whether the script sets the default value, because the empty placeholder further
        // down must not overwrite it. A key that already exists without a scripted default is
        // likewise left as it is.
        has_default = has_default || v.name.empty();
        if (!write(section, v.name.empty() ? "@" : v.name, v.data))
            return REGDB_E_WRITEREGDB;
    }
    // The store keeps a key only while it holds a value.
    if (!has_default && !config::store_section_exists(section) && !write(section, "@", ""))
        return REGDB_E_WRITEREGDB;
    for (const ScriptKey &sub : key.subkeys) {
        HRESULT hr = register_key(section, sub);
        if (failed(hr))
            return hr;
    }
    return S_OK;
}

// Removes what the script names, working from the subkeys upwards. ForceRemove drops the whole
// tree at once, including subkeys the script does not list. An absent key counts as success, so
// unregistering twice does no harm.
HRESULT unregister_key(const std::string &parent, const ScriptKey &key)
{
    std::string section = parent + "\\" + key.name;
    if (key.flag == ScriptKey::Flag::ForceRemove)
        return config::delete_store_tree(section) == Status::Ok ? S_OK : REGDB_E_WRITEREGDB;
    if (!key_exists(section))
        return S_OK;
    for (const ScriptKey &sub : key.subkeys) {
        HRESULT hr = unregister_key(section, sub);
        if (failed(hr))
            return hr;
    }
    // Evaluated after the subkeys are gone: any subkey still there is one the script did not
    // remove, and deleting this tree would take it along. The key then stays, as does one marked
    // NoRemove.
    if (key.flag == ScriptKey::Flag::NoRemove || !config::store_subkeys(section).empty())
        return S_OK;
    return config::delete_store_tree(section) == Status::Ok ? S_OK : REGDB_E_WRITEREGDB;
}

std::string type_library_section(const Guid &id) { return "HKEY_CLASSES_ROOT\\TypeLib\\" + guid_text(id, true); }

} // namespace

// Parses the whole script into out without touching the store. On a syntax or limit error out is
// left empty, so a half-read script cannot be applied; message is optional and is written only on
// such an error.
HRESULT parse_registry_script(std::string_view text, const ReplacementMap &map, RegistryScript *out,
                              std::string *message)
{
    if (!out)
        return E_POINTER;
    out->roots.clear();
    auto bad = [&](const std::string &why) {
        if (message)
            *message = why;
        out->roots.clear();
        return E_INVALIDARG;
    };
    if (text.size() > kMaxScriptBytes)
        return bad("the script is larger than 256 KB");
    // An embedded NUL is refused up front, before any token is read.
    if (text.find('\0') != std::string_view::npos)
        return bad("NUL character in the script");
    Reader r(text, map);
    for (;;) {
        Token t;
        if (!r.take(t))
            return bad(r.error());
        // The end of the text is valid only between root blocks; inside a block read_keys reports
        // it as an error. A script with no roots at all parses successfully.
        if (t.kind == Token::End)
            break;
        const RootName *root = nullptr;
        if (t.kind == Token::Word)
            for (const RootName &n : kRoots)
                if (iequal(t.value, n.short_name) || iequal(t.value, n.section))
                    root = &n;
        if (!root) {
            r.fail(t.line, "expected a root key such as HKCR");
            return bad(r.error());
        }
        Token open;
        if (!r.take(open))
            return bad(r.error());
        if (open.kind != Token::Open) {
            r.fail(open.line, "expected '{' after the root key");
            return bad(r.error());
        }
        RegistryScript::Root block;
        block.section = root->section;
        if (!read_keys(r, block.keys, 1, false))
            return bad(r.error());
        out->roots.push_back(std::move(block));
    }
    return S_OK;
}

// Applies the roots and keys in script order and stops at the first failure, without undoing
// earlier keys.
HRESULT register_script(const RegistryScript &script)
{
    for (const RegistryScript::Root &root : script.roots)
        for (const ScriptKey &key : root.keys) {
            HRESULT hr = register_key(root.section, key);
            if (failed(hr))
                return hr;
        }
    return S_OK;
}

HRESULT unregister_script(const RegistryScript &script)
{
    HRESULT result = S_OK;
    // Unregistration goes on past a failure, so that as much as possible
    // is removed; the first failure is answered.
    for (const RegistryScript::Root &root : script.roots)
        for (const ScriptKey &key : root.keys) {
            // Within one top-level key unregister_key stops at its first failure; the other
            // top-level keys are still tried.
            HRESULT hr = unregister_key(root.section, key);
            if (failed(hr) && succeeded(result))
                result = hr;
        }
    return result;
}

// The script is parsed completely before the first write, so a syntax error leaves the store
// unchanged. Only parsing fills message; a store failure shows in the result alone.
HRESULT update_registry_from_script(std::string_view text, const ReplacementMap &map, bool do_register,
                                    std::string *message)
{
    RegistryScript script;
    HRESULT hr = parse_registry_script(text, map, &script, message);
    if (failed(hr))
        return hr;
    return do_register ? register_script(script) : unregister_script(script);
}

HRESULT register_type_library(const TypeLibraryRecord &record)
{
    // The version becomes a key name and must pass the stricter test, while name and path are
    // plain values and may be empty.
    if (!valid_name(record.version) || !valid_text(record.name) || !valid_text(record.path))
        return E_INVALIDARG;
    std::string section = type_library_section(record.id) + "\\" + record.version;
    if (!write(section, "@", record.name) || !write(section, "path", record.path))
        return TYPE_E_REGISTRYACCESS;
    return S_OK;
}

// Removes one version, then the library's own key once no other version remains below it.
HRESULT unregister_type_library(const Guid &id, std::string_view version)
{
    if (!valid_name(version))
        return E_INVALIDARG;
    std::string library = type_library_section(id);
    if (config::delete_store_tree(library + "\\" + std::string(version)) != Status::Ok)
        return TYPE_E_REGISTRYACCESS;
    // Deleting the last version may already have left nothing of the library key.
    if (!key_exists(library))
        return S_OK;
    if (config::store_subkeys(library).empty() && config::delete_store_tree(library) != Status::Ok)
        return TYPE_E_REGISTRYACCESS;
    return S_OK;
}

// Succeeds only when both the name and the path are stored. A null out turns the call into a pure
// existence test, and on failure out is left untouched.
bool find_type_library(const Guid &id, std::string_view version, TypeLibraryRecord *out)
{
    std::string section = type_library_section(id) + "\\" + std::string(version);
    TypeLibraryRecord r;
    if (!config::find_store_value(section, "@", &r.name) || !config::find_store_value(section, "path", &r.path))
        return false;
    r.id = id;
    r.version = std::string(version);
    if (out)
        *out = r;
    return true;
}

} // namespace platform::com
