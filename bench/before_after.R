# Before and after: cv.quorvex(x, y, num_models = 10) with default settings
# on 100 rows of correlated blocks (p = 1000, 2000, 5000, 10000), once per
# shape and build, each in a fresh R process, the two builds one after the
# other shape by shape. The earlier build is an R library holding another
# installed version of the package:
#   BENCH_BEFORE_LIB=/path/to/library Rscript bench/before_after.R
# (make bench-before-after builds it from BENCH_BEFORE, a commit.)
# Writes bench/results/before_after.csv.
#   Rscript bench/before_after.R one LIBRARY p   (internal: one timed fit)
source("bench/common.R")
args <- commandArgs(trailingOnly = TRUE)
if (length(args) == 3 && args[1] == "one") {
  .libPaths(c(args[2], .libPaths()))
  suppressPackageStartupMessages(library(Quorvex, lib.loc = args[2]))
  d <- make_block_data(100, as.integer(args[3]))
  set.seed(1)
  start <- now()
  fit <- cv.quorvex(d$x, d$y, num_models = 10)
  cat(sprintf("%.4f,%s\n", now() - start, "num_threads" %in% names(formals(cv.quorvex))))
  quit(save = "no")
}
before <- Sys.getenv("BENCH_BEFORE_LIB")
after <- normalizePath(Sys.getenv("BENCH_AFTER_LIB", ".Rlib"))
if (!nzchar(before)) stop("set BENCH_BEFORE_LIB to the library of the earlier build")
one <- function(lib, p) {
  out <- system2("Rscript", c("bench/before_after.R", "one", lib, p), stdout = TRUE)
  as.numeric(strsplit(tail(out, 1), ",")[[1]][1])
}
rows <- list()
for (p in c(1000, 2000, 5000, 10000)) {
  t_before <- one(before, p)
  t_after <- one(after, p)
  rows[[length(rows) + 1]] <- data.frame(shape = sprintf("100 x %d", p), before_s = t_before,
                                         after_s = t_after, speedup = t_before / t_after)
  cat(sprintf("100 x %5d: before %7.2f s, after %6.2f s, %5.1f times faster\n", p, t_before,
              t_after, t_before / t_after))
}
dir.create("bench/results", showWarnings = FALSE)
write.csv(do.call(rbind, rows), "bench/results/before_after.csv", row.names = FALSE)
