#!/usr/bin/env bash
# Runs the shared reproducers of emitter edges (stores whose register run
# reaches RZ, I2F from 64-bit integers, float constants widened to doubles)
# through the shared differential harness against their references: every
# shader must PASS.
# Args: tool path, repo root, scratch dir.
exec bash "$2/tests/e2e/lib/reproducers_pass.sh" "$1" "$2" "$3" emitter_edges
