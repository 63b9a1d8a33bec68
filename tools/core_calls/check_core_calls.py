#!/usr/bin/env python3
"""Checks that the markup add-in reaches the graphics core only through the
calling thread's graphics manager.

The add-in calls the core's TC_ entry points as operations of the manager
(manager->TC_Open_Segment(...)), which serialise every call with the
manager's lock when the viewer asks for locking, and hold that lock from
an open or begin-search to the matching close or end-search. A bare call
(TC_Open_Segment(...)) goes past the lock, and one half of a pair made
bare while the other goes through the manager leaves the lock taken.

Reads every source and header below the given folders (redline/ by
default) and fails on each call of a TC_ name that is not an operation
of an object (after "->", ".", or "::" after a class name; a call
qualified by "::" alone is the core's global entry and fails). Comments
and string literals are not read. Type names such as TC_Key are not
calls and pass.

Exit status: 0 when no bare call is found, 1 when one is, 2 when the
arguments are unreadable. Each bare call is printed as FILE:LINE: NAME.

Usage: check_core_calls.py [--root DIR] [FOLDER ...]
"""
import argparse
import os
import re
import sys

SOURCE_SUFFIXES = ('.c', '.cc', '.cpp', '.cxx', '.h', '.hh', '.hpp', '.inc', '.ipp')
CALL = re.compile(r'(?<!\w)(TC_[A-Z]\w*)\s*\(')
# What comes right before an operation of an object: "->", ".", or
# "::" after a class name. "::" alone names the core's own global entry.
QUALIFIED = re.compile(r'(->|\.|\w\s*::)\s*$')


def strip_comments_and_strings(text):
    """The text with comments and string and character literals blanked,
    newlines kept so that line numbers stay."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith('//', i):
            j = text.find('\n', i)
            j = n if j < 0 else j
            out.append(' ' * (j - i))
            i = j
        elif text.startswith('/*', i):
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            out.append(''.join(ch if ch == '\n' else ' ' for ch in text[i:j]))
            i = j
        elif c in '"\'':
            j = i + 1
            while j < n and text[j] != c and text[j] != '\n':
                j += 2 if text[j] == '\\' else 1
            j = min(j + 1, n)
            out.append(' ' * (j - i))
            i = j
        else:
            out.append(c)
            i += 1
    return ''.join(out)


def bare_calls(path):
    """(line, name) of each bare core call in the file."""
    with open(path, encoding='utf-8', errors='replace') as f:
        text = strip_comments_and_strings(f.read())
    found = []
    for number, line in enumerate(text.split('\n'), 1):
        for match in CALL.finditer(line):
            if not QUALIFIED.search(line[:match.start()]):
                found.append((number, match.group(1)))
    return found


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--root', default='.')
    parser.add_argument('folders', nargs='*', default=['redline'])
    args = parser.parse_args(argv)
    failures = 0
    for folder in args.folders:
        top = os.path.join(args.root, folder)
        if not os.path.isdir(top):
            print('check_core_calls: no folder %s' % top, file=sys.stderr)
            return 2
        for directory, subdirectories, files in os.walk(top):
            subdirectories.sort()
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(directory, name)
                for number, call in bare_calls(path):
                    print('%s:%d: %s called past the graphics manager' %
                          (os.path.relpath(path, args.root), number, call))
                    failures += 1
    if failures:
        print('%d bare core call(s)' % failures)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
