#!/usr/bin/env bash
# Runs the hand-written programs of the shared reproducers whose registers
# take literal words that are NaN patterns as floats (immediate moves of
# 0xFFFFFFFF and 0x7FC00001) and are also read as floats, through the shared
# differential harness against their references: every one must PASS, its
# words stored and its branches taken exactly.
# Args: tool path, repo root, scratch dir.
exec bash "$2/tests/e2e/lib/reproducers_pass.sh" "$1" "$2" "$3" glsl_literal_words
