# Peak memory and time of cv.quorvex(x, y, num_models = 10) before and after
# a change, on the shapes where the folds take the cached mode (20000 x 200,
# 2000 x 200) and those where they take the screened sweep (100 x 10000 and
# 100 x 2000, block-correlated and with one common factor), against
# cv.glmnet on the same data. Every number comes from a fresh R process: peak
# memory is /usr/bin/time -v of bench/peak_memory.R less that of a process
# that only makes the data; time is the median of three fits in one
# process, the processes of the two builds taking turns (twice each), and
# the median of their two medians kept. The earlier build is an R library
# holding another installed version:
#   BENCH_BEFORE_LIB=/path/to/library Rscript bench/fold_memory.R
# Writes bench/results/fold_memory.csv.
#   Rscript bench/fold_memory.R time LIBRARY n p threads data   (internal)
source("bench/common.R")
args <- commandArgs(trailingOnly = TRUE)
if (length(args) == 6 && args[1] == "time") {
  .libPaths(c(args[2], .libPaths()))
  suppressPackageStartupMessages(library(Quorvex, lib.loc = args[2]))
  n <- as.integer(args[3]); p <- as.integer(args[4])
  d <- if (args[6] == "blocks") make_block_data(n, p) else make_data(n, p)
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
seconds_once <- function(lib, n, p, threads, data) {
  out <- system2("Rscript", c("bench/fold_memory.R", "time", lib, n, p, threads, data),
                 stdout = TRUE)
  as.numeric(utils::tail(out, 1))
}
# Seconds of both builds, their processes taking turns.
both_seconds <- function(n, p, threads, data) {
  runs <- list(before = numeric(), after = numeric())
  for (turn in 1:2) for (build in c("before", "after"))
    runs[[build]] <- c(runs[[build]], seconds_once(if (build == "before") before else after,
                                                   n, p, threads, data))
  vapply(runs, stats::median, 0)
}

rows <- list()
shapes <- list(list(20000, 200, "shared"), list(2000, 200, "shared"),
               list(100, 10000, "blocks"), list(100, 10000, "shared"),
               list(100, 2000, "blocks"), list(100, 2000, "shared"))
for (shape in shapes) {
  n <- shape[[1]]; p <- shape[[2]]; data <- shape[[3]]
  glmnet <- peak_mib(after, c(n, p, 10, 0, data, "glmnet")) -
    peak_mib(after, c(n, p, 10, 0, data, "base"))
  one_thread <- both_seconds(n, p, 1, data)
  threads <- both_seconds(n, p, 0, data)
  for (build in c("before", "after")) {
    lib <- if (build == "before") before else after
    base <- peak_mib(lib, c(n, p, 10, 0, data, "base"))
    one <- peak_mib(lib, c(n, p, 10, 1, data, "fit")) - base
    many <- peak_mib(lib, c(n, p, 10, 0, data, "fit")) - base
    row <- data.frame(shape = sprintf("%d x %d", n, p), data = data, build = build,
                      x_mib = 8 * n * p / 2^20,
                      extra_mib_one_thread = one, extra_mib_threads = many,
                      extra_mib_glmnet = glmnet, threads_over_glmnet = many / glmnet,
                      seconds_one_thread = one_thread[[build]],
                      seconds_threads = threads[[build]])
    print(row, row.names = FALSE)
    rows[[length(rows) + 1]] <- row
  }
}
dir.create("bench/results", showWarnings = FALSE)
write.csv(do.call(rbind, rows), "bench/results/fold_memory.csv", row.names = FALSE)
