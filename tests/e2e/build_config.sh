#!/usr/bin/env bash
# The tool the README's commands build is the fast one: it checks the IR
# only when asked (ZV_VERIFY_IR), and the README's configuration (no build
# type given) is an optimised build. No timing: the configuration itself is
# checked.
# Args: tool path, repo root, scratch dir. Exit 77 = skipped.
set -uo pipefail
TOOL="$1"
ROOT="$2"
SCRATCH="$3"
[ -x "$TOOL" ] || exit 77
command -v cmake >/dev/null || exit 77
rm -rf "$SCRATCH"
mkdir -p "$SCRATCH"

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# The switch is read at run time: off unless set, on when set, "0" is off.
version() { tr -d '\r' | grep -q "$1"; }
env -u ZV_VERIFY_IR "$TOOL" --version | version '^IR verification: off' || fail "verifies the IR without ZV_VERIFY_IR"
ZV_VERIFY_IR=0 "$TOOL" --version | version '^IR verification: off' || fail "ZV_VERIFY_IR=0 turns verification on"
ZV_VERIFY_IR=1 "$TOOL" --version | version '^IR verification: on' || fail "ZV_VERIFY_IR=1 does not turn verification on"

# A fresh tree configured exactly as the README says: its build type and the
# flags of every library source must be optimised, with nothing that turns
# verification on at compile time.
if cmake -S "$ROOT" -B "$SCRATCH/readme" -G Ninja >"$SCRATCH/configure.log" 2>&1; then
    type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$SCRATCH/readme/CMakeCache.txt")
    [ "$type" = Release ] || fail "the README's configuration builds '$type', not Release"
    python3 - "$SCRATCH/readme/compile_commands.json" <<'PY' || fail "the README's configuration compiles without optimisation"
import json, re, sys
bad = []
for entry in json.load(open(sys.argv[1])):
    f = entry["file"]
    if "/tests/" in f or "/bench/" in f:
        continue
    levels = re.findall(r"(?<!\S)-O(\S*)", entry["command"])
    if not levels or levels[-1] in ("0", "g") or "ZV_VERIFY_IR" in entry["command"]:
        bad.append(f)
for f in bad[:5]:
    print("not optimised or verifying: " + f)
sys.exit(1 if bad else 0)
PY
else
    cat "$SCRATCH/configure.log"
    fail "the README's configure command failed"
fi

# This build's tool: optimised whenever its tree was configured as the
# README says (a developer's Debug tree is theirs to choose).
cache="$(dirname "$TOOL")/CMakeCache.txt"
if [ -f "$cache" ] && grep -q '^CMAKE_BUILD_TYPE:[A-Z]*=Release$' "$cache"; then
    "$TOOL" --version | version 'Release, optimised)' || fail "this Release tool reports: $("$TOOL" --version)"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)" >&2
    exit 1
fi
echo "build configuration: the README's tool is optimised and verifies the IR only when asked"
