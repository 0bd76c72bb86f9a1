#!/usr/bin/env bash
# Runs the shared reproducers of bindless handles merged at a branch (a
# handle changed under a guard on a loop's way back, a second way into a
# guarded block, and the straight control) through the shared differential
# harness against their references: every shader must PASS. An access whose
# handle is not the same on every road that reaches it takes the texture or
# image chosen when the shader runs, from the arrays of bindless textures and
# images, which the harness binds with --bindless-array.
# Args: tool path, repo root, scratch dir.
exec bash "$2/tests/e2e/lib/reproducers_pass.sh" "$1" "$2" "$3" bindless_roads "" --bindless-array
