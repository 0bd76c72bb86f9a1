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
CORPUS="$SHARED/reproducers/branch_stack"
if [ ! -f "$CORPUS/jobs.json" ] || [ ! -f "$SHARED/tools/difftest/difftest" ]; then
  echo "branch_stack reproducers or difftest absent: skipped"; exit 77
fi
rm -rf "$SCRATCH"
ZV_SHARED_DIR="$SHARED" exec bash "$ROOT/tests/e2e/lib/every_shader_passes.sh" "$TOOL" "$CORPUS" \
  "$CORPUS/runs.json" "$SCRATCH"
