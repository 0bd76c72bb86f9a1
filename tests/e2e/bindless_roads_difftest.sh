#!/usr/bin/env bash
# Runs the shared reproducers of bindless handles merged at a branch (a
# handle changed under a guard on a loop's way back, a second way into a
# guarded block, and the straight control) through the shared differential
# harness against their references. The control must PASS; each access whose
# handle is not the same on every road that reaches it must take the texture
# chosen when the shader runs, from the arrays of bindless textures, which
# the harness cannot bind: those give exactly the lines in
# bindless_roads-known-differences.txt.
# Args: tool path, repo root, scratch dir.
exec bash "$2/tests/e2e/lib/reproducers_pass.sh" "$1" "$2" "$3" bindless_roads \
  "$2/tests/e2e/bindless_roads-known-differences.txt"
