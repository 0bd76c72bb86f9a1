#!/usr/bin/env bash
# Longer mutation run than the bounded ctest one: mutants of the corpus
# shaders through both back ends for the given minutes, IR verification on.
#   scripts/mutate.sh <minutes> [seed] [dump-dir]
# Findings print with their seed and mutant index; `build/MutateTranslate
# --shared ../shared --seed S --index I --dump DIR` makes one again. The
# build directory is build/ unless ZV_BUILD_DIR names another.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
minutes="${1:?usage: scripts/mutate.sh <minutes> [seed] [dump-dir]}"
seed="${2:-$(date +%s)}"
build="${ZV_BUILD_DIR:-$root/build}"
shared="${ZV_SHARED_DIR:-$root/../shared}"
ninja -C "$build" MutateTranslate >/dev/null
args=(--shared "$shared" --seed "$seed" --minutes "$minutes")
[ -n "${3:-}" ] && args+=(--dump "$3")
ZV_VERIFY_IR=1 exec "$build/MutateTranslate" "${args[@]}"
