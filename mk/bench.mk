# make bench: the benchmark suite (bench/run.R). Prints the tables and writes
# them as CSV to bench/results/. BENCH_REPS=n sets the number of rounds.
.PHONY: bench bench-build

bench-build:
	@tools/setup.sh core bench
	@bench/build.sh

bench: install bench-build
	@Rscript bench/run.R
