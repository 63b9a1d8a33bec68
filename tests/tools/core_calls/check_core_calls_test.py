#!/usr/bin/env python3
"""The core-call check on small generated trees: calls through a manager,
type names, comments and strings pass; a bare call fails, named with its
file and line.

Usage: check_core_calls_test.py PATH/TO/check_core_calls.py
"""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = None
sys.dont_write_bytecode = True

CLEAN = {
    'redline/a.cpp': (
        '#include "tolvar.h"\n'
        'TC_Key Open(ITolvarManager *m, TC_Key key)\n'
        '{\n'
        '    m->TC_Open_Segment_By_Key(key);  // TC_Close_Segment() in a comment\n'
        '    /* TC_Flush_Contents(".", "everything") in a block\n'
        '       comment */\n'
        '    m->TC_Set_User_Options("TC_Delete_Segment(x)");\n'
        '    TolvarUtils::Manager()->TC_Close_Segment();\n'
        '    ITolvarManager::TC_Close_Segment();\n'
        '    return manager.TC_KOpen_Segment("a");\n'
        '}\n'),
    'redline/b.h': 'void Keep(TC_Key key, TC_Key *out);\n',
    'graphics/core.cpp': 'void f() { TC_Open_Segment("/"); }\n',
}


def write_tree(top, files):
    for path, text in files.items():
        full = os.path.join(top, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, 'w') as f:
            f.write(text)


def run(top, *folders):
    return subprocess.run([sys.executable, CHECK, '--root', top, *folders], capture_output=True, text=True)


class CoreCalls(unittest.TestCase):
    def test_calls_through_a_manager_pass(self):
        with tempfile.TemporaryDirectory() as top:
            write_tree(top, CLEAN)
            result = run(top)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_a_bare_call_fails_with_its_place(self):
        with tempfile.TemporaryDirectory() as top:
            files = dict(CLEAN)
            files['redline/sub/c.cpp'] = ('void g()\n{\n    TC_Open_Segment("x");\n'
                                          '    if (TC_Show_Existence ("a")) {}\n'
                                          '    ::TC_Close_Segment();\n}\n')
            write_tree(top, files)
            result = run(top)
            self.assertEqual(result.returncode, 1)
            self.assertIn('redline/sub/c.cpp:3: TC_Open_Segment', result.stdout)
            self.assertIn('redline/sub/c.cpp:4: TC_Show_Existence', result.stdout)
            self.assertIn('redline/sub/c.cpp:5: TC_Close_Segment', result.stdout)
            self.assertNotIn('a.cpp', result.stdout)

    def test_only_the_folders_named_are_read(self):
        with tempfile.TemporaryDirectory() as top:
            write_tree(top, CLEAN)
            self.assertEqual(run(top, 'redline').returncode, 0)
            self.assertEqual(run(top, 'graphics').returncode, 1)
            self.assertEqual(run(top, 'missing').returncode, 2)


if __name__ == '__main__':
    CHECK = sys.argv.pop(1)
    unittest.main()
