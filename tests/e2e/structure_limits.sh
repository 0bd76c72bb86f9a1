#!/usr/bin/env bash
# The structured program's limits: plain code up to the code-size limit
# structures (if/else diamonds one after another, the same inside a nest
# 1,000 deep, and two-way segments that keep their branch stack at run
# time), to modules spirv-val takes, through the GLSL back end too where
# glslang can take it; jumps out of a deep nest that would grow the tree
# with the product of jumps and levels are refused, in bounded time and
# memory.
# Args: tool path, repo root, scratch dir. Exit 77 = skipped.
set -uo pipefail
. "$(cd "$2" && pwd)/tests/e2e/lib/tool_scratch.sh"
GLSL_TOOL="$(dirname "$TOOL")/fenkvanter-glsl"

# Shapes beyond bench/gen_shader.py's, built from its words:
# - nestdiamonds N: if/else diamonds inside one nest of 1,000 ifs, about N
#   instructions in all;
# - escapes D K: a nest of D ifs whose innermost body holds K guarded
#   branches to the code after the nest (each a goto out of D levels).
gen() {
    python3 - "$ROOT/bench" "$@" <<'PY'
import struct, sys
sys.path.insert(0, sys.argv[1])
import gen_shader as g
kind, out = sys.argv[2], sys.argv[-1]
ins = list(g.PROLOGUE)
def nest(depth):
    at = []
    for i in range(depth):
        ins.append(g.isetp_ne_p0_r4(i)); at.append(len(ins)); ins.append(None); ins.append(g.iadd_r4(1))
    return at
def close(at):
    for i in reversed(range(len(at))):
        ins[at[i]] = g.bra_p0(at[i], len(ins)); ins.append(g.iadd_r4(3))
if kind == "nestdiamonds":
    n, depth = int(sys.argv[3]), 1000
    at = nest(depth)
    i = 0
    while len(ins) + 5 < n - depth:
        ins.append(g.isetp_ne_p0_r4(i)); at_else = len(ins); ins.append(None); ins.append(g.iadd_r4(1))
        at_end = len(ins); ins.append(None); ins[at_else] = g.bra_p0(at_else, len(ins)); ins.append(g.iadd_r4(2))
        ins[at_end] = g.bra(at_end, len(ins)); i += 1
    close(at)
else:
    depth, k = int(sys.argv[3]), int(sys.argv[4])
    at = nest(depth)
    jumps = []
    for j in range(k):
        ins.append(g.isetp_ne_p0_r4(5000 + j)); jumps.append(len(ins)); ins.append(None); ins.append(g.iadd_r4(2))
    close(at)
    for j in jumps:
        ins[j] = g.bra_p0(j, len(ins))
ins += g.EPILOGUE + [g.BRANCH_TO_SELF]
words = []
for i, w in enumerate(ins):
    if i % 3 == 0: words.append(g.CONTROL)
    words.append(w)
open(out, "wb").write(struct.pack("<%dQ" % len(words), *words))
PY
}

job() { printf '[{"key":"%s","code":"%s","stage":"cs","local":[64,1,1],"shared":0,"debug":false}]' "$1" "$2" >"$1.json"; }

# Runs the job of a key with a tool (and the words before it, if any),
# bounded in time and memory; the tool's errors go to KEY.err. IR
# verification would multiply the time of these large jobs by about 7 and
# tells nothing about the limits.
run() { # key, command...
    local key=$1
    shift
    ZV_VERIFY_IR=0 timeout 300 /usr/bin/time -f '%M %U' -o "$key.time" "$@" "$key.json" out >/dev/null 2>"$key.err"
    local rc=$? kb
    [ "$rc" -ne 124 ] || fail "$key: did not end within 300 s"
    kb=$(tail -1 "$key.time" | cut -d' ' -f1)
    [ "${kb:-0}" -lt 1500000 ] || fail "$key: peak RSS $kb KB"
    echo "$key ($(basename "${@: -1}")): peak $((${kb:-0} / 1024)) MB, $(tail -1 "$key.time" | cut -d' ' -f2) s" >&2
    return $rc
}

translated() { # key: a module written
    [ -f "out/$1.spv" ] || fail "$1: not translated: $(cat "$1.err")"
}
valid() { # key: translated to a module spirv-val takes
    translated "$1"
    if [ -f "out/$1.spv" ] && command -v spirv-val >/dev/null; then
        spirv-val --target-env vulkan1.1 "out/$1.spv" || fail "$1: invalid module"
    fi
}

check_code_size() { # key: under the code-size limit, and within a tenth of it
    local size
    size=$(stat -c %s "$1.bin")
    [ "$size" -le 2097152 ] && [ "$size" -gt 1887436 ] || fail "$1: $size bytes, not just under the code-size limit"
}

# 39,000 if/else diamonds one after another (2.08 MB): the builder alone
# makes more than a million nodes of them, which must not count against
# what goto elimination may make. (spirv-val takes about four minutes.)
python3 "$ROOT/bench/gen_shader.py" diamonds 195000 diamonds.bin
check_code_size diamonds
job diamonds diamonds.bin
run diamonds "$TOOL"
valid diamonds
rm -f out/diamonds.spv
# The same through the GLSL back end: glslang's SPIR-V builder walks the
# block chain recursively, one frame per block, which the GLSL tool's
# compile thread has the stack for.
if [ -x "$GLSL_TOOL" ]; then
    run diamonds "$GLSL_TOOL"
    translated diamonds
fi

# Diamonds inside a nest 1,000 deep up to the code-size limit: each goto
# starts a thousand levels down, 75 million levels climbed in all. Only
# translated: spirv-val's checks of a nest this deep grow much faster than
# the module (nine minutes for a thousand levels around 2,400 diamonds).
gen nestdiamonds 190000 nestdiamonds.bin
check_code_size nestdiamonds
job nestdiamonds nestdiamonds.bin
run nestdiamonds "$TOOL"
translated nestdiamonds

# Two-way segments (a pop that goes to two places, so the function keeps its
# branch stack at run time) up to the code-size limit: 24,000 of them,
# translated; spirv-val checks 2,000 (it takes minutes on the large module,
# whose control flow is the same segment repeated).
python3 "$ROOT/bench/gen_shader.py" twoway 192000 twoway.bin
check_code_size twoway
job twoway twoway.bin
run twoway "$TOOL"
translated twoway
python3 "$ROOT/bench/gen_shader.py" twoway 16000 twoway_small.bin
job twoway_small twoway_small.bin
run twoway_small "$TOOL"
valid twoway_small

# 2,000 jumps out of a nest 1,000 deep (7,000 instructions): every jump
# leaves a guard at every level, two million nodes, past what elimination
# may make.
gen escapes 1000 2000 escapes.bin
job escapes escapes.bin
run escapes "$TOOL"
rc=$?
[ "$rc" -eq 1 ] || fail "escapes: exit $rc"
cmp -s escapes.err <(crlf "【红】escapes：InvalidOperationException: The control flow is too complex to structure.") ||
    fail "escapes: $(cat escapes.err)"
[ ! -e out/escapes.spv ] || fail "escapes: module written"

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)" >&2
    exit 1
fi
echo "structure_limits: all checks passed"
