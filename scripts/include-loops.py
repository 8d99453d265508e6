#!/usr/bin/env python3
"""Prints the include loops among the classes of some folders.

A class is its X.h and X.cpp together; X uses Y when either file includes
Y.h. Every group of classes that reach each other is printed with its edges.
Usage: scripts/include-loops.py src/project/src/window/* src/project/src/filmstrip
Exit status 1 when there is a loop.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def classes(folders):
    files = {}
    for folder in folders:
        for name in sorted(os.listdir(folder)):
            if name.endswith(('.h', '.cpp')):
                files.setdefault(os.path.splitext(name)[0], []).append(os.path.join(folder, name))
    return files


def uses(files):
    edges = {name: set() for name in files}
    for name, paths in files.items():
        for path in paths:
            with open(path, encoding='utf-8') as source:
                for line in source:
                    match = INCLUDE.match(line)
                    if match:
                        used = os.path.splitext(os.path.basename(match.group(1)))[0]
                        if used in files and used != name:
                            edges[name].add(used)
    return edges


def loops(edges):
    # Tarjan's strongly connected components, iteratively.
    index, low, stack, on_stack, found = {}, {}, [], set(), []
    counter = 0
    for root in sorted(edges):
        if root in index:
            continue
        work = [(root, iter(sorted(edges[root])))]
        index[root] = low[root] = counter
        counter += 1
        stack.append(root)
        on_stack.add(root)
        while work:
            node, children = work[-1]
            child = next(children, None)
            if child is not None:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(edges[child]))))
                elif child in on_stack:
                    low[node] = min(low[node], index[child])
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                group = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    group.append(member)
                    if member == node:
                        break
                if len(group) > 1:
                    found.append(sorted(group))
    return found


def main():
    edges = uses(classes(sys.argv[1:]))
    groups = loops(edges)
    for group in groups:
        print(f'{len(group)} classes: {" ".join(group)}')
        for name in group:
            print(f'  {name} -> {" ".join(sorted(edges[name] & set(group)))}')
    if not groups:
        print('no include loop')
    return 1 if groups else 0


if __name__ == '__main__':
    sys.exit(main())
