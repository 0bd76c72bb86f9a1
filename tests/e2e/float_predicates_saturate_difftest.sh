#!/usr/bin/env bash
# Runs the shared reproducers of set-predicates whose source predicate is
# also their first destination (FSETP, DSETP, HSETP2) and of saturation of
# NaN, folded and at run time, through the shared differential harness
# against their references: every shader must PASS.
# Args: tool path, repo root, scratch dir.
exec bash "$2/tests/e2e/lib/reproducers_pass.sh" "$1" "$2" "$3" float_predicates_saturate
