#!/usr/bin/env python3
"""Checks that every folder of the product includes only its own layer and the layers below it, and
that the GUI-free layers include no Qt Widgets header. Prints file:line for each offence.

usage: layering_test.py SOURCE_DIR [QT_WIDGETS_INCLUDE_DIR]
       layering_test.py --self-test   (the check finds the offences of a small made-up tree)
"""
import os
import re
import sys

# Lowest layer first; a folder may include its own folder and any listed before it.
LAYERS = ['resources', 'platform', 'colorlib', 'camproc', 'base', 'image', 'imageio', 'metadata',
          'colormatch', 'ui', 'dialogs', 'viewer', 'annotation', 'browser', 'reader', 'plugins', 'app']
# The two libraries stand apart from the program: they include only each other, downward.
ONLY = {'colorlib': {'colorlib'}, 'camproc': {'colorlib', 'camproc'}}
GUI_FREE = {'base', 'image', 'imageio', 'metadata', 'colormatch', 'colorlib', 'camproc'}
RANK = {name: i for i, name in enumerate(LAYERS)}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def document_core(root):
    """The sources of the document core (kv_annocore), which must stay free of widgets."""
    text = open(os.path.join(root, 'annotation', 'CMakeLists.txt'), encoding='utf-8').read()
    m = re.search(r'add_library\(kv_annocore\s+STATIC(.*?)\)', text, re.S)
    return {'annotation/' + w for w in (m.group(1).split() if m else []) if '.' in w}


def widget_headers(qt_dir):
    names = set()
    if qt_dir and os.path.isdir(qt_dir):
        names = {n for n in os.listdir(qt_dir) if n.startswith('Q') and '.' not in n}
    return names


def check(root, widgets):
    core = document_core(root)
    offences = []
    for layer in LAYERS:
        top = os.path.join(root, layer)
        for dirpath, _, files in os.walk(top):
            for name in sorted(files):
                if not name.endswith(('.h', '.cpp', '.c')):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, root)
                gui_free = layer in GUI_FREE or rel in core
                with open(path, encoding='utf-8', errors='replace') as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        kind, target = m.groups()
                        if kind == '"':
                            other = target.split('/')[0]
                            if other not in RANK:
                                continue
                            allowed = ONLY.get(layer)
                            if (allowed is not None and other not in allowed) or RANK[other] > RANK[layer]:
                                offences.append(f'{rel}:{number}: {layer}/ includes "{target}" of a higher layer')
                        elif gui_free:
                            parts = target.split('/')
                            if parts[0] == 'QtWidgets' or (len(parts) == 1 and parts[0] in widgets):
                                offences.append(f'{rel}:{number}: GUI-free {layer}/ includes Qt Widgets <{target}>')
    return offences


def self_test():
    import tempfile
    files = {
        'annotation/CMakeLists.txt': 'add_library(kv_annocore STATIC\n  core.cpp core.h)\n',
        'annotation/core.cpp': '#include <QtWidgets/QLabel>\n',
        'annotation/window.cpp': '#include <QLabel>\n#include "browser/x.h"\n',
        'image/a.cpp': '#include "image/b.h"\n#include "ui/x.h"\n',
        'base/b.cpp': '#include <QString>\n#include <QWidget>\n',
        'ui/ok.cpp': '#include "image/x.h"\n#include <QWidget>\n',
        'camproc/c.cpp': '#include "colorlib/x.h"\n#include "platform/x.h"\n',
    }
    expected = ['annotation/core.cpp:1:', 'annotation/window.cpp:2:', 'base/b.cpp:2:', 'camproc/c.cpp:2:',
                'image/a.cpp:2:']
    with tempfile.TemporaryDirectory() as root:
        for rel, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
            with open(os.path.join(root, rel), 'w', encoding='utf-8') as f:
                f.write(text)
        found = sorted(o.split(' ')[0] for o in check(root, {'QWidget', 'QLabel'}))
    if found != expected:
        print('self-test: expected', expected, 'found', found)
        return 1
    print('self-test: the check finds every planted offence')
    return 0


def main():
    if sys.argv[1:] == ['--self-test']:
        return self_test()
    offences = check(os.path.abspath(sys.argv[1]), widget_headers(sys.argv[2] if len(sys.argv) > 2 else ''))
    for o in offences:
        print(o)
    print(f'{len(offences)} include(s) against the layering')
    return 1 if offences else 0


if __name__ == '__main__':
    sys.exit(main())
