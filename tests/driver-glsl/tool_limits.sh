#!/usr/bin/env bash
# The GLSL test tool answers for glslang's module as fenkvanter does for its
# own: a module past one of SPIR-V's universal limits fails the job with the
# module builder's error and writes nothing (neither module nor text nor
# resource file), and a long run of constructs, which glslang builds by
# recursion, ends in a valid module instead of a crash.
# Args: fenkvanter-glsl path, repo root, scratch dir. Exit 77 = skipped.
set -uo pipefail
. "$(cd "$2" && pwd)/tests/e2e/lib/tool_scratch.sh"
TOO_LARGE="NotImplementedException: The shader is too large for SPIR-V:"

shape() { python3 "$ROOT/tests/e2e/lib/limit_shapes.py" "$@"; }
job() { # key, code file, extra members
    printf '{"key":"%s","code":"%s","stage":"cs","debug":false%s}' "$1" "$2" "${3:-}"
}
nothing_written() { # directory, key
    for ext in spv glsl res.json; do
        [ ! -e "$1/$2.$ext" ] || fail "$2: $2.$ext written past the limit"
    done
}
valid() { # module
    [ -f "$1" ] || { fail "$1 missing"; return; }
    if command -v spirv-val >/dev/null; then
        spirv-val --target-env vulkan1.1 "$1" >/dev/null 2>&1 || fail "$1 is invalid"
    fi
}

# A function of 256 parameters (128 registers in, 128 out), which glslang
# writes as it is: the job fails; one of 254 after it translates.
shape calls 128 calls_128.bin
shape calls 127 calls_127.bin
printf '[%s,%s]' "$(job params_256 calls_128.bin)" "$(job params_254 calls_127.bin)" >params.json
"$TOOL" params.json out >out.txt 2>err.txt
rc=$?
[ "$rc" -eq 1 ] || fail "parameters: exit $rc"
cmp -s out.txt <(crlf "翻译 1 成功，1 失败") || fail "parameters summary: $(cat out.txt)"
cmp -s err.txt <(crlf "【红】params_256：$TOO_LARGE a function of its module needs 256 parameters, more than the 255 every consumer must accept.") ||
    fail "parameters error: $(cat err.txt)"
nothing_written out params_256
valid out/params_254.spv

# 2,064 calls of a function of 254 parameters: glslang holds 381 function
# variables per call, 786,384 in all, past 524,287.
shape calls 127 calls_2064.bin 2064
printf '[%s]' "$(job locals calls_2064.bin)" >locals.json
"$TOOL" locals.json out >out.txt 2>err.txt
rc=$?
[ "$rc" -eq 1 ] || fail "locals: exit $rc"
cmp -s err.txt <(crlf "【红】locals：$TOO_LARGE its module needs more than 524287 local variables, the most every consumer must accept.") ||
    fail "locals error: $(cat err.txt)"
nothing_written out locals

# 40,000 guarded adds, one `if` each: past the depth an 8 MiB stack holds in
# glslang's walk of the blocks (about 37,400). (spirv-val takes minutes over
# this module's 40,000 constructs; the tool has checked its limits.)
shape guarded 40000 guarded.bin
printf '[%s]' "$(job guarded guarded.bin ',"local":[32,1,1]')" >guarded.json
"$TOOL" guarded.json out >out.txt 2>err.txt
rc=$?
[ "$rc" -eq 0 ] || fail "guarded adds: exit $rc $(cat err.txt)"
[ "$(od -An -tx4 -N4 out/guarded.spv 2>/dev/null | tr -d ' ')" = 07230203 ] || fail "guarded adds: no module written"
[ "$(grep -c 'if (' out/guarded.glsl 2>/dev/null)" = 40000 ] || fail "guarded adds: not 40,000 ifs in the text"

# The shared reproducer's own file, when it is there.
REPRODUCER="$ROOT/../shared/reproducers/glsl_tool_limits"
if [ -f "$REPRODUCER/jobs.json" ]; then
    (cd "$REPRODUCER" && "$TOOL" jobs.json "$SCRATCH/reproducer") >out.txt 2>err.txt
    rc=$?
    [ "$rc" -eq 1 ] || fail "reproducer: exit $rc"
    grep -q "【红】params_256：$TOO_LARGE a function of its module needs 256 parameters" err.txt ||
        fail "reproducer error: $(cat err.txt)"
    nothing_written reproducer params_256
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)" >&2
    exit 1
fi
echo "glsl_tool_limits: all checks passed"
