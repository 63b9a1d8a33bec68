#!/usr/bin/env python3
"""Writes the manager's slot list and its generated wrapper bodies.

Reads the core's entry points from graphics/core/include/tolvar.h and the
slot order from tools/manager_slots/slot_order.txt (one "slot name" a line),
and writes

  graphics/manager/TolvarManagerSlots.h    the X-macro list of all 333 slots
  graphics/manager/NevraTolvarManager_text.cpp
                                           the bodies of the slots that give
                                           text results

Run from the top of the source tree after a change of tolvar.h that touches a
wrapped entry point; the outputs are committed.
"""
import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
HEADER = ROOT / 'graphics/core/include/tolvar.h'
ORDER = Path(__file__).resolve().parent / 'slot_order.txt'

# Slots whose bodies are the manager's own (lock, error and library entry,
# callback registration) or need more than the plain pattern.
OWN = {1, 2, 3, 4, 5, 6, 7, 8, 331, 332}
SPECIAL = {9, 53, 116, 136, 149, 280}
HOLD = set(range(11, 16)) | {133, 134, 135, 137, 138}
RELEASE = set(range(18, 23)) | set(range(60, 65))
TEXT = {65, 67, 68, 69, 71, 140, 141, 146, 199, 200, 206, 207, 209, 210, 212, 213, 214, 217, 218, 219,
        220, 221, 222, 223, 225, 229, 233, 236, 240, 241, 242, 243, 244, 245, 247, 248, 249, 250, 251,
        252, 254, 255, 260, 265, 266, 268, 272, 279, 281, 282, 286, 289, 291, 292, 322, 323, 327, 329}
TEXT_ARGUMENT = {40, 41, 93, 115, 326, 330}
BACK_QUOTED = {146, 247, 251, 329}
USER_OPTION_SIZED = {251, 286}
# Text results that are kind words of the core's own tables (the type name
# of a found object or of a key, a key's status), far shorter than any text limit: their
# buffers need not follow the core's "c string length".
KIND_WORD = {65, 222, 223}

# Signatures of the slots that wrap no core entry of the same shape.
OWN_SIGNATURES = {
    1: ('void', '()'), 2: ('void', '()'), 3: ('void', '()'), 4: ('void', '()'),
    5: ('bool', '()'), 6: ('void', '()'), 7: ('void', '(bool enabled)'), 8: ('bool', '()'),
    9: ('void', '()'),
    149: ('void', '(int category, int specific, int severity, int msgc, const void *msgv, int stackc, '
                  'const void *stackv)'),
    280: ('void', '(TC_Key key, float *x, float *y, float *z, EString &text)'),
    331: ('void', '()'), 332: ('void', '()'),
}

# The overload pairs: the first of each takes typed points, the second
# untyped ones; both reach the same core entry.
OVERLOADS = {
    42: ('void', '(int32_t count, const tt_point *points, const float *matrix, tt_point *out)',
         '(count, reinterpret_cast<const float *>(points), matrix, reinterpret_cast<float *>(out))'),
    43: ('void', '(int32_t count, const void *points, const float *matrix, void *out)',
         '(count, static_cast<const float *>(points), matrix, static_cast<float *>(out))'),
    44: ('double', '(const tt_point *a)', '(reinterpret_cast<const float *>(a))'),
    45: ('double', '(const void *a)', '(static_cast<const float *>(a))'),
    274: ('void', '(TC_Key key, int32_t *point_count, TOLVAR3DVec *points, int32_t *face_list_length, '
                  'int32_t *face_list)',
          '(key, point_count, reinterpret_cast<float *>(points), face_list_length, face_list)'),
    275: ('void', '(TC_Key key, int32_t *point_count, void *points, int32_t *face_list_length, int32_t *face_list)',
          '(key, point_count, static_cast<float *>(points), face_list_length, face_list)'),
}


def read_entries():
    text = re.sub(r'/\*.*?\*/', '', HEADER.read_text(), flags=re.S)
    entries = {}
    for m in re.finditer(r'TC_API\s+([^;{]*?)\b(TC_\w+)\s*\(([^;]*?)\)\s*;', text, flags=re.S):
        entries[m.group(2)] = (' '.join(m.group(1).split()), ' '.join(m.group(3).split()))
    return entries


