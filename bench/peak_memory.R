# One complete fit in a fresh R process, for /usr/bin/time -v to measure its
# peak resident memory. With "base" the process makes the same data and
# loads the same packages but fits nothing: the difference of the two peaks
# is what the fit adds above R's own.
#   Rscript bench/peak_memory.R n p G tolerance alpha fit|base
args <- commandArgs(trailingOnly = TRUE)
source("bench/common.R")
suppressPackageStartupMessages(library(Quorvex))
d <- make_data(as.integer(args[1]), as.integer(args[2]))
invisible(gc())
if (args[6] == "fit") {
  fit <- quorvex_main(d$x, d$y, as.integer(args[3]), as.numeric(args[4]), as.numeric(args[5]))
  cat(length(fit$betas), "\n")
}
