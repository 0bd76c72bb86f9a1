#!/usr/bin/env bash
# Runs every shader of a difftest corpus (jobs.json, code files, GLSL
# references and a runs file) through the shared differential harness: each
# one must PASS. Shared by the e2e scripts whose corpora are small and must
# pass whole. A shader whose reference is proven wrong (worked out by hand
# from its code, and the code computes something else), or whose module
# binds what the harness cannot (the arrays of bindless textures), is named
# in the optional known-differences file (name, a tab, the exact harness line, a
# comment with the evidence above it): it must give exactly that line, so
# that a corrected reference, or any other change, shows.
# Args: tool path, corpus dir, runs file, scratch dir[, known differences
# (may be empty)[, harness options, e.g. --bindless-array, which binds the
# arrays of bindless textures the module indexes when the shader runs]].
# Exits 77 (skipped) when vkrun is not built, except under CI, where that is
# a failure.
set -uo pipefail
TOOL="$1"; CORPUS="$2"; RUNS="$3"; SCRATCH="$4"; KNOWN="${5:-}"
HARNESS_OPTIONS=("${@:6}")
SHARED="${ZV_SHARED_DIR:-$(cd "$(dirname "$0")/../../.." && pwd)/../shared}"
DIFFTEST="$SHARED/tools/difftest/difftest"
. "$(dirname "$0")/require_vkrun.sh"
mkdir -p "$SCRATCH"
python3 "$DIFFTEST" --translator "$TOOL" --corpus "$CORPUS" --vkrun "$VKRUN" \
  --runs "$RUNS" --keep "$SCRATCH/keep" -v ${HARNESS_OPTIONS[@]+"${HARNESS_OPTIONS[@]}"} \
  > "$SCRATCH/difftest.log" 2>&1
rc=$?
cat "$SCRATCH/difftest.log"
fail=0
# Status 1 says some shader failed: only known differences may (each line
# is checked below).
if [ "$rc" -ne 0 ] && { [ -z "$KNOWN" ] || [ "$rc" -ne 1 ]; }; then
  echo "difftest ended with status $rc"; fail=1
fi
names="$(python3 -c 'import json,sys; print(" ".join(j["key"] for j in json.load(open(sys.argv[1]))))' \
           "$CORPUS/jobs.json")" || { echo "reading the jobs failed"; exit 1; }
[ -n "$names" ] || { echo "no jobs in $CORPUS/jobs.json"; fail=1; }
for name in $names; do
  lines="$(grep -E "^[A-Za-z]+:? $name([: ]|\$)" "$SCRATCH/difftest.log")"
  expected="PASS $name"
  if [ -n "$KNOWN" ]; then
    known="$(awk -F'\t' -v n="$name" '$1 == n { print $2 }' "$KNOWN")"
    [ -n "$known" ] && expected="$known"
  fi
  if [ "$lines" != "$expected" ]; then
    if [ "$expected" = "PASS $name" ]; then
      echo "shader did not pass: $name"
    else
      echo "known difference changed for $name:"
      echo "  expected: $expected"
      echo "  actual:   $lines"
    fi
    fail=1
  fi
done
exit $fail
