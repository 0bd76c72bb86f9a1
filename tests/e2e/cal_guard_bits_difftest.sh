#!/usr/bin/env bash
# Runs the shared reproducer of calls whose bits 16-19 hold 7 (a call has no
# guard there and returns to its next instruction whatever they hold)
# through the shared differential harness against its reference: every
# shader must PASS.
# Args: tool path, repo root, scratch dir.
exec bash "$2/tests/e2e/lib/reproducers_pass.sh" "$1" "$2" "$3" cal_guard_bits