def split_params(params):
    if params in ('', 'void'):
        return []
    return [p.strip() for p in params.split(',')]


def param_name(p):
    return re.search(r'(\w+)\s*$', p).group(1)


def fallback(ret):
    return {'void': '(void)0', 'TC_Key': '-1', 'double': '0.0', 'float': '0.0f', 'bool': 'false'}.get(ret, '0')


def main():
    entries = read_entries()
    order = [line.split()[1] for line in ORDER.read_text().splitlines() if line.strip()]
    if len(order) != 333:
        sys.exit('slot_order.txt must list 333 slots')
    rows = []     # (slot, kind, ret, name, params, args)
    bodies = []   # generated C++ bodies
    for slot, name in enumerate(order):
        if slot == 0:
            rows.append((0, 'DESTRUCTOR', 'void', name, '()', '()'))
            continue
        if slot in OVERLOADS:
            ret, params, args = OVERLOADS[slot]
            rows.append((slot, 'PLAIN', ret, name, params, args))
            continue
        if slot in OWN_SIGNATURES:
            ret, params = OWN_SIGNATURES[slot]
        else:
            if name not in entries:
                sys.exit(f'slot {slot} {name}: no entry in tolvar.h')
            ret, params = entries[name]
            params = '(' + params + ')'
            if params == '(void)':
                params = '()'
        plist = split_params(params[1:-1])
        if slot in OWN:
            kind = 'OWN'
        elif slot in SPECIAL:
            kind = 'SPECIAL'
        elif slot in TEXT:
            kind = 'TEXT'
        elif slot in TEXT_ARGUMENT:
            kind = 'TEXT_ARGUMENT'
        elif slot in HOLD:
            kind = 'HOLD'
        elif slot in RELEASE:
            kind = 'RELEASE'
        else:
            kind = 'PLAIN'
        if slot == 116:
            kind = 'SPECIAL'
        # Text results become EString references, text arguments EString
        # constant references.
        if kind == 'TEXT':
            plist = [re.sub(r'^(char|char16_t)\s*\*\s*(\w+)$', r'EString &\2', p) for p in plist]
        if kind == 'TEXT_ARGUMENT':
            plist = [re.sub(r'^const (char|char16_t|uint16_t)\s*\*\s*(text|option)$', r'EString const &\2', p)
                     for p in plist]
        if slot == 329:
            plist = [re.sub(r'^const char16_t \*name$', 'EString const &name', p) for p in plist]
        params = '(' + ', '.join(plist) + ')'
        args = '(' + ', '.join(param_name(p) for p in plist) + ')'
        rows.append((slot, kind, ret, name, params, args))
        if kind == 'TEXT':
            bodies.append(text_body(slot, ret, name, plist))

    write_slots(rows)
    write_bodies(bodies)


