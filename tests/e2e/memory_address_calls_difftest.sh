#!/usr/bin/env bash
# Hand-assembled code that keeps a global address in local memory across a
# call (memory_address_calls.py), each callee placed after its caller or
# translated before it: where the callees write other words only, the
# address is still followed and the corpus must PASS on lavapipe; where a
# callee may write the word, the access through the reload must be left
# out with its note, never sent through the address stored before the
# call. Every module must be valid.
# Args: tool path, repo root, scratch dir. Exit 77 = skipped.
set -uo pipefail
. "$(cd "$2" && pwd)/tests/e2e/lib/tool_scratch.sh"
python3 "$ROOT/tests/e2e/memory_address_calls.py" "$SCRATCH/cases" || { echo "writing the shaders failed"; exit 1; }

(cd cases/noted && "$TOOL" jobs.json "$SCRATCH/noted-out") >noted.txt 2>&1 || fail "noted jobs: $(cat noted.txt)"
python3 - cases/noted/noted.json noted-out <<'PY' || fail "notes"
import json, sys
expected = json.load(open(sys.argv[1], encoding="utf-8"))
bad = False
for key, note in expected.items():
    res = json.load(open("%s/%s.res.json" % (sys.argv[2], key), encoding="utf-8"))
    if res["notes"] != [note]:
        print("%s: notes %r, expected %r" % (key, res["notes"], [note]))
        bad = True
sys.exit(1 if bad else 0)
PY
if command -v spirv-val >/dev/null; then
    for spv in noted-out/*.spv; do
        spirv-val --target-env vulkan1.1 "$spv" || fail "$spv: invalid module"
    done
fi
[ "$failures" -eq 0 ] || exit 1

SHARED="${ZV_SHARED_DIR:-$ROOT/../shared}"
[ -f "$SHARED/tools/difftest/difftest" ] || { echo "difftest absent: skipped"; exit 77; }
ZV_SHARED_DIR="$SHARED" exec bash "$ROOT/tests/e2e/lib/every_shader_passes.sh" "$TOOL" "$SCRATCH/cases/follows" \
  "$SCRATCH/cases/follows/runs.json" "$SCRATCH/follows"
