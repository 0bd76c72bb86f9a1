#!/usr/bin/env bash
# Compares what the tool writes for a folder of jobs before and after a
# change: lists the shaders whose outputs changed, then shows how (the
# SPIR-V modules as spirv-dis text, the GLSL texts, the .res.json files and
# the tools' error lines).
#
#   scripts/compare-outputs.sh [--glsl] BEFORE AFTER [FOLDER]
#
# BEFORE and AFTER are each a build directory (its fenkvanter, or with
# --glsl its fenkvanter-glsl, is run), a tool executable, or an output
# directory already written for the folder (cd FOLDER && TOOL jobs.json OUT).
# FOLDER holds jobs.json with code paths relative to it (../shared/corpus,
# ../shared/wild, ...; the corpus by default); it is needed only when a side
# is run here.
# Exit status: 0 when nothing changed, 1 when something did, 2 when the
# comparison could not be made.
set -uo pipefail
export LC_ALL=C
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
TOOL_NAME=fenkvanter
if [ "${1:-}" = "--glsl" ]; then TOOL_NAME=fenkvanter-glsl; shift; fi
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  sed -n '2,16s/^# \{0,1\}//p' "$0" >&2; exit 2
fi
FOLDER="${3:-$ROOT/../shared/corpus}"
command -v spirv-dis >/dev/null || { echo "spirv-dis not found (scripts/setup.sh installs it)" >&2; exit 2; }
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

# Prints the output directory of one side, running its tool when it is one.
outputs() {
  local side="$1" what="$2" tool=""
  if [ -d "$what" ] && [ -x "$what/fenkvanter" ]; then
    tool="$what/$TOOL_NAME"
    [ -x "$tool" ] || { echo "no $TOOL_NAME in $what" >&2; return 2; }
  elif [ -f "$what" ] && [ -x "$what" ]; then
    tool="$what"
  elif [ -d "$what" ]; then
    (cd "$what" && pwd); return 0
  else
    echo "$what: no build directory, tool or output directory" >&2; return 2
  fi
  [ -f "$FOLDER/jobs.json" ] || { echo "$FOLDER: no jobs.json" >&2; return 2; }
  tool="$(cd "$(dirname "$tool")" && pwd)/$(basename "$tool")"
  # Status 1 says some job failed: its error line is compared below.
  (cd "$FOLDER" && "$tool" jobs.json "$WORK/$side" >/dev/null 2>"$WORK/$side.err")
  local rc=$?
  if [ "$rc" -ne 0 ] && [ "$rc" -ne 1 ]; then
    cat "$WORK/$side.err" >&2; echo "$tool ended with status $rc" >&2; return 2
  fi
  # One line per failed job, "key: error" (the tool writes 【红】key：error),
  # in a stable order.
  tr -d '\r' < "$WORK/$side.err" | awk -v mark='【红】' -v colon='：' '
    index($0, mark) == 1 && (i = index($0, colon)) {
      print substr($0, length(mark) + 1, i - length(mark) - 1) ": " substr($0, i + length(colon)) }' |
    sort > "$WORK/$side.failures"
  echo "$WORK/$side"
}
A="$(outputs before "$1")" || exit 2
B="$(outputs after "$2")" || exit 2

both_ran() { [ -f "$WORK/before.failures" ] && [ -f "$WORK/after.failures" ]; }

# Every shader either side wrote a file for, or failed.
keys="$( { ls -1 "$A"; ls -1 "$B"; } | sed -n 's/\.\(spv\|glsl\|res\.json\)$//p'
         { cat "$WORK"/*.failures 2>/dev/null | sed 's/: .*//'; } )"
keys="$(echo "$keys" | grep . | sort -u)"
# What changed per shader: its files that differ or that one side lacks
# (one diff over both folders), and its error line when both sides were run
# here.
declare -A what=()
while read -r file; do
  case "$file" in
    *.spv) what[${file%.spv}]+=" spv" ;;
    *.glsl) what[${file%.glsl}]+=" glsl" ;;
    *.res.json) what[${file%.res.json}]+=" res.json" ;;
  esac
done < <(diff -q "$A" "$B" | sed -n 's|^Files .*/\([^/]*\) and .* differ$|\1|p; s|^Only in [^:]*: ||p')
if both_ran; then
  for key in $(comm -3 "$WORK/before.failures" "$WORK/after.failures" | sed 's/^\t//; s/: .*//' | sort -u); do
    what[$key]+=" error"
  done
fi
changed=()
for key in $keys; do
  if [ -n "${what[$key]:-}" ]; then
    changed+=("$key"); echo "changed: $key (${what[$key]# })"
  fi
done
echo "${#changed[@]} of $(echo "$keys" | grep -c .) shaders changed"
[ ${#changed[@]} -eq 0 ] && exit 0

# The differences, shader by shader.
show() {   # label, before file, after file
  diff -u --label "before/$1" --label "after/$1" "$2" "$3"
}
for key in "${changed[@]}"; do
  echo; echo "=== $key"
  a="$A/$key.spv"; b="$B/$key.spv"
  if ! cmp -s "$a" "$b"; then
    for side in a b; do
      f="${!side}"; : > "$WORK/$side.dis"
      if [ -f "$f" ] && ! spirv-dis "$f" -o "$WORK/$side.dis" 2>"$WORK/$side.dis-err"; then
        { echo "spirv-dis failed:"; cat "$WORK/$side.dis-err"; } > "$WORK/$side.dis"
      fi
    done
    show "$key.spv" "$WORK/a.dis" "$WORK/b.dis"
  fi
  for ext in glsl res.json; do
    a="$A/$key.$ext"; b="$B/$key.$ext"
    if { [ -f "$a" ] || [ -f "$b" ]; } && ! cmp -s "$a" "$b"; then
      [ -f "$a" ] || a=/dev/null
      [ -f "$b" ] || b=/dev/null
      show "$key.$ext" "$a" "$b"
    fi
  done
  if both_ran; then
    awk -v k="$key: " 'index($0, k) == 1' "$WORK/before.failures" > "$WORK/a.err"
    awk -v k="$key: " 'index($0, k) == 1' "$WORK/after.failures" > "$WORK/b.err"
    cmp -s "$WORK/a.err" "$WORK/b.err" || show "$key: error" "$WORK/a.err" "$WORK/b.err"
  fi
done
exit 1
