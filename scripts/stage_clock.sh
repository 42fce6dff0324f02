# Sourced by the CI scripts: `took STEP` prints how long STEP took since the previous call (or the
# script's start), so a CI log shows what each step of a stage costs.
took_since=$SECONDS
took() {
  echo "$(basename "$0"): $1 took $((SECONDS - took_since)) s" >&2
  took_since=$SECONDS
}
