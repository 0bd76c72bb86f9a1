#!/usr/bin/env bash
# Runs the hand-written programs of the shared reproducers whose registers
# take literal words that are NaN patterns as floats (immediate moves of
# 0xFFFFFFFF and 0x7FC00001) and are also read as floats, through the shared
# differential harness against their references: every one must PASS, its
# words stored and its branches taken exactly.
# Args: tool path, repo root, scratch dir. Exits 77 (skipped) only when the
# shared directory is absent; under CI a missing vkrun is a failure.
set -uo pipefail
TOOL="$1"; ROOT="$2"; SCRATCH="$3"
SHARED="${ZV_SHARED_DIR:-$ROOT/../shared}"
CORPUS="$SHARED/reproducers/glsl_literal_words"
if [ ! -f "$CORPUS/jobs.json" ] || [ ! -f "$SHARED/tools/difftest/difftest" ]; then
  echo "glsl_literal_words reproducers or difftest absent: skipped"; exit 77
fi
rm -rf "$SCRATCH"
ZV_SHARED_DIR="$SHARED" exec bash "$ROOT/tests/e2e/lib/every_shader_passes.sh" "$TOOL" "$CORPUS" \
  "$CORPUS/runs.json" "$SCRATCH"
