#!/usr/bin/env python3
"""Checks that only the file module opens, creates, renames, links, cuts or
removes a file by name.

Every file that a person, a document or a setting names goes through
platform/base/named_files.h, which keeps the rules about such files in one
place (a path looked up once, links checked, only regular files, nothing
that waits, the old file kept on failure). A call of the C library or of
the C++ library that reaches a file by name anywhere else goes around those
rules.

The check reads the built objects, not the sources: after a build it lists
the undefined symbols of every object compiled from the program's own
sources (every source of the build's compile_commands.json outside tests/,
tools/, bench/ and fuzz/, other than platform/base/named_files*.cpp, that
a target of the program's folders compiles)
and fails on each reference to a banned routine: the C calls (fopen, open,
openat, creat, rename, link, symlink, unlink, truncate, remove, mkdir,
rmdir, mkfifo, mknod, the mkstemp family, tmpfile ..., their 64-bit and
fortified forms, posix_spawn_file_actions_addopen), the constructors that
take a name and the open members of std::ifstream, std::ofstream,
std::fstream and std::filebuf (all reported as std::filebuf::open, which
is all that an object refers to once the compiler has inlined a stream's
constructor), and the std::filesystem operations that make, copy, rename,
link, cut or remove. A member function or a local that happens to be
called open or remove has another symbol and passes; a call hidden behind
a macro or an inline function of a header is still seen.

Each offence is printed as "SOURCE: SYMBOL in FUNCTION" (the functions of
the object that make the call, read from its relocations and symbol
table), then what to call instead. The allow-list (allowed.txt beside this
script unless --allowed names another) names the exceptions, one a line:
the source path, the symbol as reported, and the reason.

Exit status: 0 when no object calls a banned routine, 1 when one does, 2
when the build cannot be read (no compile_commands.json, an object not
built, an allow-list line without a reason, nm failing).

Usage: check_file_calls.py --build DIR [--root DIR] [--allowed FILE]
                           [--nm NM] [--cxxfilt CXXFILT] [--readelf READELF]
                           [--quiet]
"""
import argparse
import concurrent.futures
import fnmatch
import json
import os
import re
import shlex
import shutil
import subprocess
import sys

MODULE = 'platform/base/named_files*.cpp'
MODULE_HEADER = 'platform/base/named_files.h'
# Top folders whose objects may call anything: they are not shipped.
FREE_FOLDERS = ('tests', 'tools', 'bench', 'fuzz')

READ_OR_WRITE = ('to read, open_to_read, open_stream_to_read or read_whole_file; to write, '
                 'Replacement or write_whole_file (a whole file), open_to_append or create_new_file')
NEW_FILE = 'create_new_file (or a Replacement, whose new file is renamed over its target once complete)'
RENAME = 'rename_file (or a Replacement, which renames the finished file over its target)'
REMOVE = 'remove_file'
FOLDERS = 'make_folders'
CUT = 'a Replacement (a file written in place is cut where its new bytes end)'
COPY = 'read_whole_file and write_whole_file'
NO_DOOR = ('nothing: the program makes no links, pipes or device files by name; '
           'if it must, the file module gets a call for it')

# The C library's calls that reach a file by name: the name the check
# reports, with its 64-bit and fortified forms folded into it, and what to
# call instead.
C_CALLS = {
    'fopen': READ_OR_WRITE, 'freopen': READ_OR_WRITE,
    'open': READ_OR_WRITE, 'openat': READ_OR_WRITE,
    'creat': NEW_FILE,
    'rename': RENAME, 'renameat': RENAME, 'renameat2': RENAME,
    'link': NO_DOOR, 'linkat': NO_DOOR, 'symlink': NO_DOOR, 'symlinkat': NO_DOOR,
    'unlink': REMOVE, 'unlinkat': REMOVE, 'remove': REMOVE, 'rmdir': REMOVE,
    'truncate': CUT,
    'mkdir': FOLDERS, 'mkdirat': FOLDERS,
    'mkfifo': NO_DOOR, 'mkfifoat': NO_DOOR, 'mknod': NO_DOOR, 'mknodat': NO_DOOR,
    'mkstemp': NEW_FILE, 'mkostemp': NEW_FILE, 'mkstemps': NEW_FILE, 'mkostemps': NEW_FILE,
    'mkdtemp': FOLDERS, 'mktemp': NEW_FILE, 'tmpnam': NEW_FILE, 'tmpnam_r': NEW_FILE,
    'tempnam': NEW_FILE, 'tmpfile': NEW_FILE,
    'posix_spawn_file_actions_addopen': READ_OR_WRITE,
}
# Other symbols of the same calls: large-file forms, the checked forms that
# _FORTIFY_SOURCE puts in place of a call, and older glibc wrappers.
C_ALIASES = {
    'fopen64': 'fopen', 'freopen64': 'freopen', 'open64': 'open', 'openat64': 'openat',
    'creat64': 'creat', 'truncate64': 'truncate', 'tmpfile64': 'tmpfile',
    'mkstemp64': 'mkstemp', 'mkostemp64': 'mkostemp', 'mkstemps64': 'mkstemps',
    'mkostemps64': 'mkostemps',
    '__open_2': 'open', '__open64_2': 'open', '__openat_2': 'openat', '__openat64_2': 'openat',
    '__xmknod': 'mknod', '__xmknodat': 'mknodat',
}

