# Sourced by the e2e scripts that take (tool path, repo root, scratch dir)
# and generate their inputs with python3: sets TOOL and ROOT as absolute
# paths and SCRATCH, skips the test (exit 77) when the tool or python3 is
# missing, then starts the scratch folder (scratch.sh).
TOOL="$(cd "$(dirname "$1")" 2>/dev/null && pwd)/$(basename "$1")"
ROOT="$(cd "$2" && pwd)"
SCRATCH="$3"
[ -x "$TOOL" ] || exit 77
command -v python3 >/dev/null || exit 77
. "$ROOT/tests/e2e/lib/scratch.sh"
