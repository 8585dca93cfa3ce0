#!/usr/bin/env python3
"""Compiles string files into the C++ table of the string resources.

Each input line is `id<TAB>text`: a decimal id from 0 to 65535 and UTF-8 text in which \\n is a line
break, \\t a tab and \\\\ a backslash. Blank lines and lines starting with '#' are skipped. An id
given twice, in one file or in two, is an error, as is any other backslash sequence.

A second program builds its own table from the shared files: each `--override file` it names
replaces the shared texts of the ids it lists (and may add ids); within the override files the
same duplicate check holds.
"""

import sys


def unescape(text, where):
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if c == '\\':
            nxt = text[i + 1] if i + 1 < len(text) else ''
            if nxt not in ('n', 't', '\\'):
                raise ValueError(f'{where}: unknown escape "\\{nxt}" (use \\\\ for a backslash)')
            out.append({'n': '\n', 't': '\t', '\\': '\\'}[nxt])
            i += 2
        else:
            out.append(c)
            i += 1
    return ''.join(out)


def read_strings(paths):
    table = {}
    for path in paths:
        with open(path, 'rb') as f:
            data = f.read()
        try:
            content = data.decode('utf-8')
        except UnicodeDecodeError as e:
            raise ValueError(f'{path}: not UTF-8 ({e})')
        for number, line in enumerate(content.split('\n'), 1):
            line = line.rstrip('\r')
            where = f'{path}:{number}'
            if not line or line.startswith('#'):
                continue
            if '\t' not in line:
                raise ValueError(f'{where}: expected "id<TAB>text"')
            ident, text = line.split('\t', 1)
            if not ident.isdigit() or int(ident) > 65535:
                raise ValueError(f'{where}: "{ident}" is not a string id (0 to 65535)')
            ident = int(ident)
            if ident in table:
                raise ValueError(f'{where}: string {ident} is already defined at {table[ident][1]}')
            table[ident] = (unescape(text, where), where)
    return table


def c_literal(text):
    # Octal escapes for everything outside plain ASCII letters and digits keep the literal exact.
    parts = []
    for b in text.encode('utf-8'):
        ch = chr(b)
        if ch.isascii() and (ch.isalnum() or ch in ' .,:;()[]{}<>!?-_+=*/%&|~^@#$'):
            parts.append(ch)
        else:
            parts.append('\\%03o' % b)
    return '"' + ''.join(parts) + '"'


def main(argv):
    if len(argv) < 3 or argv[1] != '--output':
        print('usage: gen_string_table.py --output table.cpp [--override own.txt]... strings.txt...',
              file=sys.stderr)
        return 2
    output, rest = argv[2], argv[3:]
    overrides = []
    while len(rest) >= 2 and rest[0] == '--override':
        overrides.append(rest[1])
        rest = rest[2:]
    inputs = rest
    try:
        table = read_strings(inputs)
        table.update(read_strings(overrides))
    except (OSError, ValueError) as e:
        print(f'error: {e}', file=sys.stderr)
        return 1
    lines = ['// Generated from the string files; do not edit.',
             '#include "resources/string_table_data.h"',
             '',
             'namespace kv::strings {',
             '',
             'const StringEntry kStringEntries[] = {']
    for ident in sorted(table):
        text = table[ident][0]
        lines.append(f'    {{{ident}u, {len(text.encode("utf-8"))}u, {c_literal(text)}}},')
    if not table:
        lines.append('    {0u, 0u, nullptr},')
    lines += ['};',
              f'const size_t kStringEntryCount = {len(table)};',
              '',
              '}  // namespace kv::strings',
              '']
    text = '\n'.join(lines)
    try:
        with open(output, 'r', encoding='utf-8') as f:
            if f.read() == text:
                return 0
    except OSError:
        pass
    with open(output, 'w', encoding='utf-8') as f:
        f.write(text)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
