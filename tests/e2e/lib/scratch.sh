# Sourced by the e2e scripts that run the tool in a scratch folder of their
# own ($SCRATCH): starts it empty and works in it; fail counts a failure
# (its message on standard error) in $failures; crlf prints lines ended as
# the tool ends its own.
export LC_ALL=C
rm -rf "$SCRATCH"
mkdir -p "$SCRATCH"
cd "$SCRATCH" || exit 1

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
crlf() { printf '%s\r\n' "$@"; }
