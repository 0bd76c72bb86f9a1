#!/usr/bin/env bash
# Runs every shader of a difftest corpus (jobs.json, code files, GLSL
# references and a runs file) through the shared differential harness: each
# one must PASS. Shared by the e2e scripts whose corpora are small and must
# pass whole.
# Args: tool path, corpus dir, runs file, scratch dir. Exits 77 (skipped)
# when vkrun is not built, except under CI, where that is a failure.
set -uo pipefail
TOOL="$1"; CORPUS="$2"; RUNS="$3"; SCRATCH="$4"
SHARED="${ZV_SHARED_DIR:-$(cd "$(dirname "$0")/../../.." && pwd)/../shared}"
DIFFTEST="$SHARED/tools/difftest/difftest"
. "$(dirname "$0")/require_vkrun.sh"
mkdir -p "$SCRATCH"
python3 "$DIFFTEST" --translator "$TOOL" --corpus "$CORPUS" --vkrun "$VKRUN" \
  --runs "$RUNS" --keep "$SCRATCH/keep" -v > "$SCRATCH/difftest.log" 2>&1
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
