# One complete fit in a fresh R process, for /usr/bin/time -v to measure its
# peak resident memory. With "base" the process makes the same data and
# loads the same packages but fits nothing: the difference of the two peaks
# is what the fit adds above R's own and the packages'.
#   Rscript bench/peak_memory.R n p G threads data fit|glmnet|base
# threads: 0 for the default; data: "blocks" (make_block_data) or
# "shared" (make_data). The fit is complete_fit() with default settings, or
# cv.glmnet(x, y) with its own; both print the size of their result in MB.
args <- commandArgs(trailingOnly = TRUE)
source("bench/common.R")
# Both packages (and the Matrix package both use) are loaded in every mode,
# so that the difference to "base" is what the fit itself adds.
suppressPackageStartupMessages({
  library(Quorvex)
  library(glmnet)
  loadNamespace("Matrix")
})
n <- as.integer(args[1]); p <- as.integer(args[2])
d <- if (args[5] == "blocks") make_block_data(n, p) else make_data(n, p)
threads <- as.integer(args[4])
invisible(gc())
if (args[6] == "fit") {
  fit <- complete_fit(d$x, d$y, as.integer(args[3]), if (threads > 0) threads else NULL)
  cat(fit$result_mb, "\n")
}
if (args[6] == "glmnet") {
  set.seed(1)
  fit <- cv.glmnet(d$x, d$y)
  cat(as.numeric(object.size(fit)) / 2^20, "\n")
}
