# R CMD check of the built tarball, vignette built; an ERROR or a WARNING
# fails it.
set -u
mkdir -p build/check
rm -rf build/check/*
(cd build/check && R CMD build ../.. >build.log 2>&1) \
  || { cat build/check/build.log; echo "0 passed, 1 failed"; exit 1; }
tarball=$(ls build/check/Quorvex_*.tar.gz | head -n 1)
(cd build/check && _R_CHECK_FORCE_SUGGESTS_=false R CMD check --no-manual "$(basename "$tarball")" >check.log 2>&1)
grep -E '^Status:|WARNING|ERROR|NOTE' build/check/check.log
if grep -qE '^Status: .*(ERROR|WARNING)' build/check/check.log || ! grep -q '^Status:' build/check/check.log; then
  tail -n 60 build/check/check.log
  echo "0 passed, 1 failed"; exit 1
fi
echo "1 passed, 0 failed"
