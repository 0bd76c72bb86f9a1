# Sourced by the e2e scripts that run shaders on lavapipe: sets VKRUN to the
# vkrun beside the tool (or ZV_VKRUN) and exits 77 (skipped) when it is not
# built, except under CI, where that is a failure.
VKRUN="${ZV_VKRUN:-$(dirname "$TOOL")/vkrun/vkrun}"
if [ ! -x "$VKRUN" ]; then
  if [ "${CI:-}" = "true" ]; then
    echo "vkrun not built at $VKRUN (scripts/test.sh builds it)"; exit 1
  fi
  echo "vkrun not built (scripts/test.sh builds it): skipped"; exit 77
fi
# lavapipe runs the workgroups of a dispatch (and the bins of a draw) on a
# pool of threads, so a shader in which workgroups race on one word (the wild
# set has such: every invocation of two groups incrementing one counter)
# ends with a count that depends on how the threads interleave, in the
# reference as in the translation. With no pool every group runs in turn on
# the calling thread and each run gives one answer; the harnesses run many
# shaders side by side, so little time is lost.
export LP_NUM_THREADS=0
