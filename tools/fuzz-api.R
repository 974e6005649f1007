# Fuzzer for the functions users call: quorvex, cv.quorvex and the coef,
# predict, plot, print, deviance and nobs methods of their fits.
#
#   Rscript tools/fuzz-api.R [--calls=N] [--seed=S] [--seconds=T] [--min-calls=M]
#                            [--trace=FILE] [--replay=I]
#
# Each case draws data of a random shape, type and scale (NA patterns,
# duplicated and constant columns, responses with one or two values, sizes
# from 1 row up) and odd arguments, fits, and then calls every method on the
# fit with random arguments. Every call must return a well-formed object
# whose numbers are finite, or raise an error of our own (a condition without
# a call, as abort() makes it); an error from deeper down (with a call), a
# warning other than the two-valued response or a penalty at the end of its
# grid, a non-finite number in a result
# or a crash fails the run. A quarter of the cases fit family = "binomial"
# on a two-class response (or a bad one). Case I is drawn from set.seed(S + I), so
# --replay=I prints the arguments of case I and runs it alone. Shapes stay
# small, so a case takes milliseconds. Ends with "N passed, M failed" over
# the kinds of call (fit, coef, predict, plot, ...). The budget is N cases;
# --seconds caps the run but never below M cases (200 by default).

args <- commandArgs(trailingOnly = TRUE)
option <- function(name, default) {
  hit <- grep(paste0("^--", name, "="), args, value = TRUE)
  if (length(hit) == 0) default else sub(paste0("^--", name, "="), "", hit[1])
}
num_calls <- as.integer(option("calls", "200"))
seed <- as.integer(option("seed", "1"))
seconds <- as.numeric(option("seconds", "Inf"))
min_calls <- as.integer(option("min-calls", "200"))
trace_file <- option("trace", "")
replay <- as.integer(option("replay", "0"))

suppressPackageStartupMessages(library(Quorvex))
pick <- function(x) x[[sample.int(length(x), 1)]]
chance <- function(p) runif(1) < p

# ---------------------------------------------------------------- data --

random_x <- function(n, p) {
  x <- matrix(rnorm(n * p), n, p)
  if (p > 1 && chance(0.2)) x[, 2] <- x[, 1]                       # duplicated column
  if (chance(0.2)) x[, sample.int(p, 1)] <- pick(list(0, 1, -3e5))  # constant column
  if (chance(0.03)) x[] <- 7                                       # all constant
  if (chance(0.2)) x <- x * 10^runif(1, -300, 300)                 # one scale
  if (chance(0.2)) x <- sweep(x, 2, 10^runif(p, -150, 150), "*")   # a scale per column
  if (chance(0.05)) x[sample.int(n * p, 1)] <- pick(list(NA, NaN, Inf, -Inf))
  if (chance(0.1)) x <- round(x)
  if (chance(0.2)) colnames(x) <- paste0("c", seq_len(p))
  switch(pick(c(rep("matrix", 20), "frame", "frame", "integer", "logical", "character", "vector", "list")),
    matrix = x,
    frame = as.data.frame(x),
    integer = { m <- suppressWarnings(matrix(as.integer(pmin(pmax(x, -1e9), 1e9)), n, p)); m },
    logical = x > 0,
    character = matrix(as.character(x), n, p),
    vector = as.vector(x),
    list = as.list(as.data.frame(x)))
}

random_y <- function(n, x) {
  base <- if (is.matrix(x) && is.numeric(x) && ncol(x) > 0 && all(is.finite(x)))
    drop(scale(x)[, 1]) else rnorm(n)
  base[!is.finite(base)] <- 0
  y <- base + rnorm(n)
  if (chance(0.1)) y <- as.numeric(y > 0)                   # two values
  if (chance(0.05)) y[] <- 2                                # constant
  if (chance(0.2)) y <- y * 10^runif(1, -300, 300)
  if (chance(0.05)) y[sample.int(n, 1)] <- NA
  if (chance(0.05)) y <- y[-1]
  if (chance(0.05)) y <- pick(list(as.character(y), factor(y > 0), cbind(y, y), list(y)))
  y
}

# A two-class response for family = "binomial", as users give it (0/1,
# logical, factor, counts), or a bad one.
random_classes <- function(n, x) {
  base <- if (is.matrix(x) && is.numeric(x) && ncol(x) > 0 && all(is.finite(x)))
    drop(scale(x)[, 1]) else rnorm(n)
  base[!is.finite(base)] <- 0
  y <- rbinom(n, 1, plogis(2 * base))
  switch(pick(c(rep("numeric", 4), "logical", "factor", "counts", "odd")),
    numeric = y,
    logical = y == 1,
    factor = factor(c("no", "yes")[y + 1], levels = c("no", "yes")),
    counts = cbind(rpois(n, 2), rpois(n, 2)),
    odd = pick(list(y + 1, replace(y, 1, NA), factor(sample(letters[1:3], n, TRUE)),
                    -y, cbind(y, y, y), rep(1, n), y[-1])))
}

