#!/usr/bin/env python3
"""Checks one library's includes against the layers it declares, or those of a folder outside
the libraries against the one rule that holds there (the last below).

Run by CTest as  check_layers.py <folder> <map file>;  the map is written by ostinel_library,
ostinel_layered_library or ostinel_include_check (cmake/ostinel.cmake) and holds lines of words:

    namespace <ns>                            (a library)
    outside <name>                            (a folder outside the libraries, as of programs)
    layered                                   (only for a library split into layers)
    unit <name> paths <top names...> on <units it builds on...>
    sub <top> <name> paths <names in top...> on <sub-units of top it builds on...>
    unordered <top>
    others <file>                             (one line "<library> <its tests folder>" each)

A unit is a layer of a layered library, or a top folder of a whole one. A module's unit is
read from its top name under include/<ns>/ and src/: its top folder, or the file's own stem
for a file at the top (a header beside the folder of the same name belongs to that folder).
One level down, a module's second name is read the same way inside its top folder. The rules:
  - a file includes only modules of its own unit and of the units it builds on, directly or
    through them; quoted and angled includes alike, private headers of src/ too;
  - in a layered library every top name belongs to a layer, and the tests of a layer live in
    tests/<layer>/ under the same rule; in a whole library every top folder is declared, and
    the files at the top are free;
  - the top names, linked by the includes between their files, form no cycle through a
    folder, whatever was declared;
  - inside every top folder the second names form no cycle through a sub-folder either, but
    in a top folder marked unordered, whose cycle is known and waits to be taken apart; the
    mark goes once the cycle has gone;
  - a top folder that declares sub-units (sub lines) declares every sub-folder, and its files
    include only their own sub-unit's and those it builds on; files directly inside the top
    folder and undeclared stems are free;
  - no file anywhere in the folder, tests and programs included, includes a test helper of
    another library's tests/ folder: what libraries share for tests lives in their testing/
    targets.
The declarations themselves (top names only, each owned once, built only on units declared
before) are checked where they are made, in cmake/ostinel.cmake.
Exit status 0 when all hold; 1 with one line per fault otherwise; 2 for a broken map.
"""

import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
SOURCE = re.compile(r'\.(hpp|h|inl|cpp)$')


def broken(message):
    print(message, file=sys.stderr)
    sys.exit(2)


def words_after(words, key):
    """The words between `key` and the next keyword `on` (or the end)."""
    split = words.index('on')
    return words[words.index(key) + 1:split], words[split + 1:]


def read_map(path):
    found = {'namespace': None, 'outside': None, 'layered': False, 'units': {}, 'subs': {},
             'unordered': [], 'others': None}
    with open(path, encoding='utf-8') as lines:
        for number, line in enumerate(lines, 1):
            words = line.split()
            if not words:
                continue
            if words[0] in ('namespace', 'outside', 'others') and len(words) == 2:
                found[words[0]] = words[1]
            elif words[0] == 'layered' and len(words) == 1:
                found['layered'] = True
            elif words[0] == 'unit' and len(words) >= 3 and words[2] == 'paths' and 'on' in words:
                paths, on = words_after(words, 'paths')
                found['units'][words[1]] = {'paths': paths, 'on': on}
            elif words[0] == 'sub' and len(words) >= 4 and words[3] == 'paths' and 'on' in words:
                paths, on = words_after(words, 'paths')
                found['subs'].setdefault(words[1], {})[words[2]] = {'paths': paths, 'on': on}
            elif words[0] == 'unordered' and len(words) == 2:
                found['unordered'].append(words[1])
            else:
                broken(f'{path}:{number}: unreadable line: {line.rstrip()}')
    if (found['namespace'] is None) == (found['outside'] is None):
        broken(f'{path}: neither one namespace line nor one outside line')
    return found


