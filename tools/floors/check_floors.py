#!/usr/bin/env python3
"""Checks that no include runs back up a floor.

Reads the floor order (tools/floors/floors.txt, or the file given with
--order), reads the quoted #includes of every source and header below the
source tree's top, maps each file and each included header to the listed
folder that holds it, and fails when

  - an include goes to a floor above the includer's own, or sideways to
    another folder of the same floor (folders side by side may not include
    one another);
  - an include names its header through a relative path ("../x.h"), which
    hides the folder it reaches;
  - a folder that holds sources is missing from the order;
  - the include graph of the folders on floors has a circle;
  - a file outside a sealed folder includes a header inside it other than
    through the sealed folder's public folders (and the includer is not
    one of the folders let in).

It prints the folder graph (one line per folder: the folders it includes,
with the number of includes) and, for each failure, the file, the line,
the include and the two floors. Angle-bracket includes and quoted includes
that name no file of the tree (generated or system headers) are not
checked.

The order file holds sections, each opened by a line "[name]":

  [roots]   folders a quoted include is looked up in after the includer's
            own folder, in order (the compiler's include folders)
  [skip]    folders not read at all (build trees)
  [free]    folders that may include anything (tests, benchmarks, tools)
  [floors]  the floors, lowest first, one floor a line; folders written on
            one line separated by blanks stand side by side
  [sealed]  folders whose inside the rest of the tree reaches only through
            their public folders, one a line: "SEALED through PUBLIC...
            [by FOLDER...]"; a file of SEALED or of a folder after "by"
            (or of a free folder) may include any header of SEALED, any
            other file only those of the PUBLIC folders

A file belongs to the longest listed folder its path starts with, so a
listed folder takes its subfolders unless they are listed themselves.
Blank lines and text after "#" are ignored.

Exit status: 0 when every include keeps to the order, 1 when one does
not, 2 when the order file or the arguments are unreadable.

Usage: check_floors.py [--root DIR] [--order FILE] [--pairs] [--quiet]
  --pairs  also prints the number of wrong includes per pair of folders
  --quiet  prints only the failures and the summary, not the graph
"""
import argparse
import os
import re
import sys
from collections import defaultdict

SOURCE_SUFFIXES = ('.c', '.cc', '.cpp', '.cxx', '.h', '.hh', '.hpp', '.inc', '.ipp')
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SECTIONS = ('roots', 'skip', 'free', 'floors', 'sealed')


class OrderError(Exception):
    pass


class Order:
    """The floor order read from the order file."""

    def __init__(self, path):
        self.roots = []
        self.skip = set()
        self.free = set()
        self.rank = {}          # folder -> floor number, 0 at the ground
        self.floors = []        # floor number -> folders of that floor
        self.sealed = []        # (sealed folder, public folders, folders let in)
        section = None
        try:
            with open(path, encoding='utf-8') as f:
                lines = f.readlines()
        except OSError as e:
            raise OrderError('cannot read the order file %s: %s' % (path, e.strerror))
        for number, raw in enumerate(lines, 1):
            line = raw.split('#', 1)[0].strip()
            if not line:
                continue
            if line.startswith('[') and line.endswith(']'):
                section = line[1:-1].strip()
                if section not in SECTIONS:
                    raise OrderError('%s:%d: unknown section "%s"' % (path, number, section))
                continue
            if section is None:
                raise OrderError('%s:%d: folder outside a section' % (path, number))
            folders = [normal_folder(word) for word in line.split()]
            if section == 'roots':
                self.roots.extend(folders)
            elif section == 'skip':
                self.skip.update(folders)
            elif section == 'free':
                self.free.update(folders)
            elif section == 'sealed':
                self.sealed.append(sealed_line(path, number, line.split()))
            else:
                for folder in folders:
                    if folder in self.rank or folder in self.free:
                        raise OrderError('%s:%d: folder %s listed twice' % (path, number, folder))
                    self.rank[folder] = len(self.floors)
                self.floors.append(folders)
        for folder in self.free:
            if folder in self.rank:
                raise OrderError('%s: folder %s is both free and on a floor' % (path, folder))
        if not self.floors:
            raise OrderError('%s: no floors' % path)
        if not self.roots:
            self.roots = ['.']

    def folder_of(self, path):
        """The listed folder that holds the file at `path` (relative to the
        top), the longest that is a prefix of it; None when none is."""
        directory = os.path.dirname(path)
        while True:
            if directory in self.rank or directory in self.free:
                return directory
            if directory in ('', '.'):
                return '.' if ('.' in self.rank or '.' in self.free) else None
            directory = os.path.dirname(directory)

    def floor_name(self, folder):
        if folder in self.free:
            return '%s (free)' % folder
        return '%s (floor %d)' % (folder, self.rank[folder])


