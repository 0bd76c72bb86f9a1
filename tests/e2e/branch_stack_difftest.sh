#!/usr/bin/env bash
# Runs the hand-written branch-stack programs of the shared reproducers
# (pops met with different stacks, pops whose test fails, many pops per
# function) through the shared differential harness against their
# references: every one must PASS.
# Args: tool path, repo root, scratch dir.
exec bash "$2/tests/e2e/lib/reproducers_pass.sh" "$1" "$2" "$3" branch_stack
