#!/usr/bin/env bash
# Runs the translator over the wild shaders (../shared/wild: real shaders
# from public repositories, compiled by the same compiler as the corpus)
# through the shared differential harness. The harness translates every job
# and gives each one its static checks (the translation, spirv-val of the
# module, the shape of .res.json), then runs every shader its runs file
# describes on lavapipe against its GLSL. Every job must give "PASS name" or,
# when its runs file entry does not run it, "SKIP name: reason". The
# entries of the shared known-differences.txt (and, for the GLSL back end,
# known-differences-glsl.txt) must instead give their recorded line as far
# as its first " got " (what follows may be an undefined value or a note),
# and the whole line when it has none, such as a translation refused on
# purpose: a fix shows as well as a new difference. A shared entry this tree
# has fixed is replaced by its entry in wild-known-differences-fixed.txt
# beside this script (same layout, with the line the shader gives now); an
# entry there for a key neither shared file lists is a problem.
# With "glsl" as fourth argument the tool is the GLSL back end's
# (fenkvanter-glsl), which compiles each text with glslang in-process and
# fails the job when glslang rejects it: every job that did not fail must
# then have left its text beside a module glslang wrote.
# Args: tool path, repo root, scratch dir[, glsl]. Exits 77 (skipped) when
# the wild set or the harness is absent; under CI a missing vkrun is a
# failure.
set -uo pipefail
TOOL="$1"; ROOT="$2"; SCRATCH="$3"; BACKEND="${4:-spirv}"
SHARED="${ZV_SHARED_DIR:-$ROOT/../shared}"
DIFFTEST="$SHARED/tools/difftest/difftest"
WILD="$SHARED/wild"
if [ ! -f "$WILD/jobs.json" ] || [ ! -f "$DIFFTEST" ]; then
  echo "wild shaders or difftest absent: skipped"; exit 77
fi
case "$BACKEND" in
  spirv|glsl) ;;
  *) echo "unknown back end '$BACKEND' (spirv or glsl)"; exit 2 ;;
esac
. "$ROOT/tests/e2e/lib/require_vkrun.sh"
rm -rf "$SCRATCH"; mkdir -p "$SCRATCH"
python3 "$DIFFTEST" --translator "$TOOL" --corpus "$WILD" --runs "$WILD/runs.json" --vkrun "$VKRUN" \
  --keep "$SCRATCH/keep" -j "$(nproc)" > "$SCRATCH/difftest.log" 2>&1
rc=$?
fail=0
# Status 1 says some shader failed, which the check below sorts out; any
# other status is the harness's own failure.
if [ "$rc" -ne 0 ] && [ "$rc" -ne 1 ]; then
  cat "$SCRATCH/difftest.log"
  echo "difftest ended with status $rc (harness error)"; fail=1
fi
python3 - "$WILD" "$SCRATCH/difftest.log" "$SCRATCH/keep/out" "$BACKEND" \
  "$ROOT/tests/e2e/wild-known-differences-fixed.txt" <<'PY' || fail=1
import json, os, struct, sys

wild, log_path, out_dir, backend, fixed_path = sys.argv[1:6]
problems = []

def known_differences(path):
    """KEY at the start of a line, then its indented "difftest: LINE" and
    "why: ..." lines; '#' starts a comment line."""
    entries, key = {}, None
    if not os.path.exists(path):
        return entries
    for number, raw in enumerate(open(path, encoding="utf-8"), 1):
        line = raw.rstrip("\n")
        text = line.strip()
        if not text or text.startswith("#"):
            continue
        if not line[0].isspace():
            key = text
            if key in entries:
                problems.append(f"{os.path.basename(path)}:{number}: {key} is listed twice")
            entries[key] = None
        elif key is not None and text.startswith("difftest:"):
            entries[key] = text[len("difftest:"):].strip()
    for key, value in entries.items():
        if not value:
            problems.append(f"{os.path.basename(path)}: {key} has no difftest line")
    return {k: v for k, v in entries.items() if v}

known = known_differences(os.path.join(wild, "known-differences.txt"))
glsl_only = known_differences(os.path.join(wild, "known-differences-glsl.txt"))
if backend == "glsl":
    for key, value in glsl_only.items():
        if key in known:
            problems.append(f"known-differences-glsl.txt: {key} is in known-differences.txt too")
        known[key] = value
# The shared entries this tree has fixed: each replaces the shared entry of
# its key where that entry applies.
for key, value in known_differences(fixed_path).items():
    if key in known:
        known[key] = value
    elif key not in glsl_only:
        problems.append(f"{os.path.basename(fixed_path)}: {key} is in neither shared known-differences file")

keys = [job["key"] for job in json.load(open(os.path.join(wild, "jobs.json"), encoding="utf-8"))]
if not keys:
    problems.append("no jobs in jobs.json")
for key in sorted(set(known) - set(keys)):
    problems.append(f"known difference for a shader that is no job: {key}")

lines = {}
for line in open(log_path, encoding="utf-8", errors="replace"):
    line = line.rstrip("\n")
    verdict, _, rest = line.partition(" ")
    if verdict in ("PASS", "FAIL", "SKIP") and rest:
        name = rest.split(": ", 1)[0]
        lines.setdefault(name, []).append(line)

def holds(recorded, actual):
    cut = recorded.find(" got ")
    if cut < 0:
        return actual == recorded
    return actual.startswith(recorded[:cut + len(" got ")])

counts = {"passed": 0, "skipped": 0, "known differences held": 0}
for key in keys:
    got = lines.get(key, [])
    if len(got) != 1:
        problems.append(f"{key}: {len(got)} harness lines instead of one" +
                        "".join(f"\n  {g}" for g in got))
        continue
    actual = got[0]
    if key in known:
        if holds(known[key], actual):
            counts["known differences held"] += 1
        else:
            problems.append(f"known difference changed for {key}:\n"
                            f"  expected: {known[key]}\n  actual:   {actual}")
    elif actual == f"PASS {key}":
        counts["passed"] += 1
    elif actual.startswith(f"SKIP {key}: "):
        counts["skipped"] += 1
    else:
        problems.append(f"unexpected: {actual}")
        continue
    # The GLSL back end's module is glslang's compile of the text beside it
    # (generator 8 is glslang), which the harness checked with spirv-val.
    if backend == "glsl" and not actual.startswith("FAIL"):
        text, module = os.path.join(out_dir, key + ".glsl"), os.path.join(out_dir, key + ".spv")
        if not os.path.isfile(text) or not os.path.isfile(module):
            problems.append(f"{key}: no GLSL text or no module beside it in {out_dir}")
        else:
            header = open(module, "rb").read(12)
            if len(header) < 12 or struct.unpack_from("<I", header, 8)[0] >> 16 != 8:
                problems.append(f"{key}: {key}.spv is not a module glslang wrote")

for problem in problems:
    print(problem)
print(f"{backend} back end, {len(keys)} wild jobs: " + ", ".join(f"{n} {what}" for what, n in counts.items()) +
      f", {len(problems)} problems")
sys.exit(1 if problems else 0)
PY
echo "difftest's full report: $SCRATCH/difftest.log"
exit $fail
