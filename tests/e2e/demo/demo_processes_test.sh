#!/usr/bin/env bash
# Runs scripts/demo without a display, once to its end and once interrupted as Ctrl+C would,
# and looks for any process left that runs from, writes into or works in the demo's folder.
set -euo pipefail
root=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
check() { if "$@"; then echo "ok: $*"; else echo "FAILED: $*"; failures=$((failures + 1)); fi; }

# Processes (other than this test) whose command line, executable, working folder or open files
# name the folder $1: every process the demo starts has its output in $1/run.
left_in() {
  local pid link found=()
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    [ "$pid" = $$ ] && continue
    if tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline" | grep -qF "$1"; then found+=("$pid"); continue; fi
    for link in "/proc/$pid/exe" "/proc/$pid/cwd" /proc/$pid/fd/*; do
      if readlink "$link" 2>/dev/null | grep -qF "$1"; then found+=("$pid"); break; fi
    done
  done
  for pid in "${found[@]}"; do echo "left: $pid $(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline")"; done
  [ ${#found[@]} -eq 0 ]
}

run_demo() {
  env -u DISPLAY -u WAYLAND_DISPLAY DEMO_SKIP_BUILD=1 BUILD_DIR="$build" DEMO_DIR="$1" \
    "$root/scripts/demo" >"$1.out" 2>&1
}

# To its end.
demo=$work/complete
rc=0; run_demo "$demo" || rc=$?
check test "$rc" -eq 0
check grep -q "^==> Done" "$demo.out"
check left_in "$demo"
[ $failures -eq 0 ] || cat "$demo.out"

# Interrupted once Quillon runs: SIGINT to the whole process group, as Ctrl+C in a terminal sends it
# (with job control on, so that the demo does not start with SIGINT ignored).
demo=$work/interrupted
set -m
run_demo "$demo" &
pid=$!
set +m
for _ in $(seq 300); do [ -d "$demo/quillon/log" ] && break; sleep 0.2; done
check test -d "$demo/quillon/log"
kill -INT -- -$pid
rc=0; timeout 30 tail --pid=$pid -f /dev/null || rc=$?
check test "$rc" -eq 0
wait $pid && rc=0 || rc=$?
check test "$rc" -eq 130
check left_in "$demo"

if [ $failures -ne 0 ]; then
  echo "$failures demo checks failed"
  exit 1
fi
echo "all demo checks passed"
