#!/usr/bin/env bash
# Runs the shared reproducers of global addresses and the roads that reach
# their accesses (a guarded update on a loop's way back, a second way into a
# guarded block, one shared word named by two registers, a word overwritten
# at a computed index round a loop, and their controls) through the shared
# differential harness against their references: every shader must PASS,
# but those whose address on some road is loaded from memory nobody follows
# (a pointer in global memory, a constant-buffer word at a computed
# offset): they reach the buffers of their other roads only and carry their
# access's note, exactly the lines in memory_address_roads-known-differences.txt.
# Args: tool path, repo root, scratch dir.
exec bash "$2/tests/e2e/lib/reproducers_pass.sh" "$1" "$2" "$3" memory_address_roads \
  "$2/tests/e2e/memory_address_roads-known-differences.txt"