odd <- function(usual, ...) if (chance(0.96)) usual else pick(list(NULL, NA, -1, 0, 2.5, Inf, "a", c(1, 2), ...))

# ------------------------------------------------------------- checking --

finite_numbers <- function(v) {
  if (is.list(v)) return(all(vapply(v, finite_numbers, logical(1))))
  if (methods::is(v, "dgCMatrix")) return(all(is.finite(v@x)))
  if (is.numeric(v)) return(all(is.finite(v)))
  TRUE
}

fit_problem <- function(fit) {
  if (inherits(fit, "cv.quorvex")) {
    for (k in c("lambda_sparsity_opt", "lambda_diversity_opt", "cv_mse_opt", "index_opt",
                "lambdas_sparsity", "lambdas_diversity"))
      if (!finite_numbers(fit[[k]])) return(paste(k, "is not finite"))
    fit <- fit$fit
  }
  if (!inherits(fit, "quorvex")) return("not a quorvex fit")
  b <- as.array(fit)
  if (!is.double(b) || length(dim(b)) != 3 || dim(b)[1] != length(fit$names))
    return("betas has the wrong shape")
  if (!finite_numbers(b)) return("betas is not finite")
  for (k in c("lambdas", "x_means", "x_sds", "y_mean", "y_sd", "dev_ratio"))
    if (!finite_numbers(fit[[k]])) return(paste(k, "is not finite"))
  NULL
}

# Runs `expr`; returns NULL when it is fine, else what went wrong.
counts <- list()
tally <- function(kind, outcome) {
  key <- paste(kind, outcome)
  counts[[key]] <<- (if (is.null(counts[[key]])) 0L else counts[[key]]) + 1L
}
failures <- list()
attempt <- function(kind, expr, check = function(v) NULL) {
  warned <- NULL
  value <- tryCatch(withCallingHandlers(expr,
      warning = function(w) {
        # The two-valued response, the note that a chosen penalty sits at an
      # end of its grid, and the driver's note that its diversity grid could
      # not reach a penalty that removes every shared variable.
      if (!inherits(w, "quorvex_two_values") && !inherits(w, "quorvex_edge_of_grid") &&
          !grepl("^Failure to find lambda_diversity", conditionMessage(w)))
        warned <<- conditionMessage(w)
        invokeRestart("muffleWarning")
      },
      message = function(m) invokeRestart("muffleMessage"),
      error = function(e) if (replay > 0 && !is.null(conditionCall(e)))
        print(utils::tail(sys.calls(), 12))),
    error = function(e) e)
  problem <- NULL
  if (inherits(value, "error")) {
    tally(kind, "error")
    msg <- conditionMessage(value)
    if (!is.character(msg) || length(msg) != 1 || !nzchar(msg)) problem <- "error without a message"
    else if (!is.null(conditionCall(value)))
      problem <- paste0("error from ", deparse(conditionCall(value))[1], ": ", msg)
    value <- NULL
  } else {
    tally(kind, "returned")
    problem <- check(value)
  }
  if (is.null(problem) && !is.null(warned)) problem <- paste("warning:", warned)
  if (!is.null(problem)) failures[[kind]] <<- c(failures[[kind]], problem)
  list(value = value, problem = problem)
}

# ---------------------------------------------------------------- cases --

