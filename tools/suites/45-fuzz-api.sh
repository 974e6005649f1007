# Short fuzz run of the user functions (tools/fuzz-api.R, well under a
# minute): random data and arguments for quorvex and cv.quorvex, then every
# method on each fit; cut after 40 s but never below 300 cases. The long
# run is in `make sanitize`.
set -u
mkdir -p build/logs
ulimit -v 8000000 2>/dev/null || true
timeout 300 Rscript tools/fuzz-api.R --calls="${FUZZ_API_CALLS:-2000}" --seed="${FUZZ_SEED:-1}" \
  --seconds=40 --min-calls=300 --trace=build/logs/fuzz-api.trace 2>build/logs/fuzz-api.stderr
status=$?
if [ "$status" -ne 0 ]; then
  echo "user-function fuzzer exited with $status; last case: $(cat build/logs/fuzz-api.trace 2>/dev/null)"
  tail -n 20 build/logs/fuzz-api.stderr
  echo "0 passed, 1 failed"
fi
exit "$status"
