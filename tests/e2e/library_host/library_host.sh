#!/usr/bin/env bash
# The library embedded in host programs the three ways README.md's "Library
# use" section shows, each written from the section's own text
# (readme_hosts.py) around its example (tests/driver/LibraryUseExample.h):
# the checkout taken in with add_subdirectory, the package found in an
# install of this build with find_package, and the installed libraries
# linked by hand in the order the section lists. Every host translates the
# same jobs in its own process to SPIR-V and GLSL: its modules must be the
# tool's byte for byte, its GLSL texts those of the GLSL test tool, and each
# text must compile with the section's glslangValidator command. The jobs
# are the examples' and, when ../shared is there, every corpus job as it is
# and without debug comments, every graphics one with a null "stage", and
# the null-stage job of the library-use reproducer.
# The host built from the checkout is compiled without optimisation (the
# host's build type is its own) and is the test's main cost, some minutes of
# CPU; the others reuse this build's libraries. In a sanitised build that
# host would be the same unsanitised build again, so there only the other
# two are built, against the sanitised libraries, and run under the
# sanitizers.
# Args: tool, GLSL test tool, repo root, build dir of both tools, scratch dir.
# Exit 77 (skipped) when ../shared is absent, after everything that does not
# need it has passed.
set -uo pipefail
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
TOOL="$(absolute "$1")"; GLSL_TOOL="$(absolute "$2")"; ROOT="$(cd "$3" && pwd)"; BUILD="$(cd "$4" && pwd)"
SCRATCH="$5"
HERE="$ROOT/tests/e2e/library_host"
SHARED="${ZV_SHARED_DIR:-$ROOT/../shared}"
. "$ROOT/tests/e2e/lib/scratch.sh"
SCRATCH="$(pwd)"
for program in cmake ninja g++ python3 glslangValidator; do
    command -v "$program" >/dev/null || { echo "FAIL: $program is not installed (scripts/setup.sh installs it)"; exit 1; }
done
JOBS_PROCS="$(nproc)"
sanitized=0
"$TOOL" --version | grep -q sanitizers && sanitized=1

# The hosts, from the README's text.
python3 "$HERE/readme_hosts.py" "$ROOT/README.md" "$SCRATCH/hosts" "$ROOT" "$SCRATCH/prefix" || exit 1
for way in subdirectory installed link; do
    mkdir -p "$SCRATCH/hosts/$way"
    cp "$HERE/main.cpp" "$ROOT/tests/driver/LibraryUseExample.h" "$SCRATCH/hosts/$way/"
done

# Runs a build step quietly; its log is shown when it fails.
step() {
    local name="$1"; shift
    local start=$SECONDS
    if "$@" >"$SCRATCH/$name.log" 2>&1; then
        echo "$name: $((SECONDS - start)) s"
        return 0
    fi
    cat "$SCRATCH/$name.log"
    fail "$name failed: $*"
    return 1
}

hosts=()
expected=3
# add_subdirectory: the host's build compiles the libraries (the tool and
# the tests stay out of it).
if [ $sanitized = 1 ]; then
    expected=2
elif step subdirectory-configure cmake -S "$SCRATCH/hosts/subdirectory" -B "$SCRATCH/build-subdirectory" -G Ninja &&
    step subdirectory-build cmake --build "$SCRATCH/build-subdirectory" -j"$JOBS_PROCS"; then
    hosts+=("$SCRATCH/build-subdirectory/host")
    [ -n "$(find "$SCRATCH/build-subdirectory" -name fenkvanter -type f)" ] && fail "the host's build makes the tool"
    [ -n "$(find "$SCRATCH/build-subdirectory" -path '*/tests/CMakeFiles')" ] && fail "the host's build takes in the tests"
fi
# find_package from an install of this build: only the host's own file is compiled.
if step install cmake --install "$BUILD" --prefix "$SCRATCH/prefix"; then
    if step installed-configure cmake -S "$SCRATCH/hosts/installed" -B "$SCRATCH/build-installed" -G Ninja \
        -DCMAKE_PREFIX_PATH="$SCRATCH/prefix" &&
        step installed-build cmake --build "$SCRATCH/build-installed"; then
        hosts+=("$SCRATCH/build-installed/host")
    fi
    # By hand: the README's link line. A sanitised build's libraries also need
    # the sanitizers' run-time, as the README says.
    linkline="$SCRATCH/hosts/link.sh"
    if [ $sanitized = 1 ]; then
        sed -i '$ s/$/ -fsanitize=address,undefined/' "$linkline"
    fi
    if (cd "$SCRATCH/hosts/link" && step link bash "$linkline"); then
        hosts+=("$SCRATCH/hosts/link/host")
    fi
