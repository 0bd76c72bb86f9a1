#!/usr/bin/env bash
# Runs the jump-table reproducers of the shared data (targets also entered
# another way, a BRX whose condition-code test fails) on lavapipe through
# their own runner, which binds constant buffer 1 as the table: every case
# must PASS.
# Args: tool path, repo root, scratch dir. Exits 77 (skipped) when the
# shared directory is absent or vkrun is not built, except under CI, where
# a missing vkrun is a failure.
set -uo pipefail
TOOL="$1"; ROOT="$2"; SCRATCH="$3"
SHARED="${ZV_SHARED_DIR:-$ROOT/../shared}"
CASES="$SHARED/reproducers/jump_table_flow"
if [ ! -f "$CASES/run.py" ]; then
  echo "jump_table_flow reproducers absent: skipped"; exit 77
fi
. "$ROOT/tests/e2e/lib/require_vkrun.sh"
rm -rf "$SCRATCH"; mkdir -p "$SCRATCH"
python3 "$CASES/run.py" "$TOOL" "$VKRUN" "$SCRATCH" | tee "$SCRATCH/run.log"
cases="$(python3 -c 'import json,sys; print(" ".join(j["key"] for j in json.load(open(sys.argv[1]))))' \
           "$CASES/jobs.json")" || { echo "reading the jobs failed"; exit 1; }
fail=0
for name in $cases; do
  grep -q "^PASS $name:" "$SCRATCH/run.log" || { echo "case did not pass: $name"; fail=1; }
done
exit $fail