one_case <- function(i, show = FALSE) {
  set.seed(seed + i)
  n <- pick(list(1L, 2L, 3L, 5L, 12L, 12L, 30L, 30L)); p <- pick(list(1L, 2L, 4L, 9L))
  x <- random_x(n, p)
  y <- random_y(n, x)
  cv <- chance(0.4)
  a <- if (cv) list(x = x, y = y, num_models = odd(pick(list(1, 2, 3))), alpha = odd(pick(list(1, 0.5))),
                    num_lambdas_sparsity = odd(pick(list(1, 3, 5))),
                    num_lambdas_diversity = odd(pick(list(1, 2, 3))),
                    num_folds = odd(pick(list(2, 3, n)), n + 1),
                    tolerance = odd(pick(list(1e-6, 1e-3, 0.5))), max_iter = odd(pick(list(0, 5, 50))),
                    permute = odd(pick(list(TRUE, FALSE)), rev(seq_len(n))))
       else list(x = x, y = y, num_models = odd(pick(list(1, 2, 3)), 1e9),
                 alpha = odd(pick(list(1, 0.5, 0.1))),
                 lambda_sparsity = odd(pick(list(NULL, 0.1, c(0.01, 0.1, 1), 0)), numeric(0)),
                 lambda_diversity = odd(pick(list(0, 0.5, c(0, 0.1, 1))), c(-1, 1)),
                 num_lambdas_sparsity = odd(pick(list(1, 4, 8))),
                 tolerance = odd(pick(list(1e-6, 1e-3))), max_iter = odd(pick(list(0, 5, 100))))
  if (cv && chance(0.5)) a$permute <- NULL
  if (chance(0.25)) {
    a$family <- odd("binomial", "poisson")
    a$y <- y <- random_classes(n, x)
    if (cv && chance(0.3)) a$type.measure <- pick(list("deviance", "class", "mse", "mae"))
  }
  if (show) { cat("case", i, if (cv) "cv.quorvex" else "quorvex", "\n"); dput(a) }
  fitted <- attempt("fit", do.call(if (cv) cv.quorvex else quorvex, a, quote = TRUE), fit_problem)
  fit <- fitted$value
  if (is.null(fit) || !is.null(fitted$problem)) return(invisible())
  grid <- if (cv) fit$lambdas_sparsity else fit$lambdas
  s_value <- function() pick(list(NULL, grid[1], grid[length(grid)], mean(range(grid)),
                                  max(grid) * 2, -1, NA, "lambda_opt", c(grid[1], grid[1]),
                                  if (cv) "lambda_opt" else NULL))
  newx_value <- function() {
    base <- if (is.data.frame(x)) as.matrix(x) else x
    pick(list(base, base[1, ], base[, -1, drop = FALSE], base * 1e200, as.data.frame(base),
              replace(base, 1, NA), base[0, , drop = FALSE], 1:3, "a", NULL))
  }
  attempt("coef", coef(fit, s = s_value(), ensemble = chance(0.5),
                       exact = odd(FALSE, TRUE), x = x, y = y),
          function(v) if (!finite_numbers(v)) "coef not finite")
  type <- pick(list("response", "models", "coefficients", "nonzero", "link", "class"))
  attempt("predict", predict(fit, newx_value(), s = s_value(), type = type),
          function(v) if (!finite_numbers(v)) "predict not finite")
  attempt("deviance", deviance(fit), function(v) if (!is.numeric(v) || any(v < 0)) "bad deviance")
  attempt("nobs", nobs(fit), function(v) if (!identical(v, as.integer(n))) "wrong nobs")
  attempt("print", utils::capture.output(print(fit)))
  grDevices::pdf(NULL, width = pick(list(7, 3, 12)), height = pick(list(7, 3, 8)))
  attempt("plot", plot(fit, which = pick(list(c("usage", "paths"), "usage", "paths", "cv")),
                       xvar = pick(list("lambda", "norm", "dev", "x")),
                       label = odd(pick(list(TRUE, FALSE))),
                       s = if (!cv && chance(0.5)) grid[length(grid)]))
  grDevices::dev.off()
  invisible()
}

if (replay > 0) {
  one_case(replay, show = TRUE)
  for (k in names(failures)) cat("FAIL", k, ":", failures[[k]], sep = "\n  ")
  print(counts)
  quit(status = 0)
}

started <- proc.time()[["elapsed"]]
cases <- 0L
slowest <- 0
for (i in seq_len(num_calls)) {
  if (i > min_calls && proc.time()[["elapsed"]] - started > seconds) break
  if (nzchar(trace_file)) cat("case", i, "\n", file = trace_file)
  before <- sum(lengths(failures))
  t0 <- proc.time()[["elapsed"]]
  one_case(i)
  slowest <- max(slowest, proc.time()[["elapsed"]] - t0)
  cases <- cases + 1L
  if (sum(lengths(failures)) > before) cat(sprintf("case %d failed (replay with --replay=%d)\n", i, i))
}
if (nzchar(trace_file)) cat("done\n", file = trace_file)
for (key in sort(names(counts))) cat(sprintf("%7d  %s\n", counts[[key]], key))
kinds <- c("fit", "coef", "predict", "deviance", "nobs", "print", "plot")
for (k in names(failures)) {
  cat("FAIL ", k, ":\n", sep = "")
  for (m in utils::head(unique(failures[[k]]), 10)) cat("  ", m, "\n")
}
cat(sprintf("\n%d cases, slowest %.2f s, run %.1f s\n", cases, slowest,
            proc.time()[["elapsed"]] - started))
failed <- sum(kinds %in% names(failures))
cat(sprintf("%d passed, %d failed\n", length(kinds) - failed, failed))
quit(status = if (failed > 0) 1 else 0)
