#!/usr/bin/env bash
# Runs the translator over the real-shader corpus through the shared
# differential harness, which executes each translated module and its GLSL on
# lavapipe and compares what they compute. Shaders named in
# corpus-must-pass.txt must PASS; those in corpus-known-differences.txt must
# fail with exactly the recorded line.
# With a fourth argument, the tool of the other back end, the harness runs
# that tool too and the two back ends' executed results must agree word for
# word, whatever tolerance the harness allows against the reference; a
# difference that comes from outside the translator is pinned, with its
# reason, in corpus-backend-differences.txt.
# Args: tool path, repo root, scratch dir[, other tool]. Exits 77 (skipped)
# only when the shared directory is absent; under CI a missing vkrun is a
# failure.
set -uo pipefail
TOOL="$1"; ROOT="$2"; SCRATCH="$3"; OTHER="${4:-}"
SHARED="${ZV_SHARED_DIR:-$ROOT/../shared}"
DIFFTEST="$SHARED/tools/difftest/difftest"
LISTS="${ZV_CORPUS_LISTS:-$ROOT/tests/e2e}"
if [ ! -d "$SHARED/corpus" ] || [ ! -f "$DIFFTEST" ]; then
  echo "corpus or difftest absent: skipped"; exit 77
fi
. "$ROOT/tests/e2e/lib/require_vkrun.sh"
rm -rf "$SCRATCH"; mkdir -p "$SCRATCH"
python3 "$DIFFTEST" --translator "$TOOL" --corpus "$SHARED/corpus" --vkrun "$VKRUN" \
  --runs "$SHARED/tools/difftest/runs/corpus.json" \
  --keep "$SCRATCH/keep" -j "$(nproc)" > "$SCRATCH/difftest.log" 2>&1
rc=$?
cat "$SCRATCH/difftest.log"
fail=0
if [ "$rc" -ne 0 ] && [ "$rc" -ne 1 ]; then
  echo "difftest ended with status $rc (harness error)"; fail=1
fi
# Every line that names a listed shader must be exactly "PASS name": a SKIP,
# an error or any other text from the harness is not a pass.
while read -r name; do
  [ -z "$name" ] && continue
  case "$name" in \#*) continue ;; esac
  lines="$(grep -E "^[A-Za-z]+:? $name([: ]|\$)" "$SCRATCH/difftest.log")"
  if [ "$lines" != "PASS $name" ]; then
    echo "must-pass shader did not pass: $name"
    [ -n "$lines" ] && echo "  harness said: $lines"
    fail=1
  fi
done < "$LISTS/corpus-must-pass.txt"
# Shaders whose compiled code itself differs from their GLSL must fail with
# exactly the recorded difference: that still pins everything else they do.
while IFS=$'\t' read -r name expected; do
  [ -z "$name" ] && continue
  case "$name" in \#*) continue ;; esac
  actual="$(grep -E "^[A-Za-z]+:? $name([: ]|\$)" "$SCRATCH/difftest.log")"
  if [ "$actual" != "$expected" ]; then
    echo "known difference changed for $name:"
    echo "  expected: $expected"
    echo "  actual:   $actual"
    fail=1
  fi
done < "$LISTS/corpus-known-differences.txt"
if [ -n "$OTHER" ]; then
  python3 "$DIFFTEST" --translator "$OTHER" --corpus "$SHARED/corpus" --vkrun "$VKRUN" \
    --runs "$SHARED/tools/difftest/runs/corpus.json" \
    --keep "$SCRATCH/other-keep" -j "$(nproc)" > "$SCRATCH/other-difftest.log" 2>&1
  rc=$?
  if [ "$rc" -ne 0 ] && [ "$rc" -ne 1 ]; then
    cat "$SCRATCH/other-difftest.log"
    echo "difftest of the other back end ended with status $rc (harness error)"; fail=1
  fi
  python3 - "$SCRATCH/keep" "$SCRATCH/other-keep" "$LISTS/corpus-backend-differences.txt" <<'PY' || fail=1
# Every result both back ends' candidates dumped (buffers, images, render
# targets, transform feedback) must be the same bytes; a shader run by one
# and not the other counts as a difference. Pinned differences: "name, a
# tab, the dump file", each with its reason in a comment above it.
import filecmp, json, os, struct, sys
ours, theirs, pinned_path = sys.argv[1:4]
pinned = set()
for line in open(pinned_path, encoding="utf-8"):
    line = line.rstrip("\n")
    if line and not line.startswith("#"):
        pinned.add(tuple(line.split("\t")[:2]))
def dumps(keep, name):
    found = []
    directory = os.path.join(keep, name)
    def walk(node):
        if isinstance(node, dict):
            for key, value in node.items():
                if key in ("dump", "primitives_dump") and isinstance(value, str):
                    found.append(value)
                else:
                    walk(value)
        elif isinstance(node, list):
            for value in node:
                walk(value)
    for run_file in sorted(os.listdir(directory)):
        if run_file.startswith("cand") and run_file.endswith(".json"):
            walk(json.load(open(os.path.join(directory, run_file))))
    return found
def shaders(keep):
    return {n for n in os.listdir(keep) if os.path.isdir(os.path.join(keep, n)) and n != "out"}
differences, compared = [], 0
for name in sorted(shaders(ours) | shaders(theirs)):
    a = set(dumps(ours, name)) if name in shaders(ours) else set()
    b = set(dumps(theirs, name)) if name in shaders(theirs) else set()
    for dump in sorted(a ^ b):
        differences.append((name, dump, "dumped by one back end only"))
    for dump in sorted(a & b):
        pa, pb = os.path.join(ours, name, dump), os.path.join(theirs, name, dump)
        if not (os.path.exists(pa) and os.path.exists(pb)):
            differences.append((name, dump, "missing after the run"))
            continue
        compared += 1
        if filecmp.cmp(pa, pb, shallow=False):
            continue
        x, y = open(pa, "rb").read(), open(pb, "rb").read()
        if len(x) != len(y):
            differences.append((name, dump, f"{len(x)} bytes against {len(y)}"))
            continue
        words = [i for i in range(0, len(x) - len(x) % 4, 4) if x[i:i + 4] != y[i:i + 4]]
        first = words[0] if words else 0
        differences.append((name, dump, f"{len(words)} words differ; first word {first // 4}: "
                            f"0x{struct.unpack_from('<I', x, first)[0]:08X} against "
                            f"0x{struct.unpack_from('<I', y, first)[0]:08X}"))
bad = [d for d in differences if (d[0], d[1]) not in pinned]
for name, dump, text in differences:
    print(f"{'pinned' if (name, dump) in pinned else 'BACK ENDS DIFFER'}: {name} {dump}: {text}")
stale = pinned - {(d[0], d[1]) for d in differences}
for name, dump in sorted(stale):
    print(f"pinned difference gone (remove it from the list): {name} {dump}")
print(f"back ends compared on {compared} results, {len(bad)} unpinned differences")
sys.exit(1 if bad or stale or compared == 0 else 0)
PY
fi
exit $fail
