#!/usr/bin/env python3
"""The file-call check on small trees compiled here: the file module, the
tests, members and locals called open or remove, and an allowed call pass;
a raw call of a file by name elsewhere fails, named with its source file,
its symbol, the function that makes the call and what to call instead.

Usage: check_file_calls_test.py PATH/TO/check_file_calls.py COMPILER [NM]
"""
import concurrent.futures
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

CHECK = None
COMPILER = None
NM = None
sys.dont_write_bytecode = True

# Sources of the fixture tree, with the flags each is compiled with beyond
# the common ones. Clean ones first: nothing here may be reported.
CLEAN = {
    'platform/base/named_files.cpp': ('', (
        '#include <cstdio>\n'
        '#include <fcntl.h>\n'
        '#include <unistd.h>\n'
        'FILE *module_open(const char *path) { return fopen(path, "rb"); }\n'
        'int module_rename(const char *a, const char *b) { return rename(a, b) + unlink(a); }\n'
        'int module_make(const char *path) { return open(path, O_WRONLY | O_CREAT | O_EXCL, 0666); }\n')),
    'platform/base/named_files_walk.cpp': ('', (
        '#include <fcntl.h>\n'
        'int walk(int folder, const char *leaf) { return openat(folder, leaf, O_RDONLY | O_NOFOLLOW); }\n')),
    'tests/platform/writer_test.cpp': ('', (
        '#include <cstdio>\n'
        '#include <fstream>\n'
        'void fixture(const char *path) { FILE *f = fopen(path, "wb"); if (f) fclose(f); remove(path);\n'
        '    std::ofstream out(path); }\n')),
    # Members, locals and lambdas that share a banned name are other symbols.
    'graphics/core/members.cpp': ('', (
        '#include <algorithm>\n'
        '#include <string>\n'
        '#include <vector>\n'
        'struct OpenSegment { OpenSegment(int, int); ~OpenSegment(); };\n'
        'struct Objects { void remove(int h); int link(int a, int b); void unlink(int h); };\n'
        'struct Store { bool open(const std::string &name); bool rename(const char *a, const char *b);\n'
        '               static int mkdir(int); };\n'
        'int use(Objects &objects, Store &store, std::vector<int> &v, int m, int key)\n'
        '{\n'
        '    OpenSegment open(m, key);\n'
        '    objects.remove(key);\n'
        '    objects.unlink(key);\n'
        '    auto truncate = [](int x) { return x / 2; };\n'
        '    store.open("x");\n'
        '    store.rename("a", "b");\n'
        '    v.erase(std::remove(v.begin(), v.end(), 3), v.end());\n'
        '    return objects.link(1, 2) + truncate(3) + Store::mkdir(4);\n'
        '}\n')),
    # Reads the process's own command line: an exception of the allow-list.
    'platform/sysinfo/self.cpp': ('', (
        '#include <fstream>\n'
        '#include <string>\n'
        'std::string command_line()\n'
        '{\n'
        '    std::ifstream in("/proc/self/cmdline");\n'
        '    std::string s;\n'
        '    std::getline(in, s);\n'
        '    return s;\n'
        '}\n')),
}
ALLOWED = ('# Exceptions: source, symbol, reason.\n'
           '\n'
           'platform/sysinfo/self.cpp std::filebuf::open reads the kernel\'s record of this process\n')