def sealed_line(path, number, words):
    """(sealed folder, public folders, folders let in) of a [sealed] line:
    "SEALED through PUBLIC... [by FOLDER...]"."""
    form = '%s:%d: a sealed line reads "FOLDER through PUBLIC... [by FOLDER...]"' % (path, number)
    if len(words) < 3 or words[1] != 'through' or words.count('through') != 1 or words.count('by') > 1:
        raise OrderError(form)
    rest = words[2:]
    split = rest.index('by') if 'by' in rest else len(rest)
    through, by = rest[:split], rest[split + 1:]
    if not through or (split < len(rest) and not by):
        raise OrderError(form)
    sealed = normal_folder(words[0])
    public = [normal_folder(w) for w in through]
    for folder in public:
        if not inside(folder, sealed):
            raise OrderError('%s:%d: public folder %s is not inside %s' % (path, number, folder, sealed))
    return sealed, public, [normal_folder(w) for w in by]


def inside(path, folder):
    """Whether `path` is the folder itself or lies below it."""
    return folder == '.' or path == folder or path.startswith(folder + '/')


def sealed_breach(order, includer, target):
    """The sealed folder an include reaches past its public folders, or
    None: the target lies inside a sealed folder but in none of its public
    folders, and the includer lies neither inside it nor in a folder it
    lets in."""
    for sealed, public, let_in in order.sealed:
        if not inside(target, sealed) or any(inside(target, p) for p in public):
            continue
        if inside(includer, sealed) or any(inside(includer, f) for f in let_in):
            continue
        return sealed, public
    return None


def normal_folder(word):
    word = word.strip('/')
    return os.path.normpath(word) if word else '.'


def list_sources(top, order):
    """Every source and header below `top`, as paths relative to it, in name
    order; hidden folders and the [skip] folders are left out."""
    found = []
    for directory, subfolders, files in os.walk(top):
        relative = os.path.relpath(directory, top)
        subfolders[:] = sorted(
            d for d in subfolders
            if not d.startswith('.') and normal_folder(os.path.join(relative, d)) not in order.skip)
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                found.append(os.path.normpath(os.path.join(relative, name)))
    return found


def read_includes(top, path):
    """(line number, included name) of each quoted include of the file."""
    includes = []
    try:
        with open(os.path.join(top, path), encoding='utf-8', errors='replace') as f:
            for number, line in enumerate(f, 1):
                match = INCLUDE.match(line)
                if match:
                    includes.append((number, match.group(1)))
    except OSError:
        pass
    return includes


def resolve(name, includer, roots, known):
    """The tree file a quoted include reaches, looked up as the compiler
    does: beside the includer, then in each root folder; None when it
    names no file of the tree."""
    candidates = [os.path.join(os.path.dirname(includer), name)]
    candidates += [os.path.join(root, name) for root in roots]
    for candidate in candidates:
        candidate = os.path.normpath(candidate)
        if candidate in known:
            return candidate
    return None


def find_circles(graph):
    """The strongly connected sets of more than one folder (Tarjan), each
    sorted, in name order."""
    index = {}
    low = {}
    stack = []
    on_stack = set()
    circles = []
    counter = [0]

    def visit(start):
        # Iterative, so that a deep graph does not reach the recursion limit.
        work = [(start, iter(sorted(graph.get(start, ()))))]
        index[start] = low[start] = counter[0]
        counter[0] += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter[0]
                    counter[0] += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(graph.get(child, ())))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                members = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    members.append(member)
                    if member == node:
                        break
                if len(members) > 1:
                    circles.append(sorted(members))

    nodes = set(graph)
    for targets in graph.values():
        nodes.update(targets)
    for node in sorted(nodes):
        if node not in index:
            visit(node)
    return sorted(circles)


def circle_path(graph, members):
    """One closed walk through the circle's first folder, for the report:
    the shortest way back to it inside the circle."""
    inside = set(members)
    start = members[0]
    previous = {start: None}
    frontier = [start]
    while frontier:
        following = []
        for node in frontier:
            for child in sorted(graph.get(node, ())):
                if child == start:
                    path = [node]
                    while previous[path[-1]] is not None:
                        path.append(previous[path[-1]])
                    return list(reversed(path)) + [start]
                if child in inside and child not in previous:
                    previous[child] = node
                    following.append(child)
        frontier = following
    return members


