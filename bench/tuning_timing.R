# cv.quorvex(x, y, num_models = 10) against cv.glmnet(x, y), both with their
# defaults (cv.quorvex on its default threads), on correlated blocks and on
# independent columns, as the median of interleaved runs in one process: a
# ratio of times measured side by side. Run under `taskset -c 0,1` for two
# cores.
#
#   Rscript bench/tuning_timing.R [reps] [shapes, e.g. 100x2000,100x10000]
suppressPackageStartupMessages({ library(Quorvex); library(glmnet) })
args <- commandArgs(trailingOnly = TRUE)
reps <- if (length(args) >= 1) as.integer(args[1]) else 3L
shapes <- if (length(args) >= 2) strsplit(args[2], ",")[[1]] else c("100x2000", "100x10000")
make <- function(n, p, rho, seed) {
  set.seed(seed)
  z <- matrix(rnorm(n * ceiling(p / 25)), n)
  x <- sqrt(rho) * z[, rep(seq_len(ncol(z)), each = 25)[seq_len(p)]] +
    sqrt(1 - rho) * matrix(rnorm(n * p), n, p)
  beta <- numeric(p)
  beta[sample(p, 20)] <- sample(c(-1, 1), 20, TRUE) * runif(20, 0.5, 1.5)
  signal <- drop(x %*% beta)
  list(x = x, y = signal + sqrt(var(signal) / 2) * rnorm(n))
}
rows <- list()
for (shape in shapes) {
  np <- as.integer(strsplit(shape, "x")[[1]])
  for (design in c("blocks", "independent")) {
    d <- make(np[1], np[2], if (design == "blocks") 0.8 else 0, 7)
    ours <- theirs <- numeric(reps)
    for (r in seq_len(reps)) {
      set.seed(r); theirs[r] <- system.time(cv.glmnet(d$x, d$y))[["elapsed"]]
      set.seed(r); ours[r] <- system.time(suppressWarnings(
        cv.quorvex(d$x, d$y, num_models = 10)))[["elapsed"]]
    }
    rows[[length(rows) + 1]] <- data.frame(shape = shape, design = design,
      cores = unname(parallelly::availableCores()), quorvex_s = median(ours), glmnet_s = median(theirs),
      ratio = median(ours) / median(theirs))
  }
}
print(do.call(rbind, rows), digits = 3, row.names = FALSE)
