#!/usr/bin/env bash
# Runs the shared reproducers of global memory through addresses several
# adds from their buffer's base, RED with a negative offset and small shared
# stores beyond the memory through the shared differential harness against
# their references: every shader must PASS.
# Args: tool path, repo root, scratch dir.
exec bash "$2/tests/e2e/lib/reproducers_pass.sh" "$1" "$2" "$3" memory_addresses
