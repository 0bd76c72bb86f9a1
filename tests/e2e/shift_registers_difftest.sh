#!/usr/bin/env bash
# Runs the hand-assembled code of shift_registers.py (SHL, SHR and SHF whose
# counts come from registers, at and past the width) through the shared
# differential harness against its reference: it must PASS.
# Args: tool path, repo root, scratch dir.
exec bash "$2/tests/e2e/lib/generated_corpus_passes.sh" "$1" "$2" "$3" "$2/tests/e2e/shift_registers.py"
