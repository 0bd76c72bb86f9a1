#!/usr/bin/env bash
# Runs the shared reproducers of global memory through addresses made in the
# shapes compilers make them (a base kept in local or shared memory and
# added to after, an address merged at a branch and added to after, a
# uniform offset added to an address made from a buffer word, and the
# plain chains that control them) through the shared differential harness
# against their references: every shader must PASS.
# Args: tool path, repo root, scratch dir.
exec bash "$2/tests/e2e/lib/reproducers_pass.sh" "$1" "$2" "$3" memory_address_chains