STREAM_NAMES = {
    ('basic_ifstream', 'char'): 'std::ifstream', ('basic_ofstream', 'char'): 'std::ofstream',
    ('basic_fstream', 'char'): 'std::fstream', ('basic_filebuf', 'char'): 'std::filebuf',
    ('basic_ifstream', 'wchar_t'): 'std::wifstream', ('basic_ofstream', 'wchar_t'): 'std::wofstream',
    ('basic_fstream', 'wchar_t'): 'std::wfstream', ('basic_filebuf', 'wchar_t'): 'std::wfilebuf',
}
# A member of a file stream or buffer: std::basic_ofstream<char, ...>::open(
# or a constructor, std::basic_ofstream<char, ...>::basic_ofstream(.
STREAM_MEMBER = re.compile(
    r'^std::(?:__1::)?(basic_(?:i|o|)fstream|basic_filebuf)<(\w+)\b.*?>::(\1|open)\((.*)\)')
FILESYSTEM_CALLS = {
    'remove': REMOVE, 'remove_all': REMOVE, 'rename': RENAME,
    'create_directory': FOLDERS, 'create_directories': FOLDERS,
    'create_hard_link': NO_DOOR, 'create_symlink': NO_DOOR, 'create_directory_symlink': NO_DOOR,
    'copy': COPY, 'copy_file': COPY, 'copy_symlink': NO_DOOR, 'resize_file': CUT,
}
FILESYSTEM_CALL = re.compile(
    r'^std::(?:__1::)?(?:experimental::)?filesystem::(?:v1::)?(?:__cxx11::)?(\w+)\(')
# How std::string reads demangled, shortened in the names of functions.
LONG_STRING = 'std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >'
# Mangled names worth demangling: only those that can name a stream or a
# filesystem routine.
MANGLED_CANDIDATE = re.compile(r'fstream|filebuf|filesystem')


class Unreadable(Exception):
    """The build or the allow-list cannot be read; the check cannot answer."""


def banned(raw, demangled):
    """(label, instead, spelling) for a banned symbol, or None. raw is the
    symbol as the object holds it, demangled its C++ reading (None for a C
    name). The label is what the report and the allow-list name: the call's
    plain name whatever form of it the compiler chose; the spelling is that
    form, short."""
    if demangled is None:
        name = C_ALIASES.get(raw, raw)
        if name in C_CALLS:
            return name, C_CALLS[name], raw
        return None
    match = STREAM_MEMBER.match(demangled)
    if match:
        family, char, member, arguments = match.groups()
        # A stream made without a name, or moved from another, opens nothing;
        # one made with a name opens it through its buffer's open. Where the
        # compiler inlines the stream's constructor (g++ from -O1 on) the
        # object refers to the buffer's open alone, so every stream's open
        # has the one label.
        if member != 'open' and (arguments.strip() in ('', 'void') or '&&' in arguments):
            return None
        label = 'std::wfilebuf::open' if char == 'wchar_t' else 'std::filebuf::open'
        spelling = STREAM_NAMES.get((family, char), 'std::%s<%s>' % (family, char))
        spelling += '::open' if member == 'open' else '(name)'
        return label, READ_OR_WRITE, spelling
    match = FILESYSTEM_CALL.match(demangled)
    if match and match.group(1) in FILESYSTEM_CALLS:
        label = 'std::filesystem::' + match.group(1)
        return label, FILESYSTEM_CALLS[match.group(1)], label
    return None


def under(path, folder):
    """path relative to folder when it lies below it, else None."""
    relative = os.path.relpath(path, folder)
    if relative == '..' or relative.startswith('..' + os.sep) or os.path.isabs(relative):
        return None
    return relative.replace(os.sep, '/')


