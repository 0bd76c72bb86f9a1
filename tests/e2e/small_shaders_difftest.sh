#!/usr/bin/env bash
# Runs the hand-assembled shaders of small_shaders.py (forms that once gave
# invalid modules) through the shared differential harness against their
# small GLSL references: every one must PASS.
# Args: tool path, repo root, scratch dir.
exec bash "$2/tests/e2e/lib/generated_corpus_passes.sh" "$1" "$2" "$3" small_shaders.py
