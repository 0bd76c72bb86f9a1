#!/usr/bin/env bash
# Runs the render-scale reproducers of the shared data (two loads of one
# image around a size query whose texture turns out to be another image) on
# lavapipe through their own runner, which binds the support buffer's scales
# and the two images: every case must PASS.
# Args: tool path, repo root, scratch dir.
exec bash "$2/tests/e2e/lib/runner_reproducers_pass.sh" "$1" "$2" "$3" render_scale_slots
