# The data sets of the study of the choice rules (rules.R, choice.R): each a
# function of a seed giving training rows x, y and test rows x_test, y_test;
# task_data(name, rep) draws one task's data and its folds, the same for every
# script.

# n x p blocks of 25 columns, correlation rho within a block; 50 active
# variables in 5 blocks (10 each), random signs or all positive; noise for
# the signal-to-noise ratio snr (variance of x beta over the noise's).
blocks <- function(seed, rho, snr, positive = FALSE, n = 50, p = 500) {
  set.seed(seed)
  z <- matrix(rnorm((n + 1000) * p / 25), n + 1000, p / 25)
  x <- sqrt(rho) * z[, rep(seq_len(p / 25), each = 25)] +
    sqrt(1 - rho) * matrix(rnorm((n + 1000) * p), n + 1000, p)
  beta <- numeric(p)
  for (b in sample(p / 25, 5)) {
    j <- (b - 1) * 25 + sample(25, 10)
    beta[j] <- (if (positive) 1 else sample(c(-1, 1), 10, TRUE)) * runif(10, 0.5, 1.5)
  }
  signal <- drop(x %*% beta)
  y <- signal + sqrt(var(signal) / snr) * rnorm(n + 1000)
  list(x = x[1:n, ], y = y[1:n], x_test = x[-(1:n), ], y_test = y[-(1:n)])
}
independent <- function(seed, n = 50, p = 500, snr = 2) {
  set.seed(seed)
  x <- matrix(rnorm((n + 1000) * p), n + 1000, p)
  beta <- numeric(p)
  beta[sample(p, 10)] <- sample(c(-1, 1), 10, TRUE) * runif(10, 0.5, 1.5)
  signal <- drop(x %*% beta)
  y <- signal + sqrt(var(signal) / snr) * rnorm(n + 1000)
  list(x = x[1:n, ], y = y[1:n], x_test = x[-(1:n), ], y_test = y[-(1:n)])
}
split_rows <- function(seed, x, y, n_train) {
  set.seed(seed)
  x <- unclass(as.matrix(x))
  dimnames(x) <- NULL
  train <- sort(sample(nrow(x), n_train))
  list(x = x[train, ], y = y[train], x_test = x[-train, , drop = FALSE], y_test = y[-train])
}
datasets <- list(
  gasoline = function(s) { data(gasoline, package = "pls", envir = environment())
    split_rows(s, gasoline$NIR, gasoline$octane, 50) },
  yarn = function(s) { data(yarn, package = "pls", envir = environment())
    split_rows(s, yarn$NIR, yarn$density, 21) },
  Boston = function(s) { data(Boston, package = "MASS", envir = environment())
    split_rows(s, Boston[, -14], Boston$medv, 400) },
  b.5_1 = function(s) blocks(s, 0.5, 1), b.5_3 = function(s) blocks(s, 0.5, 3),
  b.8_1 = function(s) blocks(s, 0.8, 1), b.8_3 = function(s) blocks(s, 0.8, 3),
  "b.8_3+" = function(s) blocks(s, 0.8, 3, positive = TRUE),
  indep = function(s) independent(s))

muffle_edge <- function(expr)
  withCallingHandlers(expr, quorvex_edge_of_grid = function(w) invokeRestart("muffleWarning"))

# The data and the 10 folds of task (name, rep): seeds from the data set and
# the repetition only.
task_data <- function(name, rep) {
  seed <- 1000L * match(name, names(datasets)) + rep
  d <- datasets[[name]](seed)
  set.seed(seed + 500000L)
  d$foldid <- sample(rep_len(1:10, nrow(d$x)))
  d
}

# Runs one(name, rep) for every data set and repetition on `workers` forked
# processes, and prints the tasks that failed.
run_tasks <- function(label, one, reps, workers) {
  tasks <- expand.grid(name = names(datasets), rep = seq_len(reps), stringsAsFactors = FALSE)
  cat(sprintf("%s: %d tasks, %d workers\n", label, nrow(tasks), workers))
  done <- parallel::mclapply(seq_len(nrow(tasks)), function(i)
    tryCatch(one(tasks$name[i], tasks$rep[i]), error = function(e) paste("ERROR", conditionMessage(e))),
    mc.cores = workers, mc.preschedule = FALSE)
  failed <- grep("^ERROR", unlist(done), value = TRUE)
  if (length(failed)) cat(failed, sep = "\n")
  invisible(done)
}
