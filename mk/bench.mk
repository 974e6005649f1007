# make bench: the benchmark suite (bench/run.R), then the table of shapes
# against cv.glmnet (bench/shapes.R) on the default threads and on two cores.
# Prints the tables and writes them as CSV to bench/results/. BENCH_REPS=n
# sets the number of rounds.
# make bench-shapes: the table of shapes alone (BENCH_SHAPES picks some).
# make bench-before-after: cv.quorvex of this checkout against the build of
# the commit BENCH_BEFORE (installed into build/bench-before/), once per shape.
.PHONY: bench bench-build bench-before-after bench-shapes

BENCH_BEFORE ?= ea0f814
BENCH_BEFORE_DIR := build/bench-before

bench-build:
	@tools/setup.sh core bench
	@bench/build.sh

bench: install bench-build
	@Rscript bench/run.R
	@$(MAKE) --no-print-directory bench-shapes

bench-shapes: install
	@tools/setup.sh core bench
	@BENCH_LABEL=default Rscript bench/shapes.R
	@if command -v taskset >/dev/null && [ "$$(nproc)" -ge 2 ]; then \
	  BENCH_LABEL=two_cores BENCH_THREADS=2 taskset -c 0,1 Rscript bench/shapes.R; \
	else echo "two-core table skipped: needs taskset and two cores"; fi

bench-before-after: install bench-build
	@set -e; dir=$(BENCH_BEFORE_DIR); commit=$$(git rev-parse $(BENCH_BEFORE)); \
	if [ "$$(cat $$dir/commit 2>/dev/null)" != "$$commit" ]; then \
	  rm -rf $$dir; mkdir -p $$dir/source $$dir/lib; \
	  git archive $$commit | tar -x -C $$dir/source; \
	  MAKEFLAGS=$(MAKEFLAGS_R) R CMD INSTALL --library=$$dir/lib $$dir/source \
	    >$$dir/install.log 2>&1 || { cat $$dir/install.log; exit 1; }; \
	  echo $$commit >$$dir/commit; \
	fi; \
	BENCH_BEFORE_LIB=$(CURDIR)/$$dir/lib BENCH_AFTER_LIB=$(RLIB) Rscript bench/before_after.R
