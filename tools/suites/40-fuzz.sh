# Short fuzz run at the .Call boundary (a few seconds): random argument
# lists for every routine, each call must return a well-formed result or
# raise an R error. The long runs are in `make sanitize` and `make valgrind`.
# The address-space cap keeps a runaway allocation from reaching the
# machine's memory; the generator itself keeps every call small.
set -u
mkdir -p build/logs
ulimit -v 8000000 2>/dev/null || true
timeout 120 Rscript tools/fuzz.R --calls="${FUZZ_CALLS:-1000}" --seed="${FUZZ_SEED:-1}" \
  --seconds=60 --trace=build/logs/fuzz.trace 2>build/logs/fuzz.stderr
status=$?
if [ "$status" -ne 0 ]; then
  echo "fuzzer exited with $status; last call: $(cat build/logs/fuzz.trace 2>/dev/null)"
  tail -n 20 build/logs/fuzz.stderr
  echo "0 passed, 1 failed"
fi
exit "$status"
