#!/usr/bin/env bash
# Runs one difftest corpus of the shared reproducers (a folder with
# jobs.json and runs.json) through the shared differential harness: every
# shader must PASS.
# Args: tool path, repo root, scratch dir, the reproducers' folder name[, a
# file of known differences: shaders whose hand-worked reference is proven
# wrong, or whose module binds what the harness cannot, with the exact
# harness line each must give (may be empty)[, harness options, e.g.
# --bindless-array]].
# Exits 77 (skipped) only when the shared directory is absent; under CI a
# missing vkrun is a failure.
set -uo pipefail
TOOL="$1"; ROOT="$2"; SCRATCH="$3"; NAME="$4"; KNOWN="${5:-}"
HARNESS_OPTIONS=("${@:6}")
SHARED="${ZV_SHARED_DIR:-$ROOT/../shared}"
CORPUS="$SHARED/reproducers/$NAME"
if [ ! -f "$CORPUS/jobs.json" ] || [ ! -f "$SHARED/tools/difftest/difftest" ]; then
  echo "$NAME reproducers or difftest absent: skipped"; exit 77
fi
rm -rf "$SCRATCH"
ZV_SHARED_DIR="$SHARED" exec bash "$ROOT/tests/e2e/lib/every_shader_passes.sh" "$TOOL" "$CORPUS" \
  "$CORPUS/runs.json" "$SCRATCH" "$KNOWN" ${HARNESS_OPTIONS[@]+"${HARNESS_OPTIONS[@]}"}
