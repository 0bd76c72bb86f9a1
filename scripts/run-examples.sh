#!/usr/bin/env bash
# Installs what is missing, builds the tool (only the tool: the test command
# builds the rest) and translates the example jobs into out/examples, and the
# real shaders of ../shared/corpus into out/corpus when that folder is there.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
bash "$ROOT/scripts/setup.sh"
cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja
cmake --build "$BUILD_DIR" -j"$(nproc)" --target fenkvanter
TOOL="$BUILD_DIR/fenkvanter"
"$TOOL" --version

echo "== examples/jobs.json -> $ROOT/out/examples"
(cd "$ROOT/examples" && "$TOOL" jobs.json "$ROOT/out/examples")
CORPUS="$ROOT/../shared/corpus"
if [ -f "$CORPUS/jobs.json" ]; then
  echo "== $(cd "$CORPUS" && pwd)/jobs.json (real shaders) -> $ROOT/out/corpus"
  (cd "$CORPUS" && "$TOOL" jobs.json "$ROOT/out/corpus")
fi
echo "Each job wrote <key>.spv (SPIR-V 1.3) and <key>.res.json (its resources) into:"
echo "  $ROOT/out/examples"
[ -f "$CORPUS/jobs.json" ] && echo "  $ROOT/out/corpus"
echo "Disassemble a module with: spirv-dis $ROOT/out/examples/mov_exit.spv"
