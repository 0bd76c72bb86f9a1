#!/usr/bin/env bash
# Runs the hand-written bit-field programs of the shared reproducers (FLO.S32
# with .SH of negative values, BFE and BFI whose field passes bit 31)
# through the shared differential harness against their hand-worked
# references: every one must PASS.
# Args: tool path, repo root, scratch dir.
exec bash "$2/tests/e2e/lib/reproducers_pass.sh" "$1" "$2" "$3" bitfield_ops
