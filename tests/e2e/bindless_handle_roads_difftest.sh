#!/usr/bin/env bash
# Runs the shared reproducers of bindless handles made of a texture word and
# a sampler word, or read with LDC at a register index, when a step of their
# making is guarded or merged at a branch, through the shared differential
# harness with the arrays of bindless textures bound (--bindless-array):
# every shader must PASS, except the one whose module indexes the array of
# textures of a constant buffer (its LDC under the guard of its sample),
# which the harness cannot bind: it gives exactly its line in
# bindless_handle_roads-known-differences.txt.
# Args: tool path, repo root, scratch dir.
exec bash "$2/tests/e2e/lib/reproducers_pass.sh" "$1" "$2" "$3" bindless_handle_roads \
  "$2/tests/e2e/bindless_handle_roads-known-differences.txt" --bindless-array
