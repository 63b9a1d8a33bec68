#!/usr/bin/env python3
"""The floor check on small generated trees: a clean tree passes; an
include that runs up, one sideways, one through a relative path, a folder
left out of the order, a circle and an include past a sealed folder's
public folders each fail, naming the file, the include and the two floors
(or the sealed folder and its public folders).

Usage: check_floors_test.py PATH/TO/check_floors.py
"""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = None
sys.dont_write_bytecode = True  # leave no cache beside the check in the source tree

# Floors, lowest first: low < mid < (left, right side by side); tests free.
ORDER = """\
[roots]
.
mid/include
[skip]
build
[free]
tests
[floors]
low          # the ground
mid
left right   # side by side
"""

# A tree that keeps the order: includes go down, beside the includer, to
# the folder's own subfolder, through a root, and from the free folder up.
CLEAN = {
    'low/base.h': '#pragma once\n',
    'low/base.cpp': '#include "base.h"\n#include <vector>\n',
    'low/deep/part.h': '#include "low/base.h"\n',
    'mid/include/public.h': '#include "low/base.h"\n',
    'mid/core.cpp': '#include "public.h"\n#include "low/deep/part.h"\n'
                    '#include "generated/table.h"\n',
    'left/a.cpp': '#include "mid/include/public.h"\n#include "low/base.h"\n',
    'right/b.cpp': '// #include "left/a.h" in a comment is not an include\n'
                   '#include "mid/core.h"\n',
    'mid/core.h': '#pragma once\n',
    'left/a.h': '#pragma once\n',
    'tests/t.cpp': '#include "left/a.h"\n#include "right/b.cpp"\n',
    'build/gen.cpp': '#include "left/a.h"\n',
    'README.txt': '#include "left/a.h"\n',
}


def write_tree(top, files, order=ORDER):
    for path, text in files.items():
        full = os.path.join(top, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, 'w') as f:
            f.write(text)
    with open(os.path.join(top, 'floors.txt'), 'w') as f:
        f.write(order)


def run_check(files, order=ORDER):
    """(exit status, output) of the check over a tree of `files`."""
    with tempfile.TemporaryDirectory() as top:
        write_tree(top, files, order)
        done = subprocess.run(
            [sys.executable, CHECK, '--root', top, '--order', os.path.join(top, 'floors.txt')],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True)
        return done.returncode, done.stdout


def failure_lines(output):
    """The lines that report a failure (not the graph or the summary)."""
    return [line for line in output.splitlines()
            if line and not line.startswith(' ') and not line.startswith('folder graph')
            and 'files read' not in line]


class CleanTree(unittest.TestCase):
    def test_clean_tree_passes(self):
        status, output = run_check(CLEAN)
        self.assertEqual(status, 0, output)
        self.assertEqual(failure_lines(output), [])
        # 10 sources outside build/: the text file and the skipped folder
        # are not read.
        self.assertIn('10 files read; 0 includes run up or sideways', output)

    def test_graph_lists_folders_and_counts(self):
        status, output = run_check(CLEAN)
        self.assertEqual(status, 0, output)
        # left/a.cpp reaches mid once and low once; mid/core.cpp reaches low
        # once through its deep subfolder, which belongs to low.
        self.assertIn('  left (floor 2): low 1, mid 1', output)
        self.assertIn('  mid (floor 1): low 2', output)
        self.assertIn('  tests (free): left 1, right 1', output)


class WrongIncludes(unittest.TestCase):
    CASES = [
        # (file, its text, the include, the includer's floor, the included
        #  floor, the kind)
        ('low/up.cpp', '#include "low/base.h"\n#include "mid/core.h"\n', 'low/up.cpp:2',
         '"mid/core.h"', 'low (floor 0)', 'mid (floor 1)', 'a floor above'),
        ('low/deep/up.cpp', '#include "right/b.h"\n', 'low/deep/up.cpp:1',
         '"right/b.h"', 'low (floor 0)', 'right (floor 2)', 'a floor above'),
        ('mid/up.cpp', '#include "tests/t.h"\n', 'mid/up.cpp:1',
         '"tests/t.h"', 'mid (floor 1)', 'tests (free)', 'a free folder'),
        ('left/side.cpp', '\n\n#include "right/b.h"\n', 'left/side.cpp:3',
         '"right/b.h"', 'left (floor 2)', 'right (floor 2)', 'beside it on the same floor'),
    ]

    def test_each_wrong_include_fails_naming_file_include_and_floors(self):
        for path, text, where, include, source, target, kind in self.CASES:
            with self.subTest(path=path):
                files = dict(CLEAN)
                files.update({'right/b.h': '', 'tests/t.h': '', path: text})
                status, output = run_check(files)
                self.assertEqual(status, 1, output)
                # An upward include into a floor that includes downward
                # closes a circle too, reported after the include.
                lines = failure_lines(output)
                for extra in lines[1:]:
                    self.assertTrue(extra.startswith('include circle between'), output)
                line = lines[0]
                self.assertTrue(line.startswith(where + ': '), line)
                for part in (include, source + ' includes ' + target, kind):
                    self.assertIn(part, line)
                self.assertIn('1 includes run up or sideways', output)

    def test_relative_include_fails(self):
        files = dict(CLEAN)
        files['mid/rel.cpp'] = '#include "../low/base.h"\n'
        status, output = run_check(files)
        self.assertEqual(status, 1, output)
        self.assertEqual(failure_lines(output),
                         ['mid/rel.cpp:1: includes "../low/base.h" through a relative path '
                          '(low/base.h)'])

    def test_free_folder_may_use_relative_paths(self):
        files = dict(CLEAN)
        files['tests/rel.cpp'] = '#include "../right/b.cpp"\n'
        status, output = run_check(files)
        self.assertEqual(status, 0, output)

    def test_folder_missing_from_order_fails(self):
        files = dict(CLEAN)
        files['extra/new.cpp'] = '#include "low/base.h"\n'
        files['extra/new.h'] = ''
        status, output = run_check(files)
        self.assertEqual(status, 1, output)
        self.assertEqual(failure_lines(output),
                         ['extra/: folder missing from the floor order (2 files, first extra/new.cpp)'])


