#!/usr/bin/env bash
# Runs the shared reproducers of global addresses followed in the order the
# code runs (stores under a guard in registers that held another address,
# pointers merged round loops and reloaded from local memory below the
# access, words overwritten on a jump back or a loop's way back, a base
# stored back round a loop, and a byte offset from a uniform buffer with a
# merge or a loop on the address, with their controls) through the shared
# differential harness against their references: every shader must PASS.
# Args: tool path, repo root, scratch dir.
exec bash "$2/tests/e2e/lib/reproducers_pass.sh" "$1" "$2" "$3" memory_address_walk
