#!/usr/bin/env bash
# Longer mutation run than the bounded ctest one: mutants of the corpus
# shaders and of their jobs' settings through both back ends for the given
# minutes, IR verification on.
#   scripts/mutate.sh <minutes> [seed] [dump-dir]
# Findings print with their seed and mutant index; `build/MutateTranslate
# --shared ../shared --seed S --index I --dump DIR` makes one again. The
# build directory is build/ unless ZV_BUILD_DIR names another; the shared
# data is ../shared unless ZV_SHARED_DIR names another; ZV_CORPUS_DIR names
# a corpus directory (a jobs.json beside its code files) to mutate in place
# of the shared corpus; ZV_MUTANT_TIME_LIMIT the seconds one mutant may take
# (20 by default) before the run ends with that finding. Before the mutants,
# the structurer's random graphs run over ZV_RANDOM_CFG_SEEDS seeds a shape
# (200,000 by default).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
minutes="${1:?usage: scripts/mutate.sh <minutes> [seed] [dump-dir]}"
seed="${2:-$(date +%s)}"
build="${ZV_BUILD_DIR:-$root/build}"
shared="${ZV_SHARED_DIR:-$root/../shared}"
ninja -C "$build" MutateTranslate ShaderTests >/dev/null
# First the structurer's random control-flow graphs over a longer seed range
# than the suite's (ZV_RANDOM_CFG_SEEDS graphs of each shape; some 30 s per
# 100,000): what each structured program computes against its graph.
ZV_RANDOM_CFG_SEEDS="${ZV_RANDOM_CFG_SEEDS:-200000}" "$build/tests/ShaderTests" --gtest_brief=1 \
  --gtest_filter='StructuredProgramRandomCfgTests.StructuredProgramsBehaveLikeTheirGraphs'
args=(--shared "$shared" --seed "$seed" --minutes "$minutes")
[ -n "${ZV_CORPUS_DIR:-}" ] && args+=(--corpus "$ZV_CORPUS_DIR")
[ -n "${ZV_MUTANT_TIME_LIMIT:-}" ] && args+=(--time-limit "$ZV_MUTANT_TIME_LIMIT")
[ -n "${3:-}" ] && args+=(--dump "$3")
ZV_VERIFY_IR=1 exec "$build/MutateTranslate" "${args[@]}"