def read_others(path, root):
    """(library, tests folder) of every other library."""
    others = []
    with open(path, encoding='utf-8') as lines:
        for line in lines:
            if line.strip():
                library, folder = line.rstrip('\n').split(' ', 1)
                if os.path.abspath(folder) != os.path.join(root, 'tests'):
                    others.append((library, os.path.abspath(folder)))
    return others


def walk(root):
    """Relative paths of the C++ files under root, sorted."""
    found = []
    for folder, dirs, files in os.walk(root):
        dirs.sort()
        for name in sorted(files):
            if SOURCE.search(name):
                found.append(os.path.relpath(os.path.join(folder, name), root))
    return found


def includes(path):
    """(quote, header) of each include line of a file."""
    with open(path, encoding='utf-8', errors='replace') as text:
        for line in text:
            match = INCLUDE.match(line)
            if match:
                yield match.group(1), match.group(2)


def module_of(relative):
    return SOURCE.sub('', relative)


def top_of(module):
    return module.split('/')[0]


def second_of(module):
    """The name one level down in the module's top folder, or None for a file at the top."""
    parts = module.split('/')
    return parts[1] if len(parts) > 1 else None


def below_each(units):
    """Each unit with the units it builds on, directly or through them."""
    below = {}
    for unit in units:  # declaration order: each builds only on units before it
        reached = {unit}
        for other in units[unit]['on']:
            reached |= below.get(other, set())
        below[unit] = reached
    return below


def names_under(base, depth):
    """The include names of the C++ files under base, as seen from base and, with depth 1, also
    from each folder inside it."""
    names = set()
    if os.path.isdir(base):
        for relative in walk(base):
            parts = relative.split(os.sep)
            for start in range(min(depth, len(parts) - 1) + 1):
                names.add('/'.join(parts[start:]))
    return names


class TestHelpers:
    """Includes of another library's test helpers. Each library's tests find their helpers in
    tests/ or, split into layers, in tests/<layer>/; a folder reaches its own headers from its
    top, its include/, src/, tests/ (and the layers' folders in it) and testing/include/."""

    def __init__(self, root, others):
        self.root = root
        self.others = others
        self.own = names_under(root, 0) | names_under(os.path.join(root, 'tests'), 1)
        for base in ('include', 'src', os.path.join('testing', 'include')):
            self.own |= names_under(os.path.join(root, base), 0)
        self.holder = {}
        for library, folder in others:
            for name in names_under(folder, 1):
                self.holder.setdefault(name, library)

    def holder_of(self, path, quote, header):
        """The library whose tests alone hold the included file, or None."""
        if quote == '"':
            here = os.path.normpath(os.path.join(os.path.dirname(path), header))
            if os.path.isfile(here):
                for library, folder in self.others:
                    if here.startswith(folder + os.sep):
                        return library
                return None
        if header in self.own:
            return None
        return self.holder.get(header)

    def faults(self):
        found = []
        for relative in walk(self.root):
            path = os.path.join(self.root, relative)
            for quote, header in includes(path):
                library = self.holder_of(path, quote, header)
                if library is not None:
                    found.append(f'{relative} includes {header}, which only the tests of '
                                 f'{library} hold')
        return found