class Circles(unittest.TestCase):
    def test_circle_between_folders_fails(self):
        files = dict(CLEAN)
        files['low/loop.cpp'] = '#include "mid/core.h"\n'
        status, output = run_check(files)
        self.assertEqual(status, 1, output)
        lines = failure_lines(output)
        self.assertEqual(len(lines), 2, output)
        self.assertIn('low/loop.cpp:1: includes "mid/core.h"', lines[0])
        self.assertEqual(lines[1], 'include circle between 2 folders: low, mid; '
                                   'for example low -> mid -> low')

    def test_circle_through_three_floors(self):
        files = dict(CLEAN)
        files['low/loop.cpp'] = '#include "left/a.h"\n'
        status, output = run_check(files)
        self.assertEqual(status, 1, output)
        self.assertIn('include circle between 3 folders: left, low, mid; '
                      'for example left -> low -> left', output)

    def test_circle_through_a_free_folder_is_not_one(self):
        # tests include everything; a floor that includes tests is one wrong
        # include, and no circle.
        files = dict(CLEAN)
        files['tests/t.h'] = '#include "low/base.h"\n'
        files['low/uses_test.cpp'] = '#include "tests/t.h"\n'
        status, output = run_check(files)
        self.assertEqual(status, 1, output)
        self.assertIn('0 include circles', output)
        self.assertEqual(len(failure_lines(output)), 1, output)

    def test_find_circles_on_graphs(self):
        sys.path.insert(0, os.path.dirname(CHECK))
        try:
            import check_floors as module
        finally:
            sys.path.pop(0)
        cases = [
            ({'a': {'b'}, 'b': {'c'}}, []),
            ({'a': {'b'}, 'b': {'a'}}, [['a', 'b']]),
            ({'a': {'b'}, 'b': {'c'}, 'c': {'a', 'd'}, 'd': {'e'}, 'e': {'d'}},
             [['a', 'b', 'c'], ['d', 'e']]),
            ({'x': {'y'}, 'y': {'z'}, 'z': {'y'}}, [['y', 'z']]),
        ]
        for graph, circles in cases:
            with self.subTest(graph=graph):
                self.assertEqual(module.find_circles(graph), circles)


# mid is sealed: the rest of the tree reaches it through mid/include, and
# only left may work inside it.
SEALED = ORDER + """\
[sealed]
mid through mid/include by left
"""


class SealedFolders(unittest.TestCase):
    def test_include_past_the_public_folder_fails(self):
        # right/b.cpp includes mid/core.h, a header below mid that is not
        # public: the one failure, though the include runs down a floor.
        status, output = run_check(CLEAN, SEALED)
        self.assertEqual(status, 1, output)
        self.assertEqual(failure_lines(output),
                         ['right/b.cpp:2: includes "mid/core.h" (mid/core.h), inside mid, which the '
                          'rest of the tree reaches only through mid/include'])
        self.assertIn('0 includes run up or sideways', output)
        self.assertIn('1 includes past a sealed folder\'s public folders', output)

    def test_who_may_reach_inside(self):
        files = dict(CLEAN)
        files['right/b.cpp'] = '#include "mid/include/public.h"\n'   # through the public folder
        files['mid/deep/inner.h'] = '#include "mid/core.h"\n'          # the sealed folder itself
        files['left/inside.cpp'] = '#include "mid/deep/inner.h"\n'     # a folder let in
        files['tests/inside.cpp'] = '#include "mid/core.h"\n'          # a free folder
        status, output = run_check(files, SEALED)
        self.assertEqual(status, 0, output)
        # The same tree without the sealed line: the sealing is what is
        # checked, not an accident of the floors.
        files['right/c.cpp'] = '#include "mid/deep/inner.h"\n'
        self.assertEqual(run_check(files, ORDER)[0], 0)
        status, output = run_check(files, SEALED)
        self.assertEqual(status, 1, output)
        self.assertEqual(len(failure_lines(output)), 1, output)
        self.assertTrue(failure_lines(output)[0].startswith('right/c.cpp:1: includes "mid/deep/inner.h"'),
                        output)


class OrderFile(unittest.TestCase):
    BAD = [
        '[floors]\nlow\nlow\n',            # a folder twice
        'low\n',                           # outside a section
        '[levels]\nlow\n',                 # unknown section
        '[free]\ntests\n',                 # no floors
        '[free]\nlow\n[floors]\nlow\n',    # free and on a floor
        ORDER + '[sealed]\nmid\n',                          # no public folder
        ORDER + '[sealed]\nmid through\n',
        ORDER + '[sealed]\nmid over mid/include\n',
        ORDER + '[sealed]\nmid through low\n',              # public folder outside it
        ORDER + '[sealed]\nmid through mid/include by\n',   # "by" and nobody
    ]

    def test_unreadable_order_answers_2(self):
        for order in self.BAD:
            with self.subTest(order=order):
                status, output = run_check(CLEAN, order)
                self.assertEqual(status, 2, output)
                self.assertTrue(output.startswith('check_floors: '), output)


if __name__ == '__main__':
    if len(sys.argv) < 2:
        sys.exit('usage: check_floors_test.py PATH/TO/check_floors.py')
    CHECK = os.path.abspath(sys.argv.pop(1))
    unittest.main()