# Each raw call outside the module: source, flags, text, and what the report
# says of it: "SOURCE: LABEL ... in FUNCTION(...)".
OFFENCES = [
    ('platform/image/writer.cpp', '', (
        '#include <cstdio>\n'
        'bool save(const char *path, const void *data, size_t size)\n'
        '{\n'
        '    FILE *f = fopen(path, "wb");\n'
        '    if (!f) return false;\n'
        '    bool ok = fwrite(data, 1, size, f) == size;\n'
        '    return fclose(f) == 0 && ok;\n'
        '}\n'),
     [('fopen', 'save(')]),
    ('graphics/stream/moves.cpp', '', (
        '#include <cstdio>\n'
        '#include <sys/stat.h>\n'
        '#include <unistd.h>\n'
        'int move(const char *a, const char *b)\n'
        '{\n'
        '    if (::mkdir(b, 0777) != 0) return -1;\n'
        '    if (std::rename(a, b) != 0) return -1;\n'
        '    return unlink(a);\n'
        '}\n'),
     [('mkdir', 'move('), ('rename', 'move('), ('unlink', 'move(')]),
    ('redline/addin/streams.cpp', '', (
        '#include <fstream>\n'
        '#include <string>\n'
        'void note(const std::string &path)\n'
        '{\n'
        '    std::ofstream out(path);\n'
        '    out << "x";\n'
        '}\n'),
     [('std::filebuf::open', 'note(')]),
    ('mdreader/folders.cpp', '', (
        '#include <filesystem>\n'
        'void tidy(const std::filesystem::path &p)\n'
        '{\n'
        '    std::filesystem::create_directories(p);\n'
        '    std::filesystem::remove(p / "old");\n'
        '}\n'),
     [('std::filesystem::create_directories', 'tidy('), ('std::filesystem::remove', 'tidy(')]),
    # With _FORTIFY_SOURCE an open whose flags are not known when compiling
    # becomes a call of the checked form.
    ('viewer/fortified.cpp', '-O2 -D_FORTIFY_SOURCE=2', (
        '#include <fcntl.h>\n'
        '#include <cstdio>\n'
        'int reopen(const char *path, int flags)\n'
        '{\n'
        '    return open(path, flags);\n'
        '}\n'
        'FILE *scratch() { return tmpfile(); }\n'),
     [('open', 'reopen('), ('tmpfile', 'scratch(')]),
    # A call in an inline function of a header is reported in that function.
    ('platform/config/user.cpp', '', (
        '#include "platform/config/helper.h"\n'
        'int drop(const char *path) { return drop_file(path); }\n'),
     [('remove', 'drop_file(')]),
]
HEADERS = {
    'platform/config/helper.h': ('#include <cstdio>\n'
                                 'inline int drop_file(const char *path) {\n'
                                 '    return remove(path);\n'
                                 '}\n'),
}


def compile_tree(top, sources):
    """Compiles each (path, flags, text) under top/src into top/build as a
    CMake build does, and answers its compile_commands.json entries."""
    def compile_one(item):
        path, flags, text = item
        source = os.path.join(top, 'src', path)
        os.makedirs(os.path.dirname(source), exist_ok=True)
        with open(source, 'w') as f:
            f.write(text)
        obj = os.path.join('CMakeFiles', 'fixture.dir', path + '.o')
        os.makedirs(os.path.join(top, 'build', os.path.dirname(obj)), exist_ok=True)
        command = [COMPILER, '-std=c++20', '-g', '-I' + os.path.join(top, 'src'), *flags.split(),
                   '-o', obj, '-c', source]
        result = subprocess.run(command, cwd=os.path.join(top, 'build'), capture_output=True, text=True)
        if result.returncode != 0:
            raise RuntimeError('cannot compile %s: %s' % (path, result.stderr))
        return {'directory': os.path.join(top, 'build'), 'command': ' '.join(command), 'file': source}

    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 1) as pool:
        return list(pool.map(compile_one, sources))


