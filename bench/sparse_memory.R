# Peak memory one complete fit on a sparse x adds, in a fresh R process:
# the peak resident set (VmHWM) after the fit less the resident set before
# it, the peak reset (clear_refs) once the data are made, so that making
# them does not hide the fit's peak.
#   Rscript bench/sparse_memory.R n p density G mode
# mode: "fit" (cv.quorvex(x, y, num_models = G), default threads), "dense"
# (the same on x made dense), "glmnet" (cv.glmnet(x, y)). Prints the size
# of x, the peak added and the size of the result in MB, and the seconds
# the fit took.
args <- commandArgs(trailingOnly = TRUE)
source("bench/common.R")
suppressPackageStartupMessages({
  library(Quorvex)
  library(glmnet)
  library(Matrix)
})
n <- as.integer(args[1]); p <- as.integer(args[2]); density <- as.numeric(args[3])
G <- as.integer(args[4]); mode <- args[5]
d <- make_sparse_data(n, p, density)
x_mb <- as.numeric(object.size(d$x)) / 2^20
if (mode == "dense") d$x <- as.matrix(d$x)
status_mb <- function(field) {
  line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
  as.numeric(gsub("[^0-9]", "", line)) / 1024
}
invisible(gc())
writeLines("5", "/proc/self/clear_refs")  # the peak starts again from here
before <- status_mb("VmRSS")
seconds <- NA
size <- NA
if (mode %in% c("fit", "dense")) {
  set.seed(1)
  seconds <- system.time(fit <- suppressWarnings(cv.quorvex(d$x, d$y, num_models = G)))[["elapsed"]]
  size <- as.numeric(object.size(fit)) / 2^20
}
if (mode == "glmnet") {
  set.seed(1)
  seconds <- system.time(fit <- cv.glmnet(d$x, d$y))[["elapsed"]]
  size <- as.numeric(object.size(fit)) / 2^20
}
cat(x_mb, status_mb("VmHWM") - before, size, seconds, "\n")
