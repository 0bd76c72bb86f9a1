#!/usr/bin/env bash
# Runs the jump-table reproducers of the shared data whose last switch's
# block is searched twice before the code leading to it is found (its load
# 560 to 900 instructions before its BRX) on lavapipe through their own
# runner, which binds constant buffer 1 as the table: every case must PASS,
# with no BRX dropped.
# Args: tool path, repo root, scratch dir.
exec bash "$2/tests/e2e/lib/runner_reproducers_pass.sh" "$1" "$2" "$3" jump_table_early
