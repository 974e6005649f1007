#!/usr/bin/env bash
# The two checks behind `make sanitize` and `make valgrind`.
#
# sanitize: the package is installed from a copy of its sources into
#   build/sanitize-lib with gcc's -fsanitize=address,undefined (and
#   float-cast-overflow, which gcc leaves out of "undefined"), through a
#   private Makevars named by R_MAKEVARS_USER. R itself is not instrumented,
#   so the ASan runtime is preloaded into it; leak detection is off for R,
#   which keeps memory until exit by design, and on for the C++ suites.
#   Any report stops the process (halt_on_error, -fno-sanitize-recover).
#   Then: C++ suites, R suite (SANITIZE_TEST_ROUNDS rounds in one R
#   process), fuzzer (FUZZ_CALLS calls per routine, every 20th under
#   gctorture), the user-function fuzzer (FUZZ_API_CALLS cases) and the
#   stress run (STRESS_JOBS jobs of every user function at the size of a
#   simulation study, serial and in forked workers, and every routine under
#   gctorture).
# valgrind: the R suite and a short fuzz run (VALGRIND_FUZZ_CALLS) under
#   R -d valgrind against the package in .Rlib; fails on any invalid read or
#   write and on a definitely lost block whose stack passes through Quorvex.
set -u
cd "$(dirname "$0")/.."
root=$(pwd)
logs=build/logs
mkdir -p "$logs"
status=0
fail() { echo "FAILED: $*"; status=1; }
clock() { date +%s; }

sanitizer_reports() {  # count of sanitizer reports in the given files
  cat "$@" 2>/dev/null | grep -cE 'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:|SUMMARY: (Address|Undefined|Leak)'
}

