# Peak memory and time of cv.quorvex(x, y, num_models = 10) before and after
# a change, on the shapes where the folds take the cached mode (20000 x 200,
# 2000 x 200) and one where they do not (100 x 10000), against cv.glmnet on
# the same data. Every number comes from a fresh R process: peak memory is
# /usr/bin/time -v of bench/peak_memory.R less that of a process that only
# makes the data; time is the median of three fits in one process. The
# earlier build is an R library holding another installed version:
#   BENCH_BEFORE_LIB=/path/to/library Rscript bench/fold_memory.R
# Writes bench/results/fold_memory.csv.
#   Rscript bench/fold_memory.R time LIBRARY n p threads   (internal)
source("bench/common.R")
args <- commandArgs(trailingOnly = TRUE)
if (length(args) == 5 && args[1] == "time") {
  .libPaths(c(args[2], .libPaths()))
  suppressPackageStartupMessages(library(Quorvex, lib.loc = args[2]))
  d <- make_data(as.integer(args[3]), as.integer(args[4]))
  threads <- as.integer(args[5])
  seconds <- side_by_side(list(fit = function() complete_fit(d$x, d$y, 10L,
                                                             if (threads > 0) threads else NULL)), 3)
  cat(sprintf("%.4f\n", seconds[["fit"]]))
  quit(save = "no")
}
before <- Sys.getenv("BENCH_BEFORE_LIB")
after <- normalizePath(Sys.getenv("BENCH_AFTER_LIB", ".Rlib"))
if (!nzchar(before)) stop("set BENCH_BEFORE_LIB to the library of the earlier build")

# Peak resident memory (MiB) of bench/peak_memory.R with `lib` first.
peak_mib <- function(lib, args) {
  log <- tempfile()
  system2("/usr/bin/time", c("-v", "-o", log, "Rscript", "bench/peak_memory.R", args),
          stdout = FALSE, stderr = FALSE, env = paste0("R_LIBS=", lib))
  line <- grep("Maximum resident set size", readLines(log), value = TRUE)
  as.numeric(sub(".*: *", "", line)) / 1024
}
seconds <- function(lib, n, p, threads) {
  out <- system2("Rscript", c("bench/fold_memory.R", "time", lib, n, p, threads), stdout = TRUE)
  as.numeric(utils::tail(out, 1))
}

rows <- list()
for (shape in list(c(20000, 200), c(2000, 200), c(100, 10000))) {
  n <- shape[1]; p <- shape[2]
  data <- if (n < p) "blocks" else "shared"
  glmnet <- peak_mib(after, c(n, p, 10, 0, data, "glmnet")) -
    peak_mib(after, c(n, p, 10, 0, data, "base"))
  for (build in c("before", "after")) {
    lib <- if (build == "before") before else after
    base <- peak_mib(lib, c(n, p, 10, 0, data, "base"))
    one <- peak_mib(lib, c(n, p, 10, 1, data, "fit")) - base
    many <- peak_mib(lib, c(n, p, 10, 0, data, "fit")) - base
    row <- data.frame(shape = sprintf("%d x %d", n, p), build = build, x_mib = 8 * n * p / 2^20,
                      extra_mib_one_thread = one, extra_mib_threads = many,
                      extra_mib_glmnet = glmnet, threads_over_glmnet = many / glmnet,
                      seconds_one_thread = seconds(lib, n, p, 1),
                      seconds_threads = seconds(lib, n, p, 0))
    print(row, row.names = FALSE)
    rows[[length(rows) + 1]] <- row
  }
}
dir.create("bench/results", showWarnings = FALSE)
write.csv(do.call(rbind, rows), "bench/results/fold_memory.csv", row.names = FALSE)
