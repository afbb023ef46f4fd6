#!/usr/bin/env python3
"""The include check on small fixture libraries and a folder of programs beside them, the way a
developer meets it: the fixture project (layers/) is configured with cmake/ostinel.cmake, each
case changes a file or a declaration, and the fixture's own <library>_layer_order test is run by
CTest (or, for a wrong declaration, the configure step fails). Each case states every fault the
check must report.

    check_layers_test.py <cmake> <ctest> <generator> <c++ compiler>
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
OSTINEL_CMAKE = os.path.join(os.path.dirname(HERE), 'ostinel.cmake')


def add(path, line):
    return ('add', path, line)


def write(path, text):
    return ('write', path, text)


def declare(path, old, new):
    return ('declare', path, old, new)


LOOK = 'ostinel_layer(tier look PATHS look theme ON base)'
CORE = 'ostinel_folder(flat core)'
LOW = 'ostinel_subfolder(flat core/low)'
HIGH = 'ostinel_subfolder(flat core/high ON low)'
# Two sub-folders of mid, which declares none, that include each other.
MID_CYCLE = [write('whole/include/flat/mid/x/x.hpp', '#pragma once\n'),
             write('whole/include/flat/mid/y/y.hpp',
                   '#pragma once\n#include "flat/mid/x/x.hpp"\n'),
             write('whole/src/mid/x/x.cpp', '#include "flat/mid/y/y.hpp"\n')]
MID_UNORDERED = declare('whole/CMakeLists.txt', HIGH,
                        HIGH + '\nostinel_unordered_subfolders(flat mid)')
FLAT_HELPER = write('whole/tests/flat_helper.hpp', '#pragma once\n')

# (name, library, changes, faults): no faults means the check passes.
CASES = [
    # Right includes.
    ('a layer includes the layers below the one it builds on, angled', 'tier',
     [add('layered/src/window/window.cpp', '#include <tier/base/id.hpp>')], []),
    ('a file at the top belongs to the layer that owns it', 'tier',
     [add('layered/src/editor/editor.cpp', '#include "tier/theme.hpp"')], []),
    ('a private header of the same folder, beside the file', 'tier',
     [add('layered/src/look/style.cpp', '#include "shade.hpp"')], []),
    ('a test helper of a layer below', 'tier',
     [add('layered/tests/window/window_fixture.hpp', '#include "../look/look_fixture.hpp"')], []),
    ("another library's header with the same folder names", 'tier',
     [add('layered/src/base/id.cpp', '#include <other/look/style.hpp>')], []),
    ('a folder includes the folders below the one it builds on', 'flat',
     [add('whole/src/top/t.cpp', '#include <flat/core/a.hpp>')], []),
    ('a file at the top of a whole library includes any folder', 'flat',
     [add('whole/src/util.cpp', '#include "flat/top/t.hpp"')], []),
    ('any folder includes a file at the top of a whole library', 'flat',
     [add('whole/src/core/a.cpp', '#include "flat/util.hpp"')], []),
    ('the tests of a whole library are free', 'flat',
     [write('whole/tests/whole_check.cpp',
            '#include "flat/top/t.hpp"\n#include "flat/util.hpp"\n')], []),
    ('a sub-folder includes the one it builds on', 'flat',
     [add('whole/src/core/high/h.cpp', '#include "flat/core/low/l.hpp"')], []),
    ('a file directly in a folder includes its sub-folders', 'flat',
     [add('whole/src/core/a.cpp', '#include "flat/core/high/h.hpp"'),
      add('whole/src/core/a.cpp', '#include "flat/core/low/l.hpp"')], []),
    ('a sub-folder includes a file directly in its folder', 'flat',
     [add('whole/src/core/high/h.cpp', '#include "flat/core/a.hpp"')], []),
    ('the known cycle of sub-folders in a folder marked unordered', 'flat',
     [MID_UNORDERED] + MID_CYCLE, []),
    ("a library's tests include their own helper", 'flat',
     [FLAT_HELPER, write('whole/tests/whole_check.cpp', '#include "flat_helper.hpp"\n')], []),
    ("a helper of the library's own tests named as another library's", 'tier',
     [write('whole/tests/window_fixture.hpp', '#pragma once\n'),
      write('layered/tests/window/deep/deep_check.cpp', '#include "window_fixture.hpp"\n')], []),
    ("a header beside the includer named as another library's test helper", 'tier',
     [FLAT_HELPER, write('layered/src/look/flat_helper.hpp', '#pragma once\n'),
      add('layered/src/look/style.cpp', '#include "flat_helper.hpp"')], []),
    ("another library's testing target", 'tier',
     [write('whole/testing/include/flat_testing/helper.hpp', '#pragma once\n'),
      add('layered/tests/look/look_fixture.hpp', '#include "flat_testing/helper.hpp"')], []),
    # Wrong includes.
    ('an angled include of a higher layer', 'tier',
     [add('layered/src/look/style.cpp', '#include <tier/window/window.hpp>')],
     ['src/look/style.cpp (look) includes tier/window/window.hpp (window), which look does not '
      'build on',
      'top folders in a cycle: look -> window (src/look/style.cpp includes tier/window/window.hpp)'
      ' -> theme (include/tier/window/window.hpp includes tier/theme.hpp) -> look '
      '(include/tier/theme.hpp includes tier/look/style.hpp)']),
    ('a layer built on one below another, including that other', 'tier',
     [add('layered/src/editor/editor.cpp', '#include "tier/window/window.hpp"')],
     ['src/editor/editor.cpp (editor) includes tier/window/window.hpp (window), which editor '
      'does not build on']),
    ('a lower layer includes a higher one, which closes a cycle', 'tier',
     [add('layered/include/tier/base/id.hpp', '#include "tier/look/style.hpp"')],
     ['include/tier/base/id.hpp (base) includes tier/look/style.hpp (look), which base does not '
      'build on',
      'top folders in a cycle: base -> look (include/tier/base/id.hpp includes '
      'tier/look/style.hpp) -> base (include/tier/look/style.hpp includes tier/base/id.hpp)']),
    ("a higher layer's private header by its path in src", 'tier',
     [add('layered/src/editor/editor.cpp', '#include "window/frame.hpp"')],
     ['src/editor/editor.cpp (editor) includes window/frame.hpp (window), which editor does not '
      'build on']),
    ("a higher layer's private header by a relative path", 'tier',
     [add('layered/src/editor/editor.cpp', '#include "../window/frame.hpp"')],
     ['src/editor/editor.cpp (editor) includes ../window/frame.hpp (window), which editor does '
      'not build on']),
    ("a layer's tests include a higher layer", 'tier',
     [add('layered/tests/look/look_fixture.hpp', '#include <tier/window/window.hpp>')],
     ['tests/look/look_fixture.hpp (look) includes tier/window/window.hpp (window), which look '
      'does not build on']),
    ("a layer's tests include a higher layer's test helper", 'tier',
     [add('layered/tests/look/look_fixture.hpp', '#include "../window/window_fixture.hpp"')],
     ['tests/look/look_fixture.hpp (look) includes ../window/window_fixture.hpp (window), which '
      'look does not build on']),
    ('a header at the top that no layer owns', 'tier',
     [write('layered/include/tier/stray.hpp', '#pragma once\n')],
     ['include/tier/stray.hpp: belongs to no layer']),
    ('tests outside the folders of the layers', 'tier',
     [write('layered/tests/loose.hpp', '#pragma once\n'),
      write('layered/tests/misc/helper.hpp', '#pragma once\n')],
     ['tests/loose.hpp: tests belong in the folder of their layer',
      'tests/misc/helper.hpp: tests/misc is not a layer']),
    ('a folder includes a folder it does not build on', 'flat',
     [add('whole/src/core/a.cpp', '#include <flat/top/t.hpp>')],
     ['src/core/a.cpp (core) includes flat/top/t.hpp (top), which core does not build on',
      'top folders in a cycle: core -> top (src/core/a.cpp includes flat/top/t.hpp) -> mid '
      '(include/flat/top/t.hpp includes flat/mid/m.hpp) -> core (include/flat/mid/m.hpp '
      'includes flat/core/a.hpp)']),
    ('a header beside a folder belongs to that folder', 'flat',
     [add('whole/src/core/a.cpp', '#include "flat/mid.hpp"')],
     ['src/core/a.cpp (core) includes flat/mid.hpp (mid), which core does not build on',
      'top folders in a cycle: core -> mid (src/core/a.cpp includes flat/mid.hpp) -> core '
      '(include/flat/mid/m.hpp includes flat/core/a.hpp)']),
    ('folders in a cycle through a free file at the top', 'flat',
     [add('whole/src/core/a.cpp', '#include "flat/util.hpp"'),
      add('whole/src/util.cpp', '#include "flat/top/t.hpp"')],
     ['top folders in a cycle: core -> util (src/core/a.cpp includes flat/util.hpp) -> top '
      '(src/util.cpp includes flat/top/t.hpp) -> mid (include/flat/top/t.hpp includes '
      'flat/mid/m.hpp) -> core (include/flat/mid/m.hpp includes flat/core/a.hpp)']),
    ('a folder that is not declared', 'flat',
     [write('whole/src/extra/e.cpp', '#include "flat/core/a.hpp"\n')],
     ['folder extra is not declared']),
    ('a sub-folder includes one it does not build on, which closes a cycle', 'flat',
     [add('whole/src/core/low/l.cpp', '#include "flat/core/high/h.hpp"')],
     ['src/core/low/l.cpp (core/low) includes flat/core/high/h.hpp (core/high), which core/low '
      'does not build on',
      'sub-folders of core in a cycle: high -> low (include/flat/core/high/h.hpp includes '
      'flat/core/low/l.hpp) -> high (src/core/low/l.cpp includes flat/core/high/h.hpp)']),
    ('sub-folders in a cycle through a file directly in their folder', 'flat',
     [add('whole/src/core/a.cpp', '#include "flat/core/high/h.hpp"'),
      add('whole/src/core/low/l.cpp', '#include "flat/core/a.hpp"')],
     ['sub-folders of core in a cycle: high -> low (include/flat/core/high/h.hpp includes '
      'flat/core/low/l.hpp) -> a (src/core/low/l.cpp includes flat/core/a.hpp) -> high '
      '(src/core/a.cpp includes flat/core/high/h.hpp)']),
    ('sub-folders of a folder that declares none, in a cycle', 'flat', MID_CYCLE,
     ['sub-folders of mid in a cycle: x -> y (src/mid/x/x.cpp includes flat/mid/y/y.hpp) -> x '
      '(include/flat/mid/y/y.hpp includes flat/mid/x/x.hpp)']),
    ('a sub-folder that is not declared', 'flat',
     [write('whole/src/core/extra/e.cpp', '#include "flat/core/low/l.hpp"\n')],
     ['folder core/extra is not declared']),
    ("sub-folders of a layer's folder, one including past its order", 'tier',
     [declare('layered/CMakeLists.txt', LOOK,
              LOOK + '\nostinel_subfolder(tier look/ink)'
                     '\nostinel_subfolder(tier look/paint ON ink)'),
      write('layered/include/tier/look/paint/brush.hpp', '#pragma once\n'),
      write('layered/src/look/paint/brush.cpp', '#include "tier/look/paint/brush.hpp"\n'),
      write('layered/src/look/ink/ink.cpp', '#include "tier/look/paint/brush.hpp"\n')],
     ['src/look/ink/ink.cpp (look/ink) includes tier/look/paint/brush.hpp (look/paint), which '
      'look/ink does not build on']),
    ("a library's file includes another library's test helper", 'tier',
     [FLAT_HELPER, add('layered/src/look/style.cpp', '#include "flat_helper.hpp"')],
     ['src/look/style.cpp includes flat_helper.hpp, which only the tests of flat hold']),
    ("a layer's tests include another library's test helper", 'tier',
     [FLAT_HELPER, add('layered/tests/look/look_fixture.hpp', '#include "flat_helper.hpp"')],
     ['tests/look/look_fixture.hpp includes flat_helper.hpp, which only the tests of flat hold']),
    ("a folder beside the library's sources includes a layer's test helper of another library",
     'flat', [write('whole/realtime/check.cpp', '#include "look_fixture.hpp"\n')],
     ['realtime/check.cpp includes look_fixture.hpp, which only the tests of tier hold']),
    ("a library's tests reach another library's tests by a relative path", 'flat',
     [write('whole/tests/whole_check.cpp',
            '#include "../../layered/tests/window/window_fixture.hpp"\n')],
     ['tests/whole_check.cpp includes ../../layered/tests/window/window_fixture.hpp, which only '
      'the tests of tier hold']),
    ("a program includes a library's test helper", 'programs',
     [FLAT_HELPER, add('programs/tool.cpp', '#include "flat_helper.hpp"')],
     ['tool.cpp includes flat_helper.hpp, which only the tests of flat hold']),
    # Wrong declarations.
    ('a declared folder that does not exist', 'flat',
     [declare('whole/CMakeLists.txt', CORE, CORE + '\nostinel_folder(flat gone ON core)')],
     ['folder gone is declared but does not exist']),
    ('a layer owns a name without files', 'tier',
     [declare('layered/CMakeLists.txt', LOOK,
              'ostinel_layer(tier look PATHS look theme palette ON base)')],
     ['layer look owns palette, which has no files']),
    ('a layer builds on a layer declared after it', 'configure',
     [declare('layered/CMakeLists.txt', LOOK,
              'ostinel_layer(tier look PATHS look theme ON window)')],
     ['ostinel_layer(tier look): ON window names no layer declared before it']),
    ('a layer owns a folder below the top', 'configure',
     [declare('layered/CMakeLists.txt', LOOK,
              'ostinel_layer(tier look PATHS look/deep theme ON base)')],
     ['ostinel_layer(tier look): look/deep is not a top folder or a top file']),
    ('two layers own the same folder', 'configure',
     [declare('layered/CMakeLists.txt', 'ostinel_layer(tier window ON look)',
              'ostinel_layer(tier window PATHS window look ON look)')],
     ['ostinel_layer(tier window): look already belongs to layer look']),
    ('a folder builds on a folder declared after it', 'configure',
     [declare('whole/CMakeLists.txt', CORE, 'ostinel_folder(flat core ON mid)')],
     ['ostinel_folder(flat core): ON mid names no folder declared before it']),
    ('a declared sub-folder without files', 'flat',
     [declare('whole/CMakeLists.txt', HIGH, HIGH + '\nostinel_subfolder(flat core/gone ON low)')],
     ['core/gone is declared but has no files']),
    ('a folder marked unordered whose sub-folders form no cycle', 'flat', [MID_UNORDERED],
     ['mid is marked unordered, but its sub-folders form no cycle']),
    ('a sub-folder builds on one declared after it', 'configure',
     [declare('whole/CMakeLists.txt', LOW, 'ostinel_subfolder(flat core/low ON high)')],
     ['ostinel_subfolder(flat core/low): ON high names no sub-folder of core declared before '
      'it']),
    ('a sub-folder of a folder that is not declared', 'configure',
     [declare('whole/CMakeLists.txt', HIGH, HIGH + '\nostinel_subfolder(flat gone/x)')],
     ['ostinel_subfolder(flat gone/x): gone is not a declared top folder']),
    ('a sub-folder named without its top folder', 'configure',
     [declare('whole/CMakeLists.txt', LOW, 'ostinel_subfolder(flat low)')],
     ['ostinel_subfolder(flat low): low is not <top folder>/<name>']),
    ('two sub-folders own the same folder', 'configure',
     [declare('whole/CMakeLists.txt', HIGH, 'ostinel_subfolder(flat core/high PATHS high low)')],
     ['ostinel_subfolder(flat core/high): low already belongs to core/low']),
    ('a folder that orders its sub-folders marked unordered', 'configure',
     [declare('whole/CMakeLists.txt', HIGH, HIGH + '\nostinel_unordered_subfolders(flat core)')],
     ['ostinel_unordered_subfolders(flat core): core declares the order of its sub-folders']),
]


def run(command):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


class Fixture:
    def __init__(self, work, cmake, ctest, generator, compiler):
        self.source = os.path.join(work, 'src')
        self.build = os.path.join(work, 'build')
        shutil.copytree(os.path.join(HERE, 'layers'), self.source)
        self.cmake, self.ctest = cmake, ctest
        self.configure_command = [cmake, '-S', self.source, '-B', self.build, '-G', generator,
                                  f'-DCMAKE_CXX_COMPILER={compiler}',
                                  f'-DOSTINEL_CMAKE={OSTINEL_CMAKE}']

    def configure(self):
        return run(self.configure_command)

    def apply(self, changes):
        """Makes the changes; returns what undoes them."""
        saved = {}
        for change in changes:
            path = os.path.join(self.source, change[1])
            if path not in saved:
                saved[path] = open(path).read() if os.path.exists(path) else None
            os.makedirs(os.path.dirname(path), exist_ok=True)
            if change[0] == 'add':
                with open(path, 'a') as f:
                    f.write(change[2] + '\n')
            elif change[0] == 'write':
                with open(path, 'w') as f:
                    f.write(change[2])
            else:
                text = open(path).read()
                assert change[2] in text, f'{change[1]} has no line {change[2]!r}'
                with open(path, 'w') as f:
                    f.write(text.replace(change[2], change[3]))
        return saved

    def undo(self, saved):
        for path, text in saved.items():
            if text is None:
                os.remove(path)
                folder = os.path.dirname(path)
                while not os.listdir(folder):
                    os.rmdir(folder)
                    folder = os.path.dirname(folder)
            else:
                with open(path, 'w') as f:
                    f.write(text)

    def check(self, library):
        """The check's exit status and the faults it printed."""
        result = run([self.ctest, '--test-dir', self.build, '-R', f'^{library}_layer_order$',
                      '--output-on-failure'])
        if f'{library}_layer_order' not in result.stdout:
            raise RuntimeError(f'no test {library}_layer_order:\n{result.stdout}')
        faults = [line[2:] for line in result.stdout.splitlines()
                  if line.startswith('  ') and not line.startswith('   ')]
        return result.returncode, faults


