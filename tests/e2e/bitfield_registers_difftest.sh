#!/usr/bin/env bash
# Runs the hand-assembled code of bitfield_registers.py (BFE and BFI whose
# position and width come from registers, at and past bit 31) through the
# shared differential harness against its hand-worked reference: it must
# PASS.
# Args: tool path, repo root, scratch dir. Exits 77 (skipped) only when the
# shared directory is absent; under CI a missing vkrun is a failure.
set -uo pipefail
TOOL="$1"; ROOT="$2"; SCRATCH="$3"
SHARED="${ZV_SHARED_DIR:-$ROOT/../shared}"
if [ ! -f "$SHARED/tools/difftest/difftest" ]; then
  echo "difftest absent: skipped"; exit 77
fi
rm -rf "$SCRATCH"; mkdir -p "$SCRATCH"
python3 "$ROOT/tests/e2e/bitfield_registers.py" "$SCRATCH/corpus" || { echo "writing the code failed"; exit 1; }
ZV_SHARED_DIR="$SHARED" exec bash "$ROOT/tests/e2e/lib/every_shader_passes.sh" "$TOOL" "$SCRATCH/corpus" \
  "$SCRATCH/corpus/runs.json" "$SCRATCH"
