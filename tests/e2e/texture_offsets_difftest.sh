#!/usr/bin/env bash
# Runs the shared reproducer of texture samples whose offsets are loaded at
# run time (explicit levels, a level bias, gradients, and four-offset
# gathers with and without a depth reference) through the shared
# differential harness against its reference: every shader must PASS, each
# offset counting texels of the level sampled.
# Args: tool path, repo root, scratch dir.
exec bash "$2/tests/e2e/lib/reproducers_pass.sh" "$1" "$2" "$3" texture_offsets