class FileCalls(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.top = tempfile.mkdtemp(prefix='file_calls_test.')
        for path, text in HEADERS.items():
            os.makedirs(os.path.join(cls.top, 'src', os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(cls.top, 'src', path), 'w') as f:
                f.write(text)
        cls.clean = compile_tree(cls.top, [(path, flags, text) for path, (flags, text) in CLEAN.items()])
        cls.offences = compile_tree(cls.top, [(path, flags, text) for path, flags, text, _ in OFFENCES])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.top)

    def run_check(self, entries, allowed=ALLOWED):
        build = os.path.join(self.top, 'build')
        with open(os.path.join(build, 'compile_commands.json'), 'w') as f:
            json.dump(entries, f)
        allowed_path = os.path.join(self.top, 'allowed.txt')
        with open(allowed_path, 'w') as f:
            f.write(allowed)
        command = [sys.executable, CHECK, '--build', build, '--root', os.path.join(self.top, 'src'),
                   '--allowed', allowed_path]
        if NM:
            command += ['--nm', NM]
        return subprocess.run(command, capture_output=True, text=True)

    def test_the_module_tests_members_and_exceptions_pass(self):
        result = self.run_check(self.clean)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(result.stderr, '')

    def test_each_raw_call_fails_with_its_source_symbol_and_line(self):
        result = self.run_check(self.clean + self.offences)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        lines = result.stdout.splitlines()
        for path, _, _, expected in OFFENCES:
            for label, function in expected:
                with self.subTest(path=path, label=label):
                    reported = [line for line in lines if line.startswith('%s: %s ' % (path, label))]
                    self.assertEqual(len(reported), 1, result.stdout)
                    self.assertIn(' in ' + function, reported[0])
                    following = lines[lines.index(reported[0]) + 1]
                    self.assertTrue(following.startswith('    instead: '), following)
        self.assertIn('platform/base/named_files.h', result.stdout)
        for path in CLEAN:
            self.assertNotIn(path, result.stdout)

    def test_a_fortified_open_is_reported_as_open(self):
        obj = os.path.join(self.top, 'build', 'CMakeFiles', 'fixture.dir', 'viewer/fortified.cpp.o')
        symbols = subprocess.run([NM or 'nm', '--undefined-only', obj], capture_output=True, text=True).stdout
        if '__open_2' not in symbols.split():
            self.skipTest('this compiler puts no checked open in place of open()')
        result = self.run_check(self.clean + self.offences)
        self.assertIn('viewer/fortified.cpp: open (as __open_2)', result.stdout)

    def test_an_exception_covers_its_symbol_only(self):
        allowed = ALLOWED + 'platform/image/writer.cpp fopen reads nothing a person names\n'
        result = self.run_check(self.clean + self.offences[:1], allowed)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        allowed = ALLOWED + 'platform/image/writer.cpp open names another call\n'
        result = self.run_check(self.clean + self.offences[:1], allowed)
        self.assertEqual(result.returncode, 1)
        self.assertIn('platform/image/writer.cpp: fopen', result.stdout)
        self.assertIn('exception platform/image/writer.cpp open is not used', result.stdout)

    def test_without_its_exception_the_allowed_call_fails(self):
        result = self.run_check(self.clean, allowed='')
        self.assertEqual(result.returncode, 1)
        self.assertIn('platform/sysinfo/self.cpp: std::filebuf::open', result.stdout)

    def test_a_test_targets_copy_of_a_program_source_is_not_read(self):
        # Tests and fuzz targets compile some program sources into
        # themselves, built or not: their objects are not the program's.
        writer = next(entry for entry in self.offences if entry['file'].endswith('platform/image/writer.cpp'))
        obj = os.path.join('CMakeFiles', 'fixture.dir', 'platform/image/writer.cpp.o')
        copies = [dict(writer, command=writer['command'].replace(obj, os.path.join(folder, obj)))
                  for folder in ('tests/image', 'fuzz/image')]
        os.makedirs(os.path.join(self.top, 'build', 'tests/image', os.path.dirname(obj)), exist_ok=True)
        shutil.copy(os.path.join(self.top, 'build', obj), os.path.join(self.top, 'build', 'tests/image', obj))
        result = self.run_check(self.clean + copies)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        result = self.run_check(self.clean + copies + [writer])
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertIn('platform/image/writer.cpp: fopen', result.stdout)

    def test_what_cannot_be_read_is_an_error(self):
        cases = [
            ('an exception without its reason', self.clean, ALLOWED + 'platform/image/writer.cpp fopen\n'),
            ('an object not built', self.clean + [dict(self.clean[0], file=os.path.join(
                self.top, 'src', 'platform/never_built.cpp'), command=COMPILER + ' -o never_built.o -c x')], ALLOWED),
            ('no source of the program', [], ALLOWED),
        ]
        for what, entries, allowed in cases:
            with self.subTest(what):
                result = self.run_check(entries, allowed)
                self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
                self.assertTrue(result.stderr.startswith('file_calls: '), result.stderr)


if __name__ == '__main__':
    CHECK = sys.argv.pop(1)
    COMPILER = sys.argv.pop(1)
    if len(sys.argv) > 1 and not sys.argv[1].startswith('-'):
        NM = sys.argv.pop(1)
    unittest.main()