class Library:
    def __init__(self, root, declared):
        self.root = root
        self.ns = declared['namespace']
        self.layered = declared['layered']
        self.units = declared['units']
        self.subs = declared['subs']
        self.unordered = declared['unordered']
        self.public = os.path.join(root, 'include', self.ns)
        self.private = os.path.join(root, 'src')
        self.tests = os.path.join(root, 'tests')
        self.faults = []
        self.owner = {path: unit for unit, d in self.units.items() for path in d['paths']}
        self.sub_owner = {top: {path: name for name, d in subs.items() for path in d['paths']}
                          for top, subs in self.subs.items()}

    def folders(self, top=None):
        """The top folders, or the sub-folders of one top folder."""
        names = set()
        for base in (self.public, self.private):
            base = os.path.join(base, top) if top else base
            if os.path.isdir(base):
                names |= {n for n in os.listdir(base) if os.path.isdir(os.path.join(base, n))}
        return names

    def modules(self):
        """(path shown in faults, absolute path, module) for the files of include/<ns>/ and src/."""
        for base, shown in ((self.public, f'include/{self.ns}'), (self.private, 'src')):
            if os.path.isdir(base):
                for relative in walk(base):
                    yield f'{shown}/{relative}', os.path.join(base, relative), module_of(relative)

    def unit_of_top(self, top):
        """The unit of a top name, or None for a free file at the top of a whole library."""
        return self.owner.get(top)

    def resolve(self, includer, quote, header):
        """The included module of this library (None: another library's header or a test
        helper), and for a test helper of a layered library its layer."""
        if header.startswith(self.ns + '/'):
            return module_of(header[len(self.ns) + 1:]), None
        here = os.path.normpath(os.path.join(os.path.dirname(includer), header))
        if quote == '"' and os.path.isfile(here):
            for base in (self.public, self.private):
                if here.startswith(base + os.sep):
                    return module_of(os.path.relpath(here, base)), None
            if self.layered and here.startswith(self.tests + os.sep):
                return None, os.path.relpath(here, self.tests).split(os.sep)[0]
        if os.path.isfile(os.path.join(self.private, header)):
            return module_of(header), None
        return None, None

    def check_declarations(self):
        if self.layered:
            tops = {top_of(module) for _, _, module in self.modules()}
            for path, unit in sorted(self.owner.items()):
                if path not in tops:
                    self.faults.append(f'layer {unit} owns {path}, which has no files')
        else:
            for folder in sorted(self.folders() - set(self.units)):
                self.faults.append(f'folder {folder} is not declared')
            for folder in sorted(set(self.units) - self.folders()):
                self.faults.append(f'folder {folder} is declared but does not exist')
        seconds = {}
        for _, _, module in self.modules():
            if second_of(module):
                seconds.setdefault(top_of(module), set()).add(second_of(module))
        for top in sorted(self.subs):
            owned = self.sub_owner[top]
            for folder in sorted(self.folders(top) - set(owned)):
                self.faults.append(f'folder {top}/{folder} is not declared')
            for path in sorted(set(owned) - seconds.get(top, set())):
                self.faults.append(f'{top}/{path} is declared but has no files')

    def check_includes(self):
        reach = below_each(self.units)
        sub_reach = {top: below_each(subs) for top, subs in self.subs.items()}
        graph = {}  # top name -> {top name: first include that links them}
        sub_graphs = {}  # top folder -> the same graph of the second names inside it
        files = [(shown, path, module, None) for shown, path, module in self.modules()]
        if self.layered and os.path.isdir(self.tests):
            files += [(f'tests/{relative}', os.path.join(self.tests, relative), None, relative)
                      for relative in walk(self.tests)]
        for shown, path, module, test in files:
            if test is not None:
                if '/' not in test:
                    self.faults.append(f'{shown}: tests belong in the folder of their layer')
                    continue
                own = test.split('/')[0]
                if own not in self.units:
                    self.faults.append(f'{shown}: tests/{own} is not a layer')
                    continue
                top = None
            else:
                top = top_of(module)
                own = self.unit_of_top(top)
                if own is None and self.layered:
                    self.faults.append(f'{shown}: belongs to no layer')
                    continue
            for quote, header in includes(path):
                included, helper_layer = self.resolve(path, quote, header)
                if included is not None:
                    theirs = self.unit_of_top(top_of(included))
                    if top is not None and top_of(included) != top:
                        graph.setdefault(top, {}).setdefault(
                            top_of(included), f'{shown} includes {header}')
                    elif top is not None:
                        self.check_inside(top, module, included, shown, header, sub_graphs,
                                          sub_reach)
                elif helper_layer is not None:
                    theirs = helper_layer if helper_layer in self.units else None
                else:
                    continue
                if own is None or theirs is None or theirs in reach[own]:
                    continue
                self.faults.append(f'{shown} ({own}) includes {header} ({theirs}), '
                                   f'which {own} does not build on')
        self.check_cycles(graph, self.folders(), 'top folders')
        cyclic = {top for top in sorted(self.folders())
                  if self.check_cycles(sub_graphs.get(top, {}), self.folders(top),
                                       f'sub-folders of {top}', quiet=top in self.unordered)}
        for top in sorted(set(self.unordered) - cyclic):
            self.faults.append(f'{top} is marked unordered, but its sub-folders form no cycle')

    def check_inside(self, top, module, included, shown, header, sub_graphs, sub_reach):
        """An include between two modules of one top folder, one level down."""
        mine, its = second_of(module), second_of(included)
        if mine is None or its is None or mine == its:
            return
        sub_graphs.setdefault(top, {}).setdefault(mine, {}).setdefault(
            its, f'{shown} includes {header}')
        owner = self.sub_owner.get(top, {})
        own, theirs = owner.get(mine), owner.get(its)
        if own is None or theirs is None or theirs in sub_reach[top][own]:
            return
        self.faults.append(f'{shown} ({top}/{own}) includes {header} ({top}/{theirs}), '
                           f'which {top}/{own} does not build on')

    def check_cycles(self, graph, folders, what, quiet=False):
        """Reports each cycle of the graph through one of the folders (quiet: a known one, not
        reported); returns how many there are."""
        count = 0
        for component in strongly_connected(graph):
            if len(component) > 1 and component & folders:
                count += 1
                if quiet:
                    continue
                start = min(component & folders)
                path = shortest_cycle(graph, start, component)
                steps = ' -> '.join(f'{b} ({graph[a][b]})' for a, b in zip(path, path[1:]))
                self.faults.append(f'{what} in a cycle: {start} -> {steps}')
        return count