run_sanitize() {
  local san="-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all -fno-omit-frame-pointer"
  local halt=1
  # SANITIZE_SURVEY=1: keep going after a report, to list every site at once.
  if [ -n "${SANITIZE_SURVEY:-}" ]; then
    san=${san/-fno-sanitize-recover=all/-fsanitize-recover=all}; halt=0
  fi
  local lib="$root/build/sanitize-lib" pkg="$root/build/sanitize/Quorvex"
  local asan_rt
  asan_rt=$(gcc -print-file-name=libasan.so)
  [ -f "$asan_rt" ] || { echo "no ASan runtime ($asan_rt)"; exit 1; }
  local t0; t0=$(clock)

  # Build from a copy, so no instrumented object is left in src/.
  rm -rf build/sanitize "$lib"
  mkdir -p build/sanitize "$lib" "$pkg"
  cp -r DESCRIPTION NAMESPACE R src "$pkg"/
  for dir in man inst data; do [ -d "$dir" ] && cp -r "$dir" "$pkg"/; done
  rm -f "$pkg"/src/*.o "$pkg"/src/*/*.o "$pkg"/src/*.so
  cat >build/sanitize/Makevars <<EOF
CC = gcc
CXX = g++
CXX17 = g++
CFLAGS = -g -O1 $san
CXXFLAGS = -g -O1 $san
CXX17FLAGS = -g -O1 $san
LDFLAGS = $san
EOF
  echo "== sanitize: building the package with ASan + UBSan"
  R_MAKEVARS_USER="$root/build/sanitize/Makevars" MAKEFLAGS=-j8 \
    R CMD INSTALL --no-test-load --library="$lib" "$pkg" >"$logs/sanitize-install.log" 2>&1 \
    || { tail -n 40 "$logs/sanitize-install.log"; exit 1; }
  grep -q -- "-fsanitize=address" "$logs/sanitize-install.log" || { echo "flags not applied"; exit 1; }

  echo "== sanitize: C++ suites"
  local arma_include
  arma_include=$(Rscript -e 'cat(system.file("include", package = "RcppArmadillo"))')
  cmake -S tests/cpp -B build/cpp-sanitize -DCMAKE_BUILD_TYPE=Debug \
    -DARMA_INCLUDE_DIR="$arma_include" -DCMAKE_CXX_FLAGS="-g -O1 $san" \
    -DCMAKE_EXE_LINKER_FLAGS="$san" >"$logs/sanitize-cmake.log" 2>&1 \
    && cmake --build build/cpp-sanitize -j 8 >>"$logs/sanitize-cmake.log" 2>&1 \
    || { tail -n 40 "$logs/sanitize-cmake.log"; exit 1; }
  (cd build/cpp-sanitize && ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 \
     UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest -j 8 --output-on-failure) \
     >"$logs/sanitize-ctest.log" 2>&1 || fail "C++ suites"
  local cpp_line
  cpp_line=$(grep -E 'tests passed, [0-9]+ tests? failed out of' "$logs/sanitize-ctest.log" | tail -n 1)
  echo "   ${cpp_line:-no ctest summary}"

  # Everything R runs from here on has the runtime preloaded.
  export LD_PRELOAD="$asan_rt"
  export ASAN_OPTIONS="detect_leaks=0:halt_on_error=$halt:allocator_may_return_null=1:max_allocation_size_mb=4096:detect_odr_violation=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=$halt"
  export R_LIBS="$lib" R_LIBS_USER="$lib"

  echo "== sanitize: R suite, ${SANITIZE_TEST_ROUNDS:-3} rounds in one process"
  QUORVEX_TEST_ROUNDS="${SANITIZE_TEST_ROUNDS:-3}" Rscript tools/testthat-summary.R \
    >"$logs/sanitize-r.log" 2>&1 || fail "R suite"
  grep -E '^R tests:|^[0-9]+ passed, [0-9]+ failed$' "$logs/sanitize-r.log" | sed 's/^/   /'

  echo "== sanitize: fuzzer, ${FUZZ_CALLS:-10000} calls per routine"
  Rscript tools/fuzz.R --calls="${FUZZ_CALLS:-10000}" --seed="${FUZZ_SEED:-1}" --torture=20 \
    --trace="$root/$logs/sanitize-fuzz.trace" >"$logs/sanitize-fuzz.log" 2>&1 \
    || fail "fuzzer (last call: $(cat "$logs/sanitize-fuzz.trace" 2>/dev/null))"
  grep -E 'calls:|^slowest' "$logs/sanitize-fuzz.log" | sed 's/^/   /'
  echo "== sanitize: user-function fuzzer, ${FUZZ_API_CALLS:-20000} cases"
  Rscript tools/fuzz-api.R --calls="${FUZZ_API_CALLS:-20000}" --seed="${FUZZ_SEED:-1}" --workers=4 \
    --trace="$root/$logs/sanitize-fuzz-api.trace" >"$logs/sanitize-fuzz-api.log" 2>&1 \
    || fail "user-function fuzzer (last case: $(cat "$logs/sanitize-fuzz-api.trace" 2>/dev/null))"
  grep -E 'cases, [0-9]+ calls|^slowest|passed, ' "$logs/sanitize-fuzz-api.log" | sed 's/^/   /'
  echo "== sanitize: stress run, ${STRESS_JOBS:-12} jobs on 4 workers"
  Rscript tools/stress.R --jobs="${STRESS_JOBS:-12}" --workers=4 --torture="${STRESS_TORTURE:-400}" \
    --size=study >"$logs/sanitize-stress.log" 2>&1 || fail "stress run"
  grep -E '^stress:|passed, |^FAIL' "$logs/sanitize-stress.log" | sed 's/^/   /'
  # Single allocations above 4 GB fail here (max_allocation_size_mb); one in
  # the fuzz run means the generator's cost bound let a costly list through.
  if grep -q 'std::bad_alloc' "$logs/sanitize-fuzz.log"; then
    fail "a fuzz call asked for more than 4 GB at once"
  fi
  unset LD_PRELOAD

  local reports
  reports=$(sanitizer_reports "$logs/sanitize-ctest.log" "$logs/sanitize-r.log" "$logs/sanitize-fuzz.log" \
    "$logs/sanitize-fuzz-api.log" "$logs/sanitize-stress.log")
  [ "$reports" -eq 0 ] || fail "$reports sanitizer report lines (see $logs/sanitize-*.log)"
  echo "== sanitize: $reports sanitizer reports, $(( $(clock) - t0 )) s"
}

run_valgrind() {
  local t0; t0=$(clock)
  local vg="valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite --num-callers=40 --track-origins=no"
  rm -f "$logs"/valgrind-*.vg.*
  echo "== valgrind: R suite"
  R -d "$vg --log-file=$root/$logs/valgrind-r.vg.%p" --vanilla --no-echo \
    -f tools/testthat-summary.R >"$logs/valgrind-r.log" 2>&1 || fail "R suite"
  grep -E '^R tests:|^[0-9]+ passed, [0-9]+ failed$' "$logs/valgrind-r.log" | sed 's/^/   /'
  echo "== valgrind: fuzzer, ${VALGRIND_FUZZ_CALLS:-300} calls per routine"
  R -d "$vg --log-file=$root/$logs/valgrind-fuzz.vg.%p" --vanilla --no-echo \
    -f tools/fuzz.R --args --calls="${VALGRIND_FUZZ_CALLS:-300}" --seed="${FUZZ_SEED:-1}" \
    >"$logs/valgrind-fuzz.log" 2>&1 || fail "fuzzer"
  grep -E 'calls:|^slowest' "$logs/valgrind-fuzz.log" | sed 's/^/   /'

  # Invalid accesses anywhere; leaks only when the allocation came from here.
  local invalid ours
  invalid=$(cat "$logs"/valgrind-*.vg.* | grep -cE 'Invalid (read|write|free)|uninitialised value|Mismatched free')
  ours=$(cat "$logs"/valgrind-*.vg.* | awk '
    /definitely lost in/ { block = 1; hit = 0; next }
    block && /Quorvex/ { hit = 1 }
    block && /^==[0-9]+== $/ { if (hit) n++; block = 0 }
    END { print n + 0 }')
  echo "   memcheck: $invalid invalid accesses or uses of uninitialised values, $ours definitely lost blocks from Quorvex"
  [ "$invalid" -eq 0 ] || fail "invalid accesses (see $logs/valgrind-*.vg.*)"
  [ "$ours" -eq 0 ] || fail "leaks from Quorvex (see $logs/valgrind-*.vg.*)"
  echo "== valgrind: $(( $(clock) - t0 )) s"
}

case "${1:-}" in
  sanitize) run_sanitize ;;
  valgrind) run_valgrind ;;
  *) echo "usage: $0 sanitize|valgrind" >&2; exit 2 ;;
esac
[ "$status" -eq 0 ] && echo "robustness $1: passed" || echo "robustness $1: FAILED"
exit "$status"
