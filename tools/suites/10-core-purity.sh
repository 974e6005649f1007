# The numeric core must not depend on R: only the host seam may name it.
# The core is the point solver, the paths and the driver, with their public
# headers (src/include) and the solver's private ones.
hits=$(grep -nE 'Rcpp|SEXP|R_ext|Rinternals|Rf_' src/solver/*.cpp src/solver/*.h \
         src/path/*.cpp src/driver/*.cpp \
         src/include/settings.h src/include/solver.h src/include/paths.h src/include/driver.h 2>/dev/null)
if [ -n "$hits" ]; then
  echo "R names in the numeric core:"; echo "$hits"
  echo "0 passed, 1 failed"; exit 1
fi
echo "core is free of R and Rcpp"
echo "1 passed, 0 failed"
