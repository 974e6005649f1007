#!/usr/bin/env bash
# Runs every suite in tools/suites in name order. Each suite ends its output
# with a line "N passed, M failed"; the sums of those lines close the run.
set -u
cd "$(dirname "$0")/.."
mkdir -p build/logs
total_passed=0
total_failed=0
for suite in tools/suites/*.sh; do
  name=$(basename "$suite" .sh)
  log="build/logs/$name.log"
  echo "== $name"
  bash "$suite" 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  line=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$log" | tail -n 1)
  if [ -z "$line" ]; then
    echo "$name: no result line (exit $status); counted as one failure"
    passed=0; failed=1
  else
    passed=${line%% passed*}
    failed=${line#*, }; failed=${failed%% failed}
    if [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then
      echo "$name: exited $status; counted as one failure"
      failed=1
    fi
  fi
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
done
echo "$total_passed passed, $total_failed failed"
[ "$total_failed" -eq 0 ]
