#!/usr/bin/env bash
# Runs the shared reproducer of I2F to a half with directed rounding at and
# past 65504 (an exact value past the range overflows as an inexact one
# does) through the shared differential harness against its reference:
# every shader must PASS.
# Args: tool path, repo root, scratch dir.
exec bash "$2/tests/e2e/lib/reproducers_pass.sh" "$1" "$2" "$3" f16_directed_rounding
