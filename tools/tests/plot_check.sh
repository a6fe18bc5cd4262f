#!/usr/bin/env bash
# --plot and --csv on a drive of the virtual vehicle: the SVG is well-formed
# XML with one path per chosen parameter, axes in their units and a title with
# the device and the date; a parameter without a value is explained; every CSV
# row holds the values of the frame the trace shows at its time, decoded anew
# from the trace's bytes.
set -uo pipefail
tree=$1
source "$(dirname "$0")/monitor_env.sh"
monitor_env "$tree" plot

"${monitor[@]}" -t 3 --plot "$dir/drive.svg" --csv "$dir/drive.csv" --spn 190,84,110 >"$dir/trace.txt" 2>&1 ||
  fail "exit status $?"
tail -n 3 "$dir/trace.txt"
grep -q "^3 parameter(s) plotted in $dir/drive.svg\$" "$dir/trace.txt" || fail "the summary does not count 3 plotted parameters"

verdict=$(python3 - "$dir/drive.svg" "$dir/drive.csv" "$dir/trace.txt" <<'PY'
import csv, re, sys
import xml.etree.ElementTree as ET

svg, table, trace = sys.argv[1:4]
ns = "{http://www.w3.org/2000/svg}"
root = ET.parse(svg).getroot()  # raises on XML that is not well-formed
problems = []
if root.tag != ns + "svg":
    problems.append("the root is not an SVG element")
paths = root.findall(".//" + ns + "path")
if len(paths) != 3:
    problems.append("%d paths, not one per parameter (3)" % len(paths))
for p in paths:
    if not re.match(r"^M[0-9.]+ [0-9.]+( [LM][0-9.]+ [0-9.]+)+$", p.get("d", "")):
        problems.append("a path without a line: %r" % p.get("d", "")[:40])
texts = [t.text for t in root.iter(ns + "text")]
for label in ("rpm", "km/h", "\u00b0C", "time (s)"):
    if label not in texts:
        problems.append("no axis labelled %s" % label)
title = root.find(ns + "title")
if title is None or not re.match(r"^QUARLEX device 1 \(KELT\), J1939:Baud=250, \d{4}-\d\d-\d\d \d\d:\d\d:\d\d$", title.text or ""):
    problems.append("the title %r does not name the device and the date" % (title.text if title is not None else None))

# The trace's frames by time and source (several may share a microsecond): PGN and data bytes.
frames = {}
line = re.compile(r"^ *(\d+\.\d{6})  \d  ([0-9A-F]{4}) \S* +([0-9A-F]{2}) -> [0-9A-F]{2}  \[8\] ((?:[0-9A-F]{2} ?){8})")
for text in open(trace):
    m = line.match(text)
    if m:
        frames.setdefault((m.group(1), m.group(3)), []).append((m.group(2), bytes.fromhex(m.group(4))))

def expected(pgn, data):
    # Engine speed, vehicle speed, coolant temperature as SAE J1939-71 scales them.
    def word(i):
        raw = data[i] | data[i + 1] << 8
        return "" if raw >= 0xFB00 else raw * 0.125 if pgn == "F004" else raw / 256
    return [word(3) if pgn == "F004" else "", word(1) if pgn == "FEF1" else "",
            ("" if data[0] >= 0xFB else data[0] - 40) if pgn == "FEEE" else ""]

rows = list(csv.reader(open(table)))
if rows[0] != ["time_s", "source", "190 engine speed (rpm)", "84 vehicle speed (km/h)", "110 coolant temperature (degC)"]:
    problems.append("header %r" % rows[0])
checked = 0
for row in rows[1:]:
    candidates = frames.get((row[0], row[1]))
    if candidates is None:
        problems.append("row %r has no frame in the trace" % row)
        continue
    wants = [expected(*frame) for frame in candidates]
    got = [float(v) if v else "" for v in row[2:]]
    if got not in wants:
        problems.append("row %r, the frames say %r" % (row, wants))
    checked += 1
if checked < 50:
    problems.append("only %d rows" % checked)
print("; ".join(problems[:5]) if problems else "ok %d" % checked)
PY
)
echo "svg and csv: $verdict"
[[ "$verdict" == ok* ]] || fail "svg and csv: $verdict"
! grep -q '^  no value of' "$dir/trace.txt" || fail "a parameter of the drive is said to have no value"

# Engine hours come only on request: their column stays empty, and the
# summary and the chart say why.
"${monitor[@]}" -t 1 --plot "$dir/hours.svg" --csv "$dir/hours.csv" --spn 190,247 >"$dir/hours.txt" 2>&1 ||
  fail "--spn 190,247: exit status $?"
readonly kHours='SPN 247 engine hours: no FEE5 HOURS message came (a group sent only on request comes after -r FEE5, with an address of -a)'
grep -qxF "  no value of $kHours" "$dir/hours.txt" || fail "the summary does not say why engine hours have no value"
grep -qF ">$kHours</text>" "$dir/hours.svg" || fail "the chart does not say why engine hours have no value"
grep -q '^1 parameter(s) plotted' "$dir/hours.txt" || fail "--spn 190,247: not 1 parameter plotted"
finish
