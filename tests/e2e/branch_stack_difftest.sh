#!/usr/bin/env bash
# Runs the hand-written branch-stack programs of the shared reproducers
# (pops met with different stacks, pops whose test fails, many pops per
# function) through the shared differential harness against their
# references: every one must PASS.
# Args: tool path, repo root, scratch dir. Exits 77 (skipped) only when the
# shared directory is absent; under CI a missing vkrun is a failure.
set -uo pipefail
TOOL="$1"; ROOT="$2"; SCRATCH="$3"
SHARED="${ZV_SHARED_DIR:-$ROOT/../shared}"
DIFFTEST="$SHARED/tools/difftest/difftest"
CORPUS="$SHARED/reproducers/branch_stack"
VKRUN="${ZV_VKRUN:-$(dirname "$TOOL")/vkrun/vkrun}"
if [ ! -f "$CORPUS/jobs.json" ] || [ ! -f "$DIFFTEST" ]; then
  echo "branch_stack reproducers or difftest absent: skipped"; exit 77
fi
if [ ! -x "$VKRUN" ]; then
  if [ "${CI:-}" = "true" ]; then
    echo "vkrun not built at $VKRUN (scripts/test.sh builds it)"; exit 1
  fi
  echo "vkrun not built (scripts/test.sh builds it): skipped"; exit 77
fi
rm -rf "$SCRATCH"; mkdir -p "$SCRATCH"
python3 "$DIFFTEST" --translator "$TOOL" --corpus "$CORPUS" --vkrun "$VKRUN" \
  --runs "$CORPUS/runs.json" --keep "$SCRATCH/keep" -v > "$SCRATCH/difftest.log" 2>&1
rc=$?
cat "$SCRATCH/difftest.log"
fail=0
[ "$rc" -eq 0 ] || { echo "difftest ended with status $rc"; fail=1; }
names="$(python3 -c 'import json,sys; print(" ".join(j["key"] for j in json.load(open(sys.argv[1]))))' \
           "$CORPUS/jobs.json")" || { echo "reading the jobs failed"; exit 1; }
[ -n "$names" ] || { echo "no jobs in $CORPUS/jobs.json"; fail=1; }
for name in $names; do
  lines="$(grep -E "^[A-Za-z]+:? $name([: ]|\$)" "$SCRATCH/difftest.log")"
  if [ "$lines" != "PASS $name" ]; then
    echo "shader did not pass: $name"; fail=1
  fi
done
exit $fail
