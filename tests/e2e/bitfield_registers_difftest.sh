#!/usr/bin/env bash
# Runs the hand-assembled code of bitfield_registers.py (BFE and BFI whose
# position and width come from registers, at and past bit 31) through the
# shared differential harness against its hand-worked reference: it must
# PASS.
# Args: tool path, repo root, scratch dir.
exec bash "$2/tests/e2e/lib/generated_corpus_passes.sh" "$1" "$2" "$3" "$2/tests/e2e/bitfield_registers.py"
