#!/usr/bin/env python3
"""Fails when folders under src/ include each other in a circle.

A folder depends on another when one of its files includes "other/...". Prints the folder
graph, and each cycle found.
"""
import os
import re
import sys

src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../../src")
include = re.compile(r'^\s*#\s*include\s+"([A-Za-z0-9_]+)/', re.M)
deps = {}
for folder in sorted(os.listdir(src)):
    path = os.path.join(src, folder)
    if not os.path.isdir(path):
        continue
    uses = deps.setdefault(folder, set())
    for root, _, files in os.walk(path):
        for name in files:
            if name.endswith((".h", ".hpp", ".cpp", ".cc")):
                with open(os.path.join(root, name), encoding="utf-8", errors="replace") as f:
                    uses.update(m for m in include.findall(f.read()) if m != folder)

for folder, uses in sorted(deps.items()):
    print(f"{folder} -> {' '.join(sorted(uses)) or '-'}")

cycles = []
state = {}


def visit(folder, path):
    state[folder] = "open"
    for used in sorted(deps.get(folder, ())):
        if state.get(used) == "open":
            cycles.append(path[path.index(used):] + [used])
        elif used not in state:
            visit(used, path + [used])
    state[folder] = "done"


for folder in sorted(deps):
    if folder not in state:
        visit(folder, [folder])
for cycle in cycles:
    print("cycle: " + " -> ".join(cycle))
sys.exit(1 if cycles else 0)
