#!/usr/bin/env bash
# Runs one folder of the shared reproducers that carries its own runner
# (run.py TOOL VKRUN WORKDIR: constant buffer 1 bound as the case's jump
# table, which the shared differential harness does not bind for compute)
# on lavapipe: every case of its jobs.json must PASS.
# Args: tool path, repo root, scratch dir, the reproducers' folder name.
# Exits 77 (skipped) when the shared directory is absent or vkrun is not
# built, except under CI, where a missing vkrun is a failure.
set -uo pipefail
TOOL="$1"; ROOT="$2"; SCRATCH="$3"; NAME="$4"
SHARED="${ZV_SHARED_DIR:-$ROOT/../shared}"
CASES="$SHARED/reproducers/$NAME"
if [ ! -f "$CASES/run.py" ]; then
  echo "$NAME reproducers absent: skipped"; exit 77
fi
. "$ROOT/tests/e2e/lib/require_vkrun.sh"
rm -rf "$SCRATCH"; mkdir -p "$SCRATCH"
python3 "$CASES/run.py" "$TOOL" "$VKRUN" "$SCRATCH" | tee "$SCRATCH/run.log"
cases="$(python3 -c 'import json,sys; print(" ".join(j["key"] for j in json.load(open(sys.argv[1]))))' \
           "$CASES/jobs.json")" || { echo "reading the jobs failed"; exit 1; }
fail=0
for name in $cases; do
  # "PASS name" alone or followed by ": what it got".
  grep -Eq "^PASS $name(:|\$)" "$SCRATCH/run.log" || { echo "case did not pass: $name"; fail=1; }
done
exit $fail