fi

# The jobs: code paths are absolute, so every program reads them from anywhere.
mkdir -p "$SCRATCH/jobs"
python3 - "$ROOT/examples" "$SHARED" "$SCRATCH/jobs/jobs.json" <<'PY'
import json, os, sys
examples, shared, out = sys.argv[1:4]

def jobs_of(folder):
    jobs = json.load(open(os.path.join(folder, "jobs.json")))
    for job in jobs:
        job["code"] = os.path.join(folder, job["code"])
    return jobs

jobs = jobs_of(examples)
# Null counts as absent: a job whose "debug" is null keeps its comments, one
# whose "stage" is null is a graphics shader (the corpus's below).
jobs.append(dict(jobs[0], key="debug_null", debug=None))
corpus = os.path.join(shared, "corpus")
if os.path.isdir(corpus):
    for job in jobs_of(corpus):
        jobs.append(job)
        jobs.append(dict(job, key=job["key"] + "-nodebug", debug=False))
        if "stage" not in job:
            jobs.append(dict(job, key=job["key"] + "-stagenull", stage=None))
    null_stage = os.path.join(shared, "reproducers", "library_use", "null_stage")
    if os.path.isdir(null_stage):
        jobs += jobs_of(null_stage)
json.dump(jobs, open(out, "w"), indent=1)
PY
[ -s "$SCRATCH/jobs/jobs.json" ] || { fail "no jobs were written"; exit 1; }
keys=$(python3 -c 'import json,sys; print("\n".join(j["key"] for j in json.load(open(sys.argv[1]))))' "$SCRATCH/jobs/jobs.json")

# What the tools write for them; every job must translate.
for pair in "tool:$TOOL" "tool-glsl:$GLSL_TOOL"; do
    name="${pair%%:*}"; program="${pair#*:}"
    if ! (cd "$SCRATCH/jobs" && "$program" jobs.json "$SCRATCH/$name") >"$SCRATCH/$name.log" 2>&1; then
        cat "$SCRATCH/$name.log"
        fail "$name did not translate every job"
    fi
done

glslang_options="$(cat "$SCRATCH/hosts/glslang.txt")"
mkdir -p "$SCRATCH/glslang"
compiled=0
for host in "${hosts[@]}"; do
    way="$(basename "$(dirname "$host")")"
    out="$SCRATCH/out-$way"
    mkdir -p "$out"
    start=$SECONDS
    if ! (cd "$SCRATCH/jobs" && "$host" jobs.json "$out") >"$SCRATCH/run-$way.log" 2>&1; then
        cat "$SCRATCH/run-$way.log"
        fail "the host ($way) did not translate every job"
        continue
    fi
    echo "run $way: $((SECONDS - start)) s"
    for key in $keys; do
        cmp -s "$out/$key.spv" "$SCRATCH/tool/$key.spv" || fail "$way: $key.spv is not the tool's module"
        texts=()
        for f in "$out/$key".*; do [ "${f##*.}" != spv ] && texts+=("$f"); done
        if [ "${#texts[@]}" != 1 ]; then
            fail "$way: $key has ${#texts[@]} GLSL texts"
            continue
        fi
        cmp -s "${texts[0]}" "$SCRATCH/tool-glsl/$key.glsl" || fail "$way: ${texts[0]##*/} is not the GLSL tool's text"
        if [ $compiled = 0 ]; then
            # shellcheck disable=SC2086
            glslangValidator $glslang_options -o "$SCRATCH/glslang/$key.spv" "${texts[0]}" \
                >"$SCRATCH/glslang/$key.log" 2>&1 ||
                { cat "$SCRATCH/glslang/$key.log"; fail "the README's glslangValidator command rejects ${texts[0]##*/}"; }
        fi
    done
    compiled=1
done
[ "${#hosts[@]}" = $expected ] || fail "only ${#hosts[@]} of the $expected hosts were built"

if [ "$failures" -gt 0 ]; then
    echo "$failures failures"
    exit 1
fi
if [ ! -d "$SHARED/corpus" ]; then
    echo "../shared/corpus absent: the hosts passed on the examples, the corpus part is skipped"
    exit 77
fi
echo "all passed"
