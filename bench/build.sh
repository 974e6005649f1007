#!/usr/bin/env bash
# Builds build/bench/hot_loop from the core sources with R's own C++17
# compiler and flags (so -O2 and no -march, as R CMD INSTALL builds the
# package), against the Armadillo bundled with RcppArmadillo and R's BLAS.
# The work it reports comes from the core's own trace (Solver_Settings::trace).
set -eu
cd "$(dirname "$0")/.."
out=build/bench
mkdir -p "$out/obj"
cxx="$(R CMD config CXX17) $(R CMD config CXX17STD)"
flags="$(R CMD config CXX17FLAGS) $(R CMD config CXXPICFLAGS)"
arma=$(Rscript -e 'cat(system.file("include", package = "RcppArmadillo"))')
libs="$(R CMD config LAPACK_LIBS) $(R CMD config BLAS_LIBS) $(R CMD config FLIBS) -pthread"
includes="-Isrc/include -Isrc -Itests/cpp -isystem $arma"
objects=()
pids=()
for source in src/solver/*.cpp src/path/*.cpp src/driver/*.cpp tests/cpp/host_standalone.cpp bench/hot_loop.cpp; do
  object="$out/obj/$(basename "$source" .cpp).o"
  objects+=("$object")
  $cxx $flags $includes -c "$source" -o "$object" & pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done
$cxx $flags -o "$out/hot_loop" "${objects[@]}" $libs
