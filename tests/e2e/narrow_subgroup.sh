#!/usr/bin/env bash
# Runs the shared reproducer's own check of hosts whose subgroup is narrower
# than a warp: each job below 32 lanes whose code uses a warp instruction
# (VOTE, SHFL, the lane id or a lane mask) must carry a note in its
# .res.json, and the controls (32 or 64 lanes, or no warp instruction) none.
# Only the .res.json files are read: no vkrun is needed.
# Args: tool path, repo root, scratch dir. Exit 77 = skipped.
set -uo pipefail
. "$(cd "$2" && pwd)/tests/e2e/lib/tool_scratch.sh"
SHARED="${ZV_SHARED_DIR:-$ROOT/../shared}"
CHECK="$SHARED/reproducers/narrow_subgroup/check.py"
[ -f "$CHECK" ] || { echo "narrow_subgroup reproducers absent: skipped"; exit 77; }
python3 "$CHECK" "$TOOL" "$SCRATCH/work"
