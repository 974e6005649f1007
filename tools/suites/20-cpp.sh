# C++ unit tests of the numeric core (GoogleTest through CTest), built
# against the Armadillo headers bundled with the installed RcppArmadillo.
set -u
arma_include=$(Rscript -e 'cat(system.file("include", package = "RcppArmadillo"))')
[ -n "$arma_include" ] || { echo "RcppArmadillo not found"; echo "0 passed, 1 failed"; exit 1; }
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S tests/cpp -B build/cpp -DCMAKE_BUILD_TYPE=Release -DARMA_INCLUDE_DIR="$arma_include" \
  >build/logs/cmake-configure.log 2>&1 || { cat build/logs/cmake-configure.log; echo "0 passed, 1 failed"; exit 1; }
cmake --build build/cpp -j "$jobs" >build/logs/cmake-build.log 2>&1 \
  || { tail -n 60 build/logs/cmake-build.log; echo "0 passed, 1 failed"; exit 1; }
out=$(cd build/cpp && ctest --output-on-failure -j "$jobs" 2>&1)
status=$?
echo "$out" | tail -n 40
summary=$(echo "$out" | grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' | tail -n 1)
if [ -z "$summary" ]; then echo "0 passed, 1 failed"; exit 1; fi
failed=$(echo "$summary" | sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/')
total=$(echo "$summary" | sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/')
echo "$((total - failed)) passed, $failed failed"
exit $status
