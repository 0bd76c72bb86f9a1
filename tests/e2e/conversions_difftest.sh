#!/usr/bin/env bash
# Conversions and float comparisons on lavapipe against hand-worked results:
# the shared reproducers (F2I of values past the integer range and of NaN,
# I2F in each rounding mode, a folded FSETP with a NaN), then the shaders of
# conversion_shaders.py, which take their operands from IN at run time (so
# nothing folds) and compare one table of pairs both ways, folded and not.
# Every shader must PASS.
# Args: tool path, repo root, scratch dir. Exits 77 (skipped) only when the
# shared directory is absent; under CI a missing vkrun is a failure.
set -uo pipefail
TOOL="$1"; ROOT="$2"; SCRATCH="$3"
SHARED="${ZV_SHARED_DIR:-$ROOT/../shared}"
if [ ! -f "$SHARED/tools/difftest/difftest" ]; then
  echo "difftest absent: skipped"; exit 77
fi
rm -rf "$SCRATCH"; mkdir -p "$SCRATCH"
fail=0
if [ -f "$SHARED/reproducers/conversions/jobs.json" ]; then
  bash "$ROOT/tests/e2e/lib/reproducers_pass.sh" "$TOOL" "$ROOT" "$SCRATCH/reproducers" conversions
  rc=$?
  [ "$rc" -eq 77 ] && exit 77
  [ "$rc" -eq 0 ] || fail=1
else
  echo "conversions reproducers absent: only the generated shaders run"
fi
python3 "$ROOT/tests/e2e/conversion_shaders.py" "$SCRATCH/operands" || { echo "writing the shaders failed"; exit 1; }
ZV_SHARED_DIR="$SHARED" bash "$ROOT/tests/e2e/lib/every_shader_passes.sh" "$TOOL" "$SCRATCH/operands" \
  "$SCRATCH/operands/runs.json" "$SCRATCH/operands-run"
rc=$?
[ "$rc" -eq 77 ] && exit 77
[ "$rc" -eq 0 ] || fail=1
exit $fail