def shipped_objects(build, root):
    """[(source as reported, object path)] for every compiled source of the
    program outside the module, from the build's compile_commands.json."""
    database = os.path.join(build, 'compile_commands.json')
    try:
        with open(database, encoding='utf-8') as f:
            entries = json.load(f)
    except (OSError, ValueError) as error:
        raise Unreadable('cannot read %s: %s' % (database, error))
    found = {}
    for entry in entries:
        directory = entry.get('directory', build)
        source = os.path.normpath(os.path.join(directory, entry['file']))
        # A source generated into the build folder belongs to the folder of
        # the build tree it was generated in (tests/ for a test's).
        generated = under(source, build)
        place = generated if generated is not None else under(source, root)
        if place is None or place.split('/')[0] in FREE_FOLDERS:
            continue
        if generated is None and fnmatch.fnmatch(place, MODULE):
            continue
        name = under(source, root) or source
        output = entry.get('output')
        if output is None:
            words = entry['arguments'] if 'arguments' in entry else shlex.split(entry['command'])
            for i, word in enumerate(words):
                if word == '-o' and i + 1 < len(words):
                    output = words[i + 1]
                elif word.startswith('-o') and len(word) > 2:
                    output = word[2:]
        if output is None:
            raise Unreadable('no object named for %s in %s' % (source, database))
        obj = os.path.normpath(os.path.join(directory, output))
        # Tests and fuzz targets compile some of the program's sources into
        # themselves; their objects are theirs, checked where the program's
        # own targets compile the same sources.
        target_folder = under(obj, build)
        if target_folder is not None and target_folder.split('/')[0] in FREE_FOLDERS:
            continue
        found[obj] = name
    return sorted((name, obj) for obj, name in found.items())


def undefined_symbols(nm, objects):
    """{object: [symbol]} of the undefined symbols of each object, read by
    nm in batches that run side by side."""
    batches = [objects[i:i + 200] for i in range(0, len(objects), 200)]

    def read(batch):
        result = subprocess.run([nm, '--undefined-only', '--portability', '--print-file-name', *batch],
                                capture_output=True, text=True)
        if result.returncode != 0:
            raise Unreadable('%s failed: %s' % (nm, result.stderr.strip()[:400]))
        symbols = {obj: [] for obj in batch}
        for line in result.stdout.splitlines():
            # "OBJECT: SYMBOL U"
            head, _, rest = line.rpartition(': ')
            fields = rest.split()
            if head in symbols and fields:
                symbols[head].append(fields[0])
        return symbols

    merged = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 1)) as pool:
        for part in pool.map(read, batches):
            merged.update(part)
    return merged


def demangle(cxxfilt, names):
    """{mangled: demangled} for the names, by one run of c++filt."""
    names = sorted(names)
    if not names:
        return {}
    result = subprocess.run([cxxfilt], input='\n'.join(names) + '\n', capture_output=True, text=True)
    if result.returncode != 0:
        raise Unreadable('%s failed: %s' % (cxxfilt, result.stderr.strip()[:400]))
    lines = result.stdout.splitlines()
    if len(lines) != len(names):
        raise Unreadable('%s answered %d names for %d' % (cxxfilt, len(lines), len(names)))
    return dict(zip(names, lines))


def calling_functions(readelf, obj, symbols):
    """{symbol: [function]} of the functions of the object that call each
    symbol: the function symbol around each relocation that names it, in
    the section the relocation patches. Answers {} when readelf cannot
    read the object."""
    result = subprocess.run([readelf, '--wide', '--section-headers', '--syms', '--relocs', obj],
                            capture_output=True, text=True)
    if result.returncode != 0:
        return {}
    sections = {}    # file offset of a relocation section -> index of the section it patches
    functions = {}   # section index -> [(start, size, name)]
    calls = []       # (symbol, section index, offset) of each relocation naming a banned symbol
    callers = {}
    patched = None
    header = re.compile(r"^Relocation section '[^']*' at offset 0x([0-9a-f]+)")
    for line in result.stdout.splitlines():
        fields = line.split()
        if line.lstrip().startswith('[') and ']' in line:
            # [Nr] Name Type Address Off Size ES Flg Lk Inf Al
            rest = line.split(']', 1)[1].split()
            if len(rest) >= 8 and rest[1] in ('RELA', 'REL'):
                sections[int(rest[3], 16)] = rest[-2]
            continue
        match = header.match(line)
        if match:
            patched = sections.get(int(match.group(1), 16))
            continue
        if len(fields) >= 8 and fields[0].endswith(':') and fields[3] == 'FUNC':
            # Num: Value Size Type Bind Vis Ndx Name
            functions.setdefault(fields[6], []).append((int(fields[1], 16), int(fields[2], 0), fields[7]))
            continue
        if patched is None or len(fields) < 5 or not re.fullmatch(r'[0-9a-f]{8,}', fields[0]):
            continue
        name = fields[4].split('@')[0]
        if name in symbols:
            calls.append((name, patched, int(fields[0], 16)))
    # readelf prints the symbol table after the relocations.
    for name, patched, offset in calls:
        for start, size, function in functions.get(patched, []):
            if start <= offset < start + size and function not in callers.setdefault(name, []):
                callers[name].append(function)
    return callers


