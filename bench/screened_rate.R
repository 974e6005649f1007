# Visits per second of the screened sweep: cv.quorvex(x, y, num_models = 10)
# on one thread, 100 rows of correlated blocks, for two installed builds of
# the package taking turns, each fit in a fresh R process:
#   BENCH_BEFORE_LIB=/lib/a BENCH_AFTER_LIB=/lib/b Rscript bench/screened_rate.R [p] [rounds]
# (p = 2000 and 5 rounds by default). Prints one line per fit and the
# medians; the work (visits, skipped, candidates, refreshes) is the trace's.
#   Rscript bench/screened_rate.R one LIBRARY p   (internal: one timed fit)
source("bench/common.R")
args <- commandArgs(trailingOnly = TRUE)
if (length(args) == 3 && args[1] == "one") {
  suppressPackageStartupMessages(library(Quorvex, lib.loc = args[2]))
  d <- make_block_data(100, as.integer(args[3]))
  set.seed(1)
  start <- now()
  fit <- suppressWarnings(cv.quorvex(d$x, d$y, num_models = 10, num_threads = 1))
  seconds <- now() - start
  tr <- fit$trace
  cat(sprintf("%.4f,%.0f,%.0f,%.0f,%.0f\n", seconds, tr[["visits"]], tr[["skipped_visits"]],
              tr[["candidate_visits"]], tr[["refreshes"]]))
  quit(save = "no")
}
p <- if (length(args) >= 1) as.integer(args[1]) else 2000L
rounds <- if (length(args) >= 2) as.integer(args[2]) else 5L
libs <- c(before = Sys.getenv("BENCH_BEFORE_LIB"), after = Sys.getenv("BENCH_AFTER_LIB", ".Rlib"))
if (!nzchar(libs[["before"]])) stop("set BENCH_BEFORE_LIB to the library of the earlier build")
one <- function(lib) {
  out <- system2("Rscript", c("bench/screened_rate.R", "one", normalizePath(lib), p),
                 stdout = TRUE)
  as.numeric(strsplit(tail(out, 1), ",")[[1]])
}
rows <- list()
for (r in seq_len(rounds)) for (build in names(libs)) {
  v <- one(libs[[build]])
  rows[[length(rows) + 1]] <- data.frame(round = r, build = build, seconds = v[1],
                                         visits = v[2], skipped = v[3], candidates = v[4],
                                         refreshes = v[5], visits_per_s = v[2] / v[1])
  cat(sprintf("round %d %-6s %7.3f s  %.4g visits/s  skipped %.4f  candidates %.4g  refreshes %.0f\n",
              r, build, v[1], v[2] / v[1], v[3] / v[2], v[4], v[5]))
}
table <- do.call(rbind, rows)
medians <- aggregate(cbind(seconds, visits_per_s) ~ build, table, median)
print(medians, row.names = FALSE)
seconds <- setNames(medians$seconds, medians$build)
cat(sprintf("time after / before: %.3f (median of paired ratios %.3f)\n",
            seconds[["after"]] / seconds[["before"]],
            median(table$seconds[table$build == "after"] / table$seconds[table$build == "before"])))
