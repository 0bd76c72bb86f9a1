#!/usr/bin/env bash
# Runs the shared reproducer of a shader that reaches one storage buffer
# more than a shader may bind: 15 loaded buffers and an output translate
# whole; with 16 loaded buffers the output's store (the 17th buffer) is left
# out, and the job's .res.json must say so, by instruction and cause. Both
# modules must be valid.
# Args: tool path, repo root, scratch dir. Exit 77 = skipped.
set -uo pipefail
. "$(cd "$2" && pwd)/tests/e2e/lib/tool_scratch.sh"
SHARED="${ZV_SHARED_DIR:-$ROOT/../shared}"
CASES="$SHARED/reproducers/storage_buffer_cap"
[ -f "$CASES/sbufmany-64.json" ] || { echo "storage_buffer_cap reproducers absent: skipped"; exit 77; }

for key in sbufmany-60 sbufmany-64; do
    (cd "$CASES" && "$TOOL" "$key.json" "$SCRATCH/out") >out.txt 2>err.txt
    rc=$?
    [ "$rc" -eq 0 ] || fail "$key exited $rc: $(cat err.txt)"
    if command -v spirv-val >/dev/null; then
        spirv-val --target-env vulkan1.1 "out/$key.spv" || fail "$key: invalid module"
    fi
done

python3 - out <<'EOF' || fail "notes"
import json, sys
out = sys.argv[1]
expected = {
    "sbufmany-60": [],
    "sbufmany-64": ["指令 STG（地址 318）所访问的存储缓冲超出 16 个的上限，已跳过"],
}
bad = False
for key, notes in expected.items():
    with open("%s/%s.res.json" % (out, key), encoding="utf-8") as f:
        res = json.load(f)
    if res["notes"] != notes:
        print("%s: notes %r, expected %r" % (key, res["notes"], notes))
        bad = True
    if len(res["sbufs"]) != 16:
        print("%s: %d storage buffers, expected 16" % (key, len(res["sbufs"])))
        bad = True
sys.exit(1 if bad else 0)
EOF

[ "$failures" -eq 0 ] || exit 1
echo "storage_buffer_cap: notes as expected"
