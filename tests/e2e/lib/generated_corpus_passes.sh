#!/usr/bin/env bash
# Writes a difftest corpus with one of the e2e generators (a Python script
# that takes the output folder and writes code files, GLSL references,
# jobs.json and runs.json) and runs it through the shared differential
# harness: every shader must PASS.
# Args: tool path, repo root, scratch dir, the generator's file name in
# tests/e2e. Exits 77 (skipped) only when the shared directory is absent;
# under CI a missing vkrun is a failure.
set -uo pipefail
TOOL="$1"; ROOT="$2"; SCRATCH="$3"; GENERATOR="$4"
SHARED="${ZV_SHARED_DIR:-$ROOT/../shared}"
if [ ! -f "$SHARED/tools/difftest/difftest" ]; then
  echo "difftest absent: skipped"; exit 77
fi
rm -rf "$SCRATCH"; mkdir -p "$SCRATCH"
python3 "$ROOT/tests/e2e/$GENERATOR" "$SCRATCH/corpus" || { echo "writing the corpus failed"; exit 1; }
ZV_SHARED_DIR="$SHARED" exec bash "$ROOT/tests/e2e/lib/every_shader_passes.sh" "$TOOL" "$SCRATCH/corpus" \
  "$SCRATCH/corpus/runs.json" "$SCRATCH"
