#!/usr/bin/env python3
"""Checks one library's includes against the layers it declares.

Run by CTest as  check_layers.py <library dir> <map file>;  the map is written by
ostinel_library or ostinel_layered_library (cmake/ostinel.cmake) and holds lines of words:

    namespace <ns>
    layered                                   (only for a library split into layers)
    unit <name> paths <top names...> on <units it builds on...>

A unit is a layer of a layered library, or a top folder of a whole one. A module's unit is
read from its top name under include/<ns>/ and src/: its top folder, or the file's own stem
for a file at the top (a header beside the folder of the same name belongs to that folder).
The rules:
  - a file includes only modules of its own unit and of the units it builds on, directly or
    through them; quoted and angled includes alike, private headers of src/ too;
  - in a layered library every top name belongs to a layer, and the tests of a layer live in
    tests/<layer>/ under the same rule; in a whole library every top folder is declared, and
    the files at the top are free;
  - the top names, linked by the includes between their files, form no cycle through a
    folder, whatever was declared.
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


def read_map(path):
    namespace, layered, units = None, False, {}
    with open(path, encoding='utf-8') as lines:
        for number, line in enumerate(lines, 1):
            words = line.split()
            if not words:
                continue
            if words[0] == 'namespace' and len(words) == 2:
                namespace = words[1]
            elif words[0] == 'layered' and len(words) == 1:
                layered = True
            elif words[0] == 'unit' and len(words) >= 3 and words[2] == 'paths' and 'on' in words:
                split = words.index('on')
                units[words[1]] = {'paths': words[3:split], 'on': words[split + 1:]}
            else:
                broken(f'{path}:{number}: unreadable line: {line.rstrip()}')
    if namespace is None:
        broken(f'{path}: no namespace line')
    return namespace, layered, units


def walk(root):
    """Relative paths of the C++ files under root, sorted."""
    found = []
    for folder, dirs, files in os.walk(root):
        dirs.sort()
        for name in sorted(files):
            if SOURCE.search(name):
                found.append(os.path.relpath(os.path.join(folder, name), root))
    return found


def module_of(relative):
    return SOURCE.sub('', relative)


def top_of(module):
    return module.split('/')[0]


class Library:
    def __init__(self, root, namespace, layered, units):
        self.root = root
        self.ns = namespace
        self.layered = layered
        self.units = units
        self.public = os.path.join(root, 'include', namespace)
        self.private = os.path.join(root, 'src')
        self.tests = os.path.join(root, 'tests')
        self.faults = []
        self.owner = {path: unit for unit, declared in units.items() for path in declared['paths']}

    def folders(self):
        names = set()
        for base in (self.public, self.private):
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

    def reach(self):
        """Each unit with the units it builds on, directly or through them."""
        below = {}
        for unit in self.units:  # declaration order: each builds only on units before it
            reached = {unit}
            for other in self.units[unit]['on']:
                reached |= below.get(other, set())
            below[unit] = reached
        return below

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

    def check_includes(self):
        reach = self.reach()
        graph = {}  # top name -> {top name: first include that links them}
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
            with open(path, encoding='utf-8', errors='replace') as text:
                for line in text:
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    header = match.group(2)
                    included, helper_layer = self.resolve(path, match.group(1), header)
                    if included is not None:
                        theirs = self.unit_of_top(top_of(included))
                        if top is not None and top_of(included) != top:
                            graph.setdefault(top, {}).setdefault(
                                top_of(included), f'{shown} includes {header}')
                    elif helper_layer is not None:
                        theirs = helper_layer if helper_layer in self.units else None
                    else:
                        continue
                    if own is None or theirs is None or theirs in reach[own]:
                        continue
                    self.faults.append(f'{shown} ({own}) includes {header} ({theirs}), '
                                       f'which {own} does not build on')
        self.check_cycles(graph)

    def check_cycles(self, graph):
        folders = self.folders()
        for component in strongly_connected(graph):
            if len(component) > 1 and component & folders:
                start = min(component & folders)
                path = shortest_cycle(graph, start, component)
                steps = ' -> '.join(f'{b} ({graph[a][b]})' for a, b in zip(path, path[1:]))
                self.faults.append(f'top folders in a cycle: {start} -> {steps}')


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
        broken('usage: check_layers.py <library dir> <map file>')
    namespace, layered, units = read_map(argv[2])
    library = Library(os.path.abspath(argv[1]), namespace, layered, units)
    library.check_declarations()
    library.check_includes()
    if library.faults:
        print(f'{namespace}: includes against the declared layers:')
        for fault in library.faults:
            print(f'  {fault}')
        return 1
    print(f'{namespace}: the declared layers hold')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
