#!/usr/bin/env bash
# Runs the shared reproducers of tessellation shaders that reach a per-vertex
# attribute through a register and also use a per-patch attribute (an
# evaluation shader's per-patch input past the indexed array, a control
# shader's per-patch outputs through a register beside the outputs its
# header lists, and the controls with either access alone) through the
# shared differential harness against their references: every shader must
# PASS.
# Args: tool path, repo root, scratch dir.
exec bash "$2/tests/e2e/lib/reproducers_pass.sh" "$1" "$2" "$3" tess_index_both
