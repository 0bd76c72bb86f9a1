#!/usr/bin/env bash
# Runs the hand-written programs of the shared reproducers whose called
# functions have code below their entry (reached by a branch, a pop, or a
# call into the middle of another function's loop) through the shared
# differential harness against their references: every one must PASS.
# Args: tool path, repo root, scratch dir.
exec bash "$2/tests/e2e/lib/reproducers_pass.sh" "$1" "$2" "$3" function_entry
