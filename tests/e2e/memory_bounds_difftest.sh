#!/usr/bin/env bash
# Runs the hand-assembled code of memory_bounds.py (small stores, loads and
# shared-memory atomics at constant addresses inside, at the end of and
# beyond shared and local memory) through the shared differential harness
# against its worked-out reference: it must PASS.
# Args: tool path, repo root, scratch dir.
exec bash "$2/tests/e2e/lib/generated_corpus_passes.sh" "$1" "$2" "$3" "$2/tests/e2e/memory_bounds.py"
