# Brief stress run (tools/stress.R, about half a minute): every registered
# routine under gctorture, then fits of every user function many times in
# this process and in forked workers, compared with the serial results.
# The long run is in `make sanitize`.
set -u
mkdir -p build/logs
ulimit -v 16000000 2>/dev/null || true
timeout 600 Rscript tools/stress.R --jobs="${STRESS_JOBS:-3}" --workers=2 \
  --torture="${STRESS_TORTURE:-60}" >build/logs/stress.out 2>build/logs/stress.stderr
status=$?
cat build/logs/stress.out
if [ "$status" -ne 0 ]; then
  echo "stress run exited with $status"
  tail -n 20 build/logs/stress.stderr
  # A crash leaves no result line of its own.
  grep -q -E '^[0-9]+ passed, [0-9]+ failed$' build/logs/stress.out || echo "0 passed, 1 failed"
fi
exit "$status"
