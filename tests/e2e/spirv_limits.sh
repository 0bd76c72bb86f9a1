#!/usr/bin/env bash
# Shaders whose SPIR-V module would pass one of SPIR-V's universal limits
# fail as typed errors that name the limit, write nothing, and leave the tool
# answering the next job: a module past a limit is never reported as
# translated. Shaders right at a limit translate to modules spirv-val takes.
# Args: tool path, repo root, scratch dir. Exit 77 = skipped.
set -uo pipefail
. "$(cd "$2" && pwd)/tests/e2e/lib/tool_scratch.sh"
TOO_LARGE="NotImplementedException: The shader is too large for SPIR-V:"

# Code files of compute shaders (tests/e2e/lib/limit_shapes.py): f2i64_N.bin,
# N conversions of doubles to 64-bit integers whose ids grow with N alone; calls_R.bin,
# a call of a function that passes R registers in and R out: 2R parameters.
gen() { python3 "$ROOT/tests/e2e/lib/limit_shapes.py" "$1" "$2" "${1}_$2.bin"; }
job() { # key, code file, extra members
    printf '{"key":"%s","code":"%s","stage":"cs"%s}' "$1" "$2" "${3:-}"
}
bound() { python3 -c 'import struct,sys; print(struct.unpack("<I", open(sys.argv[1], "rb").read()[12:16])[0])' "$1"; }

# The id bound. The ids one instruction gives are measured on a small shader
# first, so the large one passes the bound by a little whatever the
# translator makes of each instruction; it fails where the bound is passed.
gen f2i64 3000
printf '[%s]' "$(job sample f2i64_3000.bin ',"debug":false')" >sample.json
"$TOOL" sample.json out >out.txt 2>err.txt || fail "the sample of the id-bound shape failed: $(cat err.txt)"
if [ -f out/sample.spv ]; then
    sample=$(bound out/sample.spv)
    count=$(( 4194303 * 3000 / sample * 102 / 100 ))
    per=$(( sample / 3000 ))
    if [ "$count" -gt 190000 ]; then
        fail "the id-bound shape gives only $per ids per instruction: $count instructions would pass the code size limit"
    else
        gen f2i64 "$count"
        printf '[%s]' "$(job ids "f2i64_$count.bin" ',"debug":false')" >ids.json
        # IR verification would multiply the time of this one large job by
        # about 7 and tells nothing about the module's size.
        start=$(date +%s%N)
        ZV_VERIFY_IR=0 "$TOOL" ids.json out >out.txt 2>err.txt
        rc=$?
        echo "id bound: $count instructions, $per ids each, $(( ($(date +%s%N) - start) / 1000000 )) ms" >&2
        [ "$rc" -eq 1 ] || fail "id bound: exit $rc"
        cmp -s out.txt <(crlf "翻译 0 成功，1 失败") || fail "id bound summary: $(cat out.txt)"
        cmp -s err.txt <(crlf "【红】ids：$TOO_LARGE its module needs an id bound above 4194303, the most every consumer must accept (result ids 1 to 4194302).") ||
            fail "id bound error: $(cat err.txt)"
        [ ! -e out/ids.spv ] && [ ! -e out/ids.res.json ] || fail "id bound: files written"
    fi
fi

# Local variables: in debug mode (the default) every IR value is a local, and
# 20,000 of these conversions have some 640,000, past the 524,287 variables a
# function may have. Plain code well within the code-size limit: the
# function carries the locals it can as values, and the module validates.
gen f2i64 20000
printf '[%s]' "$(job locals f2i64_20000.bin)" >locals.json
"$TOOL" locals.json out >out.txt 2>err.txt || fail "locals: $(cat err.txt)"
if command -v spirv-val >/dev/null && [ -f out/locals.spv ]; then
    spirv-val --target-env vulkan1.1 out/locals.spv || fail "locals: the module is invalid"
fi

# Function parameters: 127 registers in and out are 254 parameters, 128 are
# 256. One-shot and serve mode alike; the job after the failing one works.
gen calls 127
gen calls 128
printf '[%s,%s]' "$(job params_254 calls_127.bin)" "$(job params_256 calls_128.bin)" >params.json
"$TOOL" params.json out >out.txt 2>err.txt
rc=$?
[ "$rc" -eq 1 ] || fail "parameters: exit $rc"
cmp -s out.txt <(crlf "翻译 1 成功，1 失败") || fail "parameters summary: $(cat out.txt)"
params_error="$TOO_LARGE a function of its module needs 256 parameters, more than the 255 every consumer must accept."
cmp -s err.txt <(crlf "【红】params_256：$params_error") || fail "parameters error: $(cat err.txt)"
[ ! -e out/params_256.spv ] || fail "parameters: module written past the limit"
if command -v spirv-val >/dev/null && [ -f out/params_254.spv ]; then
    spirv-val --target-env vulkan1.1 out/params_254.spv || fail "the module of 254 parameters is invalid"
fi
# The caller goes on after the call: its store to shared memory follows it.
if command -v spirv-dis >/dev/null && [ -f out/params_254.spv ]; then
    spirv-dis out/params_254.spv | awk '/OpFunctionCall/ { call = 1 } call && /_ptr_Workgroup_uint/ { found = 1 }
        END { exit !found }' || fail "parameters: the caller's store after the call is missing"
fi
{
    printf '{"job":%s,"out":"serve"}\n' "$(job params_256 calls_128.bin)"
    printf '{"job":%s,"out":"serve"}\n' "$(job params_254 calls_127.bin)"
} | "$TOOL" --serve >out.txt 2>err.txt
cmp -s out.txt <(crlf "fail params_256 $params_error" "ok params_254") || fail "serve: $(cat out.txt)"

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)" >&2
    exit 1
fi
echo "spirv_limits: all checks passed"
