#!/usr/bin/env bash
# Conversions and float comparisons on lavapipe against the machine's
# results: the shared reproducers (F2I of values past the integer range and
# of NaN, I2F in each rounding mode, a folded FSETP with a NaN), then the
# shaders of conversion_shaders.py, which take their operands from IN at run
# time (so nothing folds) and convert one table of 64-bit integers and compare
# one table of pairs both ways, folded and not. Every shader must PASS.
# Args: tool path, repo root, scratch dir. Exits 77 (skipped) only when the
# shared directory is absent; under CI a missing vkrun is a failure.
set -uo pipefail
TOOL="$1"; ROOT="$2"; SCRATCH="$3"
rm -rf "$SCRATCH"
fail=0
if [ -f "${ZV_SHARED_DIR:-$ROOT/../shared}/reproducers/conversions/jobs.json" ]; then
  bash "$ROOT/tests/e2e/lib/reproducers_pass.sh" "$TOOL" "$ROOT" "$SCRATCH/reproducers" conversions
  rc=$?
  [ "$rc" -eq 77 ] && exit 77
  [ "$rc" -eq 0 ] || fail=1
else
  echo "conversions reproducers absent: only the assembled shaders run"
fi
bash "$ROOT/tests/e2e/lib/generated_corpus_passes.sh" "$TOOL" "$ROOT" "$SCRATCH/operands" \
  "$ROOT/tests/e2e/conversion_shaders.py"
rc=$?
[ "$rc" -eq 77 ] && exit 77
[ "$rc" -eq 0 ] || fail=1
exit $fail
