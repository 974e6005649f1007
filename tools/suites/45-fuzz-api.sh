# Short fuzz run of the user functions (tools/fuzz-api.R): a fixed number of
# random cases (600 by default, each in a forked child, two at a time) of
# quorvex, cv.quorvex and compare_quorvex with every option, malformed
# sparse matrices and the invariants, then every method on each fit. The
# long run is in `make sanitize`.
set -u
mkdir -p build/logs
ulimit -v 8000000 2>/dev/null || true
timeout 600 Rscript tools/fuzz-api.R --calls="${FUZZ_API_CALLS:-600}" --seed="${FUZZ_SEED:-1}" \
  --workers=2 --trace=build/logs/fuzz-api.trace 2>build/logs/fuzz-api.stderr
status=$?
if [ "$status" -ne 0 ]; then
  echo "user-function fuzzer exited with $status; last case: $(cat build/logs/fuzz-api.trace 2>/dev/null)"
  tail -n 20 build/logs/fuzz-api.stderr
  echo "0 passed, 1 failed"
fi
exit "$status"
