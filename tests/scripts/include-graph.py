#!/usr/bin/env python3
"""Prints the include graph between the code's folders and checks it: every arrow points down the layers, inside
ui/ and platform/ the sub-folders include each other one way (no cycle), and ui/ stays drawing and deciding: it
includes no X11, Wayland or GIO header and never asks Qt which platform it runs on. Exits 1 on a violation.
    tests/scripts/include-graph.py [--check] [repository folder]
With --check it prints only the count of arrows and the violations."""
import os, re, sys, collections

args = sys.argv[1:]
check = "--check" in args
args = [a for a in args if a != "--check"]
root = args[0] if args else "."
layers = ["program", "tools", "ui", "app", "updater", "actions", "engine", "platform"]
inc = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
system = re.compile(r'^\s*#\s*include\s+[<"](X11/|xcb/|wayland-|gio/|glib|gdk/)')
bad = []
edges = collections.Counter()
def unit(path):
    parts = path.split("/")
    if parts[0] in ("ui", "platform") and len(parts) > 2:
        return parts[0] + "/" + parts[1]
    return parts[0]
for top in layers:
    for dirpath, _, files in os.walk(os.path.join(root, top)):
        for f in files:
            if not f.endswith((".h", ".cpp")):
                continue
            p = os.path.relpath(os.path.join(dirpath, f), root)
            with open(os.path.join(root, p), errors="replace") as fh:
                for number, line in enumerate(fh, 1):
                    if top == "ui" and system.match(line):
                        bad.append(f"a session's header in ui/: {p}:{number}: {line.strip()}")
                    if top == "ui" and "platformName" in line:
                        bad.append(f"ui/ asks for the platform's name: {p}:{number}")
                    m = inc.match(line)
                    if m and m.group(1).split("/")[0] in layers:
                        a, b = unit(p), unit(m.group(1))
                        if a != b:
                            edges[(a, b)] += 1
for (a, b), n in sorted(edges.items()):
    if not check:
        print(f"{a} -> {b} ({n})")
graph = collections.defaultdict(set)
for a, b in edges:
    graph[a].add(b)
# Cycles among units.
state = {}
def visit(n, stack):
    state[n] = 1
    for m in graph[n]:
        if state.get(m) == 1:
            bad.append(" -> ".join(stack[stack.index(m):] + [m]) if m in stack else f"{n} -> {m}")
        elif not state.get(m):
            visit(m, stack + [m])
    state[n] = 2
for n in list(graph):
    if not state.get(n):
        visit(n, [n])
# Arrows between top folders point down the layers (updater sits beside actions: app uses both).
rank = {"program": 0, "tools": 0, "ui": 1, "app": 2, "updater": 3, "actions": 3, "engine": 4, "platform": 5}
for a, b in edges:
    ta, tb = a.split("/")[0], b.split("/")[0]
    if ta != tb and rank[tb] <= rank[ta]:
        bad.append(f"arrow up: {a} -> {b}")
print(f"{len(edges)} arrows between {len({x for e in edges for x in e})} folders")
for b in sorted(set(bad)):
    print("VIOLATION:", b)
sys.exit(1 if bad else 0)