def check(top, order, out, show_graph=True, show_pairs=False):
    """Runs the check over the tree at `top`; answers the number of
    failures."""
    sources = list_sources(top, order)
    known = set(sources)
    failures = 0
    missing = defaultdict(list)
    graph = defaultdict(lambda: defaultdict(int))
    wrong_pairs = defaultdict(int)
    relative_count = 0
    breach_count = 0
    for path in sources:
        if order.folder_of(path) is None:
            missing[os.path.dirname(path) or '.'].append(path)
    for directory in sorted(missing):
        failures += 1
        print('%s/: folder missing from the floor order (%d files, first %s)'
              % (directory, len(missing[directory]), missing[directory][0]), file=out)

    for path in sources:
        source_folder = order.folder_of(path)
        if source_folder is None:
            continue
        for line, name in read_includes(top, path):
            target = resolve(name, path, order.roots, known)
            if target is None:
                continue
            target_folder = order.folder_of(target)
            if target_folder is None:
                continue  # already reported as missing
            free = source_folder in order.free
            if not free and '..' in name.split('/'):
                failures += 1
                relative_count += 1
                print('%s:%d: includes "%s" through a relative path (%s)'
                      % (path, line, name, target), file=out)
            breach = None if free else sealed_breach(order, path, target)
            if breach:
                failures += 1
                breach_count += 1
                print('%s:%d: includes "%s" (%s), inside %s, which the rest of the tree reaches '
                      'only through %s' % (path, line, name, target, breach[0], ', '.join(breach[1])),
                      file=out)
            if target_folder == source_folder:
                continue
            graph[source_folder][target_folder] += 1
            if free:
                continue
            if target_folder in order.free:
                kind = 'a free folder'
            elif order.rank[target_folder] > order.rank[source_folder]:
                kind = 'a floor above'
            elif order.rank[target_folder] == order.rank[source_folder]:
                kind = 'a folder beside it on the same floor'
            else:
                continue
            failures += 1
            wrong_pairs[(source_folder, target_folder)] += 1
            print('%s:%d: includes "%s" (%s): %s includes %s, %s'
                  % (path, line, name, target, order.floor_name(source_folder),
                     order.floor_name(target_folder), kind), file=out)

    # Free folders may include anything, so a circle through one says
    # nothing about the floors; they are left out of the search.
    floor_graph = {f: targets for f, targets in graph.items() if f not in order.free}
    circles = find_circles(floor_graph)
    for members in circles:
        failures += 1
        walk = circle_path(floor_graph, members)
        print('include circle between %d folders: %s; for example %s'
              % (len(members), ', '.join(members), ' -> '.join(walk)), file=out)

    if show_graph:
        print('folder graph (folder: included folders with their include counts):', file=out)
        for folder in sorted(graph, key=lambda f: (order.rank.get(f, len(order.floors)), f)):
            targets = graph[folder]
            parts = ['%s %d' % (t, targets[t]) for t in sorted(targets)]
            print('  %s: %s' % (order.floor_name(folder), ', '.join(parts)), file=out)
    if show_pairs and wrong_pairs:
        print('wrong includes per pair of folders:', file=out)
        for (source, target), count in sorted(wrong_pairs.items(), key=lambda kv: (-kv[1], kv[0])):
            print('  %5d  %s -> %s' % (count, source, target), file=out)

    wrong = sum(wrong_pairs.values())
    print('%d files read; %d includes run up or sideways, %d relative includes, '
          '%d folders missing from the order, %d include circles, %d includes past a sealed '
          'folder\'s public folders'
          % (len(sources), wrong, relative_count, len(missing), len(circles), breach_count), file=out)
    return failures


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description='Checks that no include runs back up a floor.')
    parser.add_argument('--root', default=os.path.normpath(os.path.join(here, '..', '..')),
                        help='top of the source tree (default: this tool\'s tree)')
    parser.add_argument('--order', default=os.path.join(here, 'floors.txt'),
                        help='the floor order (default: floors.txt beside this tool)')
    parser.add_argument('--pairs', action='store_true',
                        help='print the number of wrong includes per pair of folders')
    parser.add_argument('--quiet', action='store_true', help='leave out the folder graph')
    args = parser.parse_args(argv)
    try:
        order = Order(args.order)
    except OrderError as e:
        print('check_floors: %s' % e, file=sys.stderr)
        return 2
    if not os.path.isdir(args.root):
        print('check_floors: no folder %s' % args.root, file=sys.stderr)
        return 2
    failures = check(args.root, order, sys.stdout, not args.quiet, args.pairs)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