def configure_faults(output):
    """The CMake Error messages of a failed configure step, each on one line."""
    faults = []
    for block in re.findall(r'CMake Error at [^\n]*:\n((?:  [^\n]*\n|\n)+)', output):
        faults.append(' '.join(block.split()))
    return faults


def main(argv):
    if len(argv) != 5:
        sys.exit(__doc__)
    failures = []
    with tempfile.TemporaryDirectory(prefix='layer-check-') as work:
        fixture = Fixture(work, *argv[1:])
        first = fixture.configure()
        if first.returncode != 0:
            sys.exit(f'the fixture does not configure:\n{first.stdout}')
        for library in ('tier', 'flat', 'programs'):
            status, faults = fixture.check(library)
            if status != 0:
                failures.append(f'unchanged fixture: {library} fails with {faults}')
        for name, library, changes, expected in CASES:
            declares = any(change[0] == 'declare' for change in changes)
            saved = fixture.apply(changes)
            try:
                configured = fixture.configure() if declares else None
                if library == 'configure':
                    status = configured.returncode
                    faults = configure_faults(configured.stdout)
                elif configured is not None and configured.returncode != 0:
                    status, faults = 'configure', configure_faults(configured.stdout)
                else:
                    status, faults = fixture.check(library)
            finally:
                fixture.undo(saved)
                if declares:
                    fixture.configure()
            right = (status == 0) == (not expected) and sorted(faults) == sorted(expected)
            if not right:
                failures.append(f'{name}: expected {expected or "a pass"}, got status {status} '
                                f'with {faults}')
            print(f'{"ok  " if right else "FAIL"} {name}')
    if failures:
        print('\n'.join(failures))
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
