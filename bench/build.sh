#!/usr/bin/env bash
# Builds build/bench/hot_loop from the core sources with R's own C++17
# compiler and flags (so -O2 and no -march, as R CMD INSTALL builds the
# package), against the Armadillo bundled with RcppArmadillo and R's BLAS.
set -eu
cd "$(dirname "$0")/.."
out=build/bench
mkdir -p "$out/obj"
cxx="$(R CMD config CXX17) $(R CMD config CXX17STD)"
flags="$(R CMD config CXX17FLAGS) $(R CMD config CXXPICFLAGS)"
arma=$(Rscript -e 'cat(system.file("include", package = "RcppArmadillo"))')
libs="$(R CMD config LAPACK_LIBS) $(R CMD config BLAS_LIBS) $(R CMD config FLIBS)"
includes="-Isrc/include -Itests/cpp -isystem $arma"
objects=()
pids=()
for source in src/solver/*.cpp src/selection/*.cpp tests/cpp/host_standalone.cpp; do
  object="$out/obj/$(basename "$source" .cpp).o"
  objects+=("$object")
  $cxx $flags $includes -c "$source" -o "$object" & pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done
symbol=$(nm "$out/obj/cross_validation.o" | awk '$2 == "T" && $3 ~ /CV_Quorvex/ {print $3}')
solver=$(nm "$out/obj/block_descent.o" | awk '$2 == "T" && $3 ~ /Quorvex_Solver_Path/ {print $3}')
[ -n "$symbol" ] && [ -n "$solver" ] || { echo "bench: symbols not found" >&2; exit 1; }
$cxx $flags $includes "-DCV_SYMBOL=\"$symbol\"" "-DSOLVER_SYMBOL=\"$solver\"" \
  -c bench/hot_loop.cpp -o "$out/obj/hot_loop.o"
$cxx $flags -o "$out/hot_loop" "$out/obj/hot_loop.o" "${objects[@]}" \
  "-Wl,--wrap=$symbol" "-Wl,--wrap=$solver" $libs
