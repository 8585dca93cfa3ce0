#!/usr/bin/env python3
"""Checks that every folder of the product includes only its own layer and the layers below it, that
annotation/ keeps every file in one of its ordered sub-folders, and that the GUI-free layers include no
Qt Widgets header. Prints file:line for each offence.

usage: layering_test.py SOURCE_DIR [QT_WIDGETS_INCLUDE_DIR]
       layering_test.py --self-test   (the check finds the offences of a small made-up tree)
"""
import os
import re
import sys

# Lowest layer first; a folder may include its own folder and any listed before it.
LAYERS = ['resources', 'platform', 'colorlib', 'camproc', 'base', 'image', 'imageio', 'metadata',
          'colormatch', 'ui', 'dialogs', 'viewer', 'annotation', 'browser', 'reader', 'plugins', 'app']
# annotation/ is layered again inside: a sub-folder may include its own and those listed before it.
ANNOTATION = ['document', 'export', 'sound', 'contents', 'editors', 'print', 'window']
# The two libraries stand apart from the program: they include only each other, downward.
ONLY = {'colorlib': {'colorlib'}, 'camproc': {'colorlib', 'camproc'}}
GUI_FREE = {'base', 'image', 'imageio', 'metadata', 'colormatch', 'colorlib', 'camproc',
            'annotation/document', 'annotation/export'}
RANK = {name: i for i, name in enumerate(LAYERS)}
SUB_RANK = {name: i for i, name in enumerate(ANNOTATION)}
SOURCE = ('.h', '.cpp', '.c')
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def widget_headers(qt_dir):
    names = set()
    if qt_dir and os.path.isdir(qt_dir):
        names = {n for n in os.listdir(qt_dir) if n.startswith('Q') and '.' not in n}
    return names


def layer_of(rel):
    """The layer a path belongs to: its top folder, or 'annotation/<sub>' inside annotation/."""
    parts = rel.split('/')
    if parts[0] == 'annotation' and len(parts) > 2:
        return 'annotation/' + parts[1]
    return parts[0]


def upward(layer, target):
    """Whether a quoted include of target from layer reaches above layer."""
    other = target.split('/')[0]
    if other not in RANK:
        return False
    top = layer.split('/')[0]
    allowed = ONLY.get(top)
    if (allowed is not None and other not in allowed) or RANK[other] > RANK[top]:
        return True
    if other == 'annotation' == top:
        # Within annotation/ an include names a sub-folder at or below the including one.
        sub = target.split('/')[1] if target.count('/') >= 2 else None
        return sub not in SUB_RANK or SUB_RANK[sub] > SUB_RANK[layer.split('/')[1]]
    return False


def check(root, widgets):
    offences = []
    for top in LAYERS:
        for dirpath, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                rel = os.path.relpath(os.path.join(dirpath, name), root)
                layer = layer_of(rel)
                # Every file of annotation/ but its build file lies in one of the ordered sub-folders.
                loose = layer == 'annotation' and name != 'CMakeLists.txt'
                unknown = layer.startswith('annotation/') and layer.split('/')[1] not in SUB_RANK
                if loose or (unknown and name.endswith(SOURCE)):
                    offences.append(f'{rel}:0: annotation/ keeps its files in {", ".join(ANNOTATION)}')
                    continue
                if not name.endswith(SOURCE):
                    continue
                with open(os.path.join(root, rel), encoding='utf-8', errors='replace') as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        kind, target = m.groups()
                        if kind == '"':
                            if upward(layer, target):
                                offences.append(f'{rel}:{number}: {layer}/ includes "{target}" of a higher layer')
                        elif layer in GUI_FREE:
                            parts = target.split('/')
                            if parts[0] == 'QtWidgets' or (len(parts) == 1 and parts[0] in widgets):
                                offences.append(f'{rel}:{number}: GUI-free {layer}/ includes Qt Widgets <{target}>')
    return offences


def self_test():
    import tempfile
    files = {
        'annotation/document/core.cpp': '#include <QtWidgets/QLabel>\n#include "annotation/window/w.h"\n'
                                        '#include "annotation/document/d.h"\n',
        'annotation/document/rules.h': '#include <QLabel>\n#include <QRect>\n',
        'annotation/export/web.cpp': '#include <QString>\n#include "annotation/sound/s.h"\n',
        'annotation/window/view.cpp': '#include <QLabel>\n#include "annotation/print/p.h"\n'
                                      '#include "browser/x.h"\n#include "annotation/view.h"\n',
        'annotation/CMakeLists.txt': 'add_subdirectory(document)\n',
        'annotation/loose.cpp': '#include "annotation/document/d.h"\n',
        'annotation/extra/e.h': '\n',
        'image/a.cpp': '#include "image/b.h"\n#include "ui/x.h"\n',
        'base/b.cpp': '#include <QString>\n#include <QWidget>\n',
        'ui/ok.cpp': '#include "image/x.h"\n#include <QWidget>\n',
        'camproc/c.cpp': '#include "colorlib/x.h"\n#include "platform/x.h"\n',
        'browser/b.cpp': '#include "annotation/window/w.h"\n',
    }
    expected = ['annotation/document/core.cpp:1:', 'annotation/document/core.cpp:2:',
                'annotation/document/rules.h:1:', 'annotation/export/web.cpp:2:', 'annotation/extra/e.h:0:',
                'annotation/loose.cpp:0:', 'annotation/window/view.cpp:3:', 'annotation/window/view.cpp:4:',
                'base/b.cpp:2:', 'camproc/c.cpp:2:', 'image/a.cpp:2:']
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
