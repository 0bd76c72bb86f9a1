#!/usr/bin/env bash
# Runs the hand-written goto-elimination programs of the shared reproducers
# (a branch out of a loop that the structuring wrapped in a loop of its own,
# code after an If reached from inside it as well as past it) through the
# shared differential harness against their references: every one must PASS.
# Args: tool path, repo root, scratch dir.
exec bash "$2/tests/e2e/lib/reproducers_pass.sh" "$1" "$2" "$3" goto_elimination
