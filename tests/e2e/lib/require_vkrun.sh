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
