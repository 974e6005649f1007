# Short fuzz run at the .Call boundary (under a minute): random argument
# lists for every routine, each call must return a well-formed result or
# raise an R error; every 25th call runs under gctorture. Each routine gets
# its own budget of calls, cut after 20 s of its own but never below 200
# calls. The long runs are in `make sanitize` and `make valgrind`.
# The address-space cap keeps a runaway allocation from reaching the
# machine's memory; the generator itself keeps every call small.
set -u
mkdir -p build/logs
ulimit -v 8000000 2>/dev/null || true
timeout 300 Rscript tools/fuzz.R --calls="${FUZZ_CALLS:-600}" --seed="${FUZZ_SEED:-1}" \
  --seconds=20 --min-calls=200 --torture=25 --trace=build/logs/fuzz.trace 2>build/logs/fuzz.stderr
status=$?
if [ "$status" -ne 0 ]; then
  echo "fuzzer exited with $status; last call: $(cat build/logs/fuzz.trace 2>/dev/null)"
  tail -n 20 build/logs/fuzz.stderr
  echo "0 passed, 1 failed"
fi
exit "$status"