def strongly_connected(graph):
    """Tarjan's components of the graph, iteratively."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []
    nodes = sorted(set(graph) | {b for edges in graph.values() for b in edges})
    for root in nodes:
        if root in index:
            continue
        work = [(root, iter(sorted(graph.get(root, {}))))]
        index[root] = low[root] = len(index)
        stack.append(root)
        on_stack.add(root)
        while work:
            node, edges = work[-1]
            advanced = False
            for nxt in edges:
                if nxt not in index:
                    index[nxt] = low[nxt] = len(index)
                    stack.append(nxt)
                    on_stack.add(nxt)
                    work.append((nxt, iter(sorted(graph.get(nxt, {})))))
                    advanced = True
                    break
                if nxt in on_stack:
                    low[node] = min(low[node], index[nxt])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = set()
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.add(member)
                    if member == node:
                        break
                found.append(component)
    return found


def shortest_cycle(graph, start, within):
    """start, ..., start along the fewest edges inside the component."""
    previous = {start: None}
    queue = [start]
    for node in queue:
        for nxt in sorted(graph.get(node, {})):
            if nxt not in within:
                continue
            if nxt == start:
                path = []
                while node is not None:
                    path.append(node)
                    node = previous[node]
                return path[::-1] + [start]
            if nxt not in previous:
                previous[nxt] = node
                queue.append(nxt)
    return [start, start]


def main(argv):
    if len(argv) != 3:
        broken('usage: check_layers.py <folder> <map file>')
    declared = read_map(argv[2])
    root = os.path.abspath(argv[1])
    faults = []
    if declared['namespace'] is not None:
        library = Library(root, declared)
        library.check_declarations()
        library.check_includes()
        faults = library.faults
    if declared['others'] is not None:
        faults += TestHelpers(root, read_others(declared['others'], root)).faults()
    name = declared['namespace'] or declared['outside']
    if faults:
        print(f'{name}: includes against the declared layers:')
        for fault in faults:
            print(f'  {fault}')
        return 1
    print(f'{name}: the declared layers hold')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