def text_body(slot, ret, name, plist):
    fb = '' if ret == 'void' else ' ' + fallback(ret)
    lines = [f'{ret} NevraTolvarManager::{name}({", ".join(plist)})', '{']
    lines.append('    ManagerCallGuard call(this);')
    lines.append('    if (!call)')
    lines.append(f'        return{fb};')
    results = [param_name(p) for p in plist if p.startswith('EString &')]
    if slot in (327, 329):
        # Wide results: the core writes 16-bit text of the unicode options'
        # length; the copy goes into the result as wide text.
        lines.append('    int32_t length = 0;')
        lines.append('    ::TC_Show_Unicode_Options_Length(&length);')
        lines.append('    std::u16string buffer(static_cast<size_t>(std::max(length, 0)) + 1, u\'\\0\');')
        if slot == 327:
            lines.append('    ::TC_Show_Unicode_Options(buffer.data());')
            lines.append('    options.CopyFrom(buffer.c_str());')
        else:
            lines.append('    ::TC_Show_One_Unicode_Option(name.GetAsUTF16(), buffer.data());')
            lines.append('    value.CopyFrom(buffer.c_str());')
            lines.append('    RemoveBackQuotes(value);')
        lines.append('}')
        return '\n'.join(lines) + '\n'
    if slot in USER_OPTION_SIZED:
        lines.append('    int32_t length = 0;')
        lines.append('    ::TC_Show_User_Options_Length(&length);')
        size = 'user_options_buffer_length(length)'
    elif slot in KIND_WORD:
        size = 'kKindWordResult'
    else:
        size = 'text_buffer_length()'
    lines.append(f'    const int size = {size};')
    args = []
    for p in plist:
        n = param_name(p)
        if p.startswith('EString &'):
            lines.append(f'    TextResult {n}_result({n}, size);')
            args.append(f'{n}_result.data()')
        else:
            args.append(n)
    cond = ' || '.join(f'!{r}_result' for r in results)
    lines.append(f'    if ({cond})')
    lines.append(f'        return{fb};')
    call = f'::{name}({", ".join(args)})'
    if ret == 'void':
        lines.append(f'    {call};')
    else:
        lines.append(f'    {ret} answer = {call};')
    for r in results:
        lines.append(f'    {r}_result.Commit();')
    if slot in BACK_QUOTED:
        for r in results:
            lines.append(f'    RemoveBackQuotes({r});')
    if ret != 'void':
        lines.append('    return answer;')
    lines.append('}')
    return '\n'.join(lines) + '\n'


def write_slots(rows):
    out = ['/*',
           ' * TolvarManagerSlots.h - the one list of the manager\'s 333 operations,',
           ' * in slot order. Generated by tools/manager_slots/generate.py from',
           ' * tolvar.h; edit the generator, not this file.',
           ' *',
           ' * X(slot, kind, result, name, parameters, arguments, fallback)',
           ' *',
           ' * fallback is what the operation answers when it does nothing (on a',
           ' * thread the viewer does not know): -1 for keys, 0 or false otherwise,',
           ' * empty for operations without a result.',
           ' *',
           ' * kind DESTRUCTOR  slot 0, the virtual destructor',
           ' *      OWN         the manager\'s own operations (locks, errors, callbacks)',
           ' *      PLAIN       the core entry of the same name under the call lock',
           ' *      HOLD        takes the call lock and returns holding it (begin-search, open)',
           ' *      RELEASE     calls the core, then leaves the lock (end-search, close)',
           ' *      TEXT        text results into EString references, under the call lock',
           ' *      TEXT_ARGUMENT  text arguments from EStrings, routed by their encoding',
           ' *      SPECIAL     behaviour of its own beyond the plain pattern',
           ' */',
           '#pragma once',
           '',
           '// clang-format off',
           '#define TOLVAR_MANAGER_SLOTS(X) \\']
    for slot, kind, ret, name, params, args in rows:
        fb = '' if ret == 'void' else fallback(ret)
        out.append(f'    X({slot}, {kind}, {ret}, {name}, {params}, {args}, {fb}) \\')
    out.append('')
    out.append('// clang-format on')
    (ROOT / 'graphics/manager/TolvarManagerSlots.h').write_text('\n'.join(out) + '\n')


def write_bodies(bodies):
    head = '''/*
 * NevraTolvarManager_text.cpp - the manager operations that deliver text
 * into EString results. Generated by tools/manager_slots/generate.py; edit
 * the generator, not this file.
 *
 * Every text result is written by the core into a buffer of the calling
 * thread (TextResult) sized from the core's current "c string length"
 * (never below 4096), so the core never writes past it, and then copied
 * into the result string; the user-option results are sized from the
 * option list's length as well, and the kind words of TC_Find_Contents,
 * TC_Show_Key_Status and TC_Show_Key_Type, which come from the core's own
 * tables, take a small fixed buffer. A string whose buffer cannot be had
 * is left as it was.
 */
#include <algorithm>
#include <string>

#include "graphics/manager/NevraTolvarManager.h"
#include "graphics/manager/manager_calls.h"

'''
    (ROOT / 'graphics/manager/NevraTolvarManager_text.cpp').write_text(head + '\n'.join(bodies))


if __name__ == '__main__':
    main()
