#!/usr/bin/env bash
# Runs the shared reproducers of attributes addressed through a register
# (ALD and AST at a register plus an immediate, per-patch stores through a
# register, IPA.IDX of flat, screen-linear and perspective inputs) through
# the shared differential harness against their references: every shader
# must PASS.
# Args: tool path, repo root, scratch dir.
exec bash "$2/tests/e2e/lib/reproducers_pass.sh" "$1" "$2" "$3" attribute_index
