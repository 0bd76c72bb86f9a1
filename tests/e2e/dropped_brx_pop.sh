#!/usr/bin/env bash
# Runs the shared reproducer of a pop after a BRX whose jump table is not
# found (dropped, it runs on into the pop, which must still return to its
# push) on lavapipe through its own runner: every case must PASS.
# Args: tool path, repo root, scratch dir.
exec bash "$2/tests/e2e/lib/runner_reproducers_pass.sh" "$1" "$2" "$3" dropped_brx_pop
