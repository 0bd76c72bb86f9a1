#!/usr/bin/env bash
# Runs the jump-table reproducers of the shared data (switches laid out as
# compilers lay them out: a table load made again on one path, a table load
# hoisted above another switch far from its BRX) on lavapipe through their
# own runner, which binds constant buffer 1 as the table: every case must
# PASS.
# Args: tool path, repo root, scratch dir.
exec bash "$2/tests/e2e/lib/runner_reproducers_pass.sh" "$1" "$2" "$3" jump_table_reach
