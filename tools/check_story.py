#!/usr/bin/env python3
"""Checks the story's dialogue files (src/Model/story/*.json) against the
form the game relies on: rows per list, speaker codes, text lengths.
Prints a line per list and a summary; exits 1 on any fault."""
import json, sys, os

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "Model", "story")
PHASES = ["prev_explode", "prev_charge", "after_charge", "after_conversation", "after_explode"]
ROWS = {1: [9, 19, 4, 11, 18], 2: [6, 14, 9, 7, 19], 3: [6, 12, 6, 12, 22], 4: [11, 11, 6, 8, 17],
        5: [3, 13, 5, 8, 22], 6: [3, 15, 4, 14, 13], 7: [6, 9, 4, 8, 15], 8: [2, 20, 3, 6, 15],
        9: [4, 20, 2, 13, 11], 10: [6, 9, 2, 8, 34]}
TUTORIAL = {"tutorial": 34, "charge_tutorial": 10, "charge_tutorial2": 3, "charge_tutorial3": 13}
C_LISTS = {(1, "after_conversation"), (7, "after_conversation"), (2, "prev_explode"), (4, "prev_explode"),
           (10, "after_explode")}
faults = []
totals = {}

def check(name, rows, want, allowed):
    if len(rows) != want:
        faults.append(f"{name}: {len(rows)} rows, want {want}")
    codes = {}
    for i, row in enumerate(rows):
        if not (isinstance(row, list) and len(row) == 2 and all(isinstance(x, str) for x in row)):
            faults.append(f"{name}[{i}]: not a [code, text] row")
            continue
        code, text = row
        codes[code] = codes.get(code, 0) + 1
        totals[code] = totals.get(code, 0) + 1
        if code not in allowed:
            faults.append(f"{name}[{i}]: code {code}")
        n, b = len(text), len(text.encode())
        if not (1 <= n <= 57) or b > 169 or "\n" in text or "\r" in text:
            faults.append(f"{name}[{i}]: {n} chars {b} bytes: {text}")
    print(f"{name:34} {len(rows):3} {codes}")

tut = json.load(open(os.path.join(ROOT, "tutorial.json"), encoding="utf-8"))
for k, n in TUTORIAL.items():
    check(k, tut[k], n, "AB")
bs = 0
for s in range(1, 11):
    d = json.load(open(os.path.join(ROOT, f"stage{s:02}.json"), encoding="utf-8"))
    name = d["sampleName"]
    if not (6 <= len(name) <= 12):
        faults.append(f"stage {s}: sampleName {name} has {len(name)} chars")
    for p, n in zip(PHASES, ROWS[s]):
        allowed = "AB" + ("C" if (s, p) in C_LISTS else "") + ("DE" if (s, p) == (10, "after_explode") else "")
        rows = d["conversation"][p]
        check(f"stage {s} {p}", rows, n, allowed)
        if (s, p) in C_LISTS:
            c = sum(1 for r in rows if r[0] == "C")
            if c != 1:
                faults.append(f"stage {s} {p}: {c} C rows, want 1")
        bs += sum(r[1].count("\b") for r in rows)
        if any("\b" in r[1] for r in rows) and (s, p) != (1, "after_explode"):
            faults.append(f"stage {s} {p}: a backspace outside stage 1's after_explode")
    if s == 10 and d["conversation"]["after_explode"][-1][0] != "C":
        faults.append("stage 10 after_explode does not end on C")
print("totals", dict(sorted(totals.items())), "rows", sum(totals.values()))
want = {"A": 283, "B": 282, "C": 5, "D": 10, "E": 4}
if totals != want:
    faults.append(f"totals {totals}, want {want}")
if bs != 1:
    faults.append(f"{bs} backspaces, want 1")
for f in faults:
    print("FAULT", f)
sys.exit(1 if faults else 0)
