# Stays of a run in the tool's own source files (.cpp), from main() on: a
# stay is a run of execution in one file; the module and headers are
# looked through (time in them belongs to the tool file that called).
import subprocess, sys, collections, os
trace, root = sys.argv[1], sys.argv[2]
prefix = os.path.join(root, sys.argv[3] if len(sys.argv) > 3 else "tool") + "/"
events = [l.split() for l in open(trace)]
addrs = collections.defaultdict(set)
for kind, obj, a in events: addrs[obj].add(a)
where = {}; names = {}
for obj, s in addrs.items():
    s = sorted(s)
    res = subprocess.run(["addr2line", "-f", "-e", obj] + ["0x"+a for a in s], capture_output=True, text=True).stdout.split("\n")
    for i, a in enumerate(s): where[(obj, a)] = res[2*i+1].split(":")[0]; names[(obj, a)] = res[2*i]
stack = []; seq = []; started = False
for kind, obj, a in events:
    f = where[(obj, a)]
    if names[(obj, a)] == "main": started = True
    if kind == "E": stack.append(f)
    else: stack.pop()
    if not started: continue
    top = next((x for x in reversed(stack) if x.startswith(prefix) and x.endswith(".cpp")), None)
    if top and (not seq or seq[-1] != top): seq.append(top)
left = set(); returns = 0; prev = None; marks = []
for f in seq:
    r = f in left
    if r: returns += 1
    marks.append(("R " if r else "  ") + os.path.relpath(f, root))
    if prev and prev != f: left.add(prev)
    prev = f
print(len(seq), "stays in", len(set(seq)), "files,", returns, "returns")
stop = sys.argv[4] if len(sys.argv) > 4 else None
print("\n".join(marks))
