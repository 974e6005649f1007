# Seconds of the complete fit of cv.quorvex's routine with the folds of the
# screened sweep on shared rows against copies of their rows (the setting
# folds_share_rows), the two taking turns in one process, so that their
# ratio is free of the drift between processes. G = 10, one thread and the
# default threads; the shared rows whatever the size of x
# (shared_rows_min_values 0), shares_by_default says whether the fit takes
# them with the default size. Wide shapes, or with "small" the spectra of
# package pls (gasoline 60 x 401, yarn 28 x 268; written to
# fold_rows_small.csv), where x is below the size that shares.
#   Rscript bench/fold_rows_timing.R [reps] [small]
source("bench/common.R")
suppressPackageStartupMessages(library(Quorvex))
args <- commandArgs(trailingOnly = TRUE)
reps <- if (length(args) > 0) as.integer(args[1]) else 5L
small <- length(args) > 1 && args[2] == "small"
threads_default <- as.double(parallelly::availableCores())
spectrum <- function(name, response) {
  e <- new.env()
  data(list = name, package = "pls", envir = e)
  list(x = unclass(e[[name]]$NIR), y = e[[name]][[response]])
}
shapes <- if (small) list(list("gasoline", "octane"), list("yarn", "density")) else
          list(list(100, 10000, "blocks"), list(100, 10000, "shared"),
                    list(100, 2000, "blocks"), list(100, 2000, "shared"))
rows <- list()
for (shape in shapes) {
  d <- if (small) spectrum(shape[[1]], shape[[2]]) else
       if (shape[[3]] == "blocks") make_block_data(shape[[1]], shape[[2]]) else
       make_data(shape[[1]], shape[[2]])
  n <- nrow(d$x); p <- ncol(d$x)
  set.seed(1)
  ids <- matrix(as.double(sample(rep(1:10, length.out = n))))
  for (threads in c(1, threads_default)) {
    fit <- function(shared) function()
      .Call("_Quorvex_Fit_Ensemble", d$x, d$y,
            list(num_models = 10, num_threads = threads, folds_share_rows = shared,
                 shared_rows_min_values = 0), ids, NULL)
    seconds <- side_by_side(list(copies = fit(0), shared = fit(1)), reps)
    row <- data.frame(shape = sprintf("%d x %d", n, p), data = if (small) shape[[1]] else shape[[3]],
                      threads = threads, shares_by_default = n * p >= 2^17,
                      seconds_copies = seconds[["copies"]], seconds_shared = seconds[["shared"]],
                      shared_over_copies = seconds[["shared"]] / seconds[["copies"]])
    print(row, row.names = FALSE)
    rows[[length(rows) + 1]] <- row
  }
}
dir.create("bench/results", showWarnings = FALSE)
write.csv(do.call(rbind, rows),
          file.path("bench/results", if (small) "fold_rows_small.csv" else "fold_rows_timing.csv"),
          row.names = FALSE)
