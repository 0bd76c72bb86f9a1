#!/usr/bin/env bash
# Float minimum and maximum with NaN operands on lavapipe against the
# machine's results: the shared reproducers (FMNMX of a NaN and a number,
# folded and at run time), then the shaders of float_min_max.py, FMNMX and
# DMNMX of pairs with NaNs on either side, both NaN and infinities, read at
# run time and as immediates. Every shader must PASS.
# Args: tool path, repo root, scratch dir. Exits 77 (skipped) only when the
# shared directory is absent; under CI a missing vkrun is a failure.
set -uo pipefail
TOOL="$1"; ROOT="$2"; SCRATCH="$3"
rm -rf "$SCRATCH"
fail=0
bash "$ROOT/tests/e2e/lib/reproducers_pass.sh" "$TOOL" "$ROOT" "$SCRATCH/reproducers" float_min_max_nan
rc=$?
[ "$rc" -eq 77 ] && exit 77
[ "$rc" -eq 0 ] || fail=1
bash "$ROOT/tests/e2e/lib/generated_corpus_passes.sh" "$TOOL" "$ROOT" "$SCRATCH/pairs" \
  "$ROOT/tests/e2e/float_min_max.py"
rc=$?
[ "$rc" -eq 77 ] && exit 77
[ "$rc" -eq 0 ] || fail=1
exit $fail
