# Seconds of the complete fit of cv.quorvex's routine with the folds of the
# screened sweep on shared rows against copies of their rows (the setting
# folds_share_rows), the two taking turns in one process, so that their
# ratio is free of the drift between processes. Wide shapes, G = 10, one
# thread and the default threads.
#   Rscript bench/fold_rows_timing.R [reps]
source("bench/common.R")
suppressPackageStartupMessages(library(Quorvex))
args <- commandArgs(trailingOnly = TRUE)
reps <- if (length(args) > 0) as.integer(args[1]) else 5L
threads_default <- as.double(parallelly::availableCores())
rows <- list()
for (shape in list(list(100, 10000, "blocks"), list(100, 10000, "shared"),
                   list(100, 2000, "blocks"), list(100, 2000, "shared"))) {
  n <- shape[[1]]; p <- shape[[2]]
  d <- if (shape[[3]] == "blocks") make_block_data(n, p) else make_data(n, p)
  set.seed(1)
  ids <- matrix(as.double(sample(rep(1:10, length.out = n))))
  for (threads in c(1, threads_default)) {
    fit <- function(shared) function()
      .Call("_Quorvex_Fit_Ensemble", d$x, d$y,
            list(num_models = 10, num_threads = threads, folds_share_rows = shared), ids, NULL)
    seconds <- side_by_side(list(copies = fit(0), shared = fit(1)), reps)
    row <- data.frame(shape = sprintf("%d x %d", n, p), data = shape[[3]], threads = threads,
                      seconds_copies = seconds[["copies"]], seconds_shared = seconds[["shared"]],
                      shared_over_copies = seconds[["shared"]] / seconds[["copies"]])
    print(row, row.names = FALSE)
    rows[[length(rows) + 1]] <- row
  }
}
dir.create("bench/results", showWarnings = FALSE)
write.csv(do.call(rbind, rows), "bench/results/fold_rows_timing.csv", row.names = FALSE)