def read_allowed(path):
    """{(source, label): reason} from the allow-list."""
    allowed = {}
    try:
        with open(path, encoding='utf-8') as f:
            lines = f.read().splitlines()
    except OSError as error:
        raise Unreadable('cannot read the allow-list %s: %s' % (path, error))
    for number, line in enumerate(lines, 1):
        text = line.strip()
        if not text or text.startswith('#'):
            continue
        fields = text.split(None, 2)
        if len(fields) < 3:
            raise Unreadable('%s:%d: an exception names a source, a symbol and its reason' % (path, number))
        allowed[(fields[0], fields[1])] = fields[2]
    return allowed


def tool(given, name, beside):
    """The program to run: the one given, else the one of that name beside
    `beside` (the nm of the build's toolchain), else the one on the PATH."""
    if given:
        return given
    if beside:
        candidate = os.path.join(os.path.dirname(beside), name)
        if os.access(candidate, os.X_OK):
            return candidate
    found = shutil.which(name)
    if not found:
        raise Unreadable('no %s found' % name)
    return found


def check(args):
    build = os.path.abspath(args.build)
    root = os.path.abspath(args.root)
    nm = tool(args.nm, 'nm', None)
    cxxfilt = tool(args.cxxfilt, 'c++filt', nm)
    allowed = read_allowed(args.allowed)

    objects = shipped_objects(build, root)
    if not objects:
        raise Unreadable('%s lists no source of the program' % os.path.join(build, 'compile_commands.json'))
    missing = sorted({name for name, obj in objects if not os.path.exists(obj)})
    if missing:
        raise Unreadable('%d objects of the program are not built (build the tree first): %s%s' % (
            len(missing), ', '.join(missing[:5]), ' ...' if len(missing) > 5 else ''))

    symbols = undefined_symbols(nm, [obj for _, obj in objects])
    mangled = {s for names in symbols.values() for s in names
               if s.startswith('_Z') and MANGLED_CANDIDATE.search(s)}
    readable = demangle(cxxfilt, mangled)

    offences = []  # (source, label, raw symbols, instead, object, spellings)
    used = set()
    for name, obj in objects:
        found = {}
        for raw in symbols.get(obj, []):
            verdict = banned(raw, readable.get(raw) if raw.startswith('_Z') else None)
            if verdict:
                label, instead, spelling = verdict
                entry = found.setdefault(label, (instead, [], []))
                entry[1].append(raw)
                entry[2].append(spelling)
        for label, (instead, raws, spellings) in sorted(found.items()):
            if (name, label) in allowed:
                used.add((name, label))
                continue
            offences.append((name, label, raws, instead, obj, spellings))

    if not args.quiet:
        print('file_calls: read %d objects of the program' % len(objects))
        for source, label in sorted(set(allowed) - used):
            print('file_calls: note: the exception %s %s is not used' % (source, label))
    if not offences:
        return 0

    readelf = tool(args.readelf, 'readelf', nm)
    print('file_calls: %d calls of a file by name outside %s; each goes through the calls of '
          'platform::files (%s) instead:' % (len(offences), MODULE, MODULE_HEADER))
    callers = {}
    for obj in sorted({offence[4] for offence in offences}):
        wanted = {raw for offence in offences if offence[4] == obj for raw in offence[2]}
        callers[obj] = calling_functions(readelf, obj, wanted)
    mangled = {f for by_symbol in callers.values() for names in by_symbol.values() for f in names
               if f.startswith('_Z')}
    readable = demangle(cxxfilt, mangled)
    for name, label, raws, instead, obj, spellings in offences:
        functions = sorted({readable.get(f, f).replace(LONG_STRING, 'std::string')
                            for raw in raws for f in callers[obj].get(raw, [])})
        forms = sorted(set(spellings) - {label})
        print('%s: %s%s%s' % (name, label, ' (as %s)' % ', '.join(forms) if forms else '',
                              ' in %s' % '; '.join(functions) if functions else ''))
        print('    instead: %s' % instead)
    return 1


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--build', required=True, help='the CMake build folder (holds compile_commands.json)')
    parser.add_argument('--root', default=os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..'),
                        help='the source tree (default: the tree of this script)')
    parser.add_argument('--allowed', default=os.path.join(os.path.dirname(os.path.abspath(__file__)), 'allowed.txt'))
    parser.add_argument('--nm')
    parser.add_argument('--cxxfilt')
    parser.add_argument('--readelf')
    parser.add_argument('--quiet', action='store_true', help='print only the offences')
    args = parser.parse_args(argv)
    try:
        return check(args)
    except Unreadable as error:
        print('file_calls: %s' % error, file=sys.stderr)
        return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
