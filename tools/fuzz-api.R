# Fuzzer for the functions users call: quorvex, cv.quorvex, compare_quorvex
# and the coef, predict, plot, print, deviance and nobs methods of their fits.
#
#   Rscript tools/fuzz-api.R [--calls=N] [--seed=S] [--workers=W] [--first=F]
#                            [--trace=FILE] [--replay=I] [--verbose=1]
#
# Each case draws data of a random shape, type and scale (NA patterns,
# duplicated and constant columns, repeated column names, dense or sparse,
# sparse matrices with malformed slots, responses with one or two values,
# sizes from 1 row up), random valid and invalid values of every option and
# their combinations (weights of any size, zero and negative, penalty
# factors with 0 and Inf, exclusions by index and name, intercept,
# standardize, fold ids, splits, grids, rules, measures, threads), fits, and
# calls every method on the fit with random arguments. On well-formed data
# it then checks invariants the fit must keep:
#   - excluded columns are zero in every model;
#   - a sparse x gives the fit of the same matrix made dense;
#   - whole weights give the fit of the rows repeated that many times;
#   - one model without diversity is glmnet's fit (when glmnet is installed);
#   - the ensemble prediction is the mean of the models' predictions.
# Every call must return a well-formed object whose numbers are finite, or
# raise an error of our own (a condition without a call, as abort() makes
# it); an error from deeper down (with a call), a warning other than the
# two-valued response or a penalty at the end of its grid, a non-finite
# number, a broken invariant or a crash fails the run. An error is clear
# when it is the package's own and its message names an argument of the
# function called (as a word); the share of unclear ones is reported and
# fails the run too. A quarter of the fits are of family = "binomial" on a
# two-class response (or a bad one); the invariants are those of least
# squares and are checked on the others.
#
# Each case runs in a forked child process (W at a time), so a crash or a
# hang (120 s) is counted as such and the run goes on. Case I is drawn from
# set.seed(S + I); cases F .. F + N - 1 are run (so that chunks of one run
# can go to several processes), and --replay=I prints the arguments of case
# I and runs it in this process. Shapes stay small, so a case takes
# milliseconds to a second. Ends with "N passed, M failed" over the kinds of
# check (fit, coef, predict, ..., invariant, crash, clear).

args <- commandArgs(trailingOnly = TRUE)
option <- function(name, default) {
  hit <- grep(paste0("^--", name, "="), args, value = TRUE)
  if (length(hit) == 0) default else sub(paste0("^--", name, "="), "", hit[1])
}
num_calls <- as.integer(option("calls", "200"))
seed <- as.integer(option("seed", "1"))
workers <- max(1L, as.integer(option("workers", "1")))
first <- as.integer(option("first", "1"))
trace_file <- option("trace", "")
replay <- as.integer(option("replay", "0"))
case_timeout <- 120
verbose <- option("verbose", "0") == "1"  # every error message on stderr

suppressPackageStartupMessages(library(Quorvex))
have_glmnet <- requireNamespace("glmnet", quietly = TRUE)
pick <- function(x) x[[sample.int(length(x), 1)]]
chance <- function(p) runif(1) < p

# ---------------------------------------------------------------- data --

# x as a general sparse matrix with the same entries (Matrix::Matrix would
# take a square x that is symmetric up to its tolerance for a symmetric one).
sparse_of <- function(x) {
  at <- which(x != 0 | is.na(x), arr.ind = TRUE)
  Matrix::sparseMatrix(i = at[, 1], j = at[, 2], x = x[at], dims = dim(x), dimnames = dimnames(x))
}

random_x <- function(n, p) {
  x <- matrix(rnorm(n * p), n, p)
  if (p > 1 && chance(0.2)) x[, 2] <- x[, 1]                       # duplicated column
  if (chance(0.2)) x[, sample.int(p, 1)] <- pick(list(0, 1, -3e5))  # constant column
  if (chance(0.1)) x[sample.int(n * p, max(1, n * p %/% 2))] <- 0    # many zeros
  if (chance(0.03)) x[] <- 7                                       # all constant
  if (chance(0.2)) x <- x * 10^runif(1, -300, 300)                 # one scale
  if (chance(0.2)) x <- sweep(x, 2, 10^runif(p, -150, 150), "*")   # a scale per column
  if (chance(0.05)) x <- x * pick(list(1e-200, 1e200, 1e-320))     # extreme scales
  if (chance(0.05)) x[sample.int(n * p, 1)] <- pick(list(NA, NaN, Inf, -Inf))
  if (chance(0.1)) x <- round(x)
  if (chance(0.2)) colnames(x) <- paste0("c", seq_len(p))
  if (p > 1 && chance(0.05)) colnames(x) <- rep_len(c("a", "a", "b"), p)  # repeated names
  switch(pick(c(rep("matrix", 16), rep("sparse", 4), "malformed", "frame", "frame", "integer",
                "logical", "character", "vector", "list")),
    matrix = x,
    sparse = sparse_of(x),
    malformed = malformed(x),
    frame = as.data.frame(x),
    integer = { m <- suppressWarnings(matrix(as.integer(pmin(pmax(x, -1e9), 1e9)), n, p)); m },
    logical = x > 0,
    character = matrix(as.character(x), n, p),
    vector = as.vector(x),
    list = as.list(as.data.frame(x)))
}

# A "dgCMatrix" of x with one of its slots spoilt (slot assignment of the
# slot's own class and attr() skip Matrix's validity check).
malformed <- function(x) {
  m <- methods::as(methods::as(Matrix::Matrix(replace(x, !is.finite(x), 1), sparse = TRUE),
                               "generalMatrix"), "CsparseMatrix")
  m <- methods::as(m, "dMatrix")
  k <- length(m@x)
  spoil <- pick(list(
    function(m) { if (k) m@i[sample.int(k, 1)] <- pick(list(-1L, nrow(m), NA_integer_, .Machine$integer.max)); m },
    function(m) { if (k > 1) m@i[1:2] <- m@i[2:1]; m },
    function(m) { if (k) attr(m, "x") <- m@x[-1] else attr(m, "x") <- 1; m },
    function(m) { attr(m, "i") <- c(m@i, 0L); m },
    function(m) { m@p[length(m@p)] <- m@p[length(m@p)] + pick(list(1L, 100L, -1L)); m },
    function(m) { m@p[1] <- pick(list(1L, -1L)); m },
    function(m) { if (length(m@p) > 2) m@p[2] <- m@p[3] + 1L; m },
    function(m) { attr(m, "p") <- m@p[-1]; m },
    function(m) { attr(m, "Dim") <- m@Dim + pick(list(c(0L, 1L), c(1L, 0L), c(-100L, 0L))); m },
    function(m) { attr(m, "i") <- as.double(m@i); m },
    function(m) { if (k) m@x[1] <- pick(list(NA, NaN, Inf)); m }))
  spoil(m)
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

# The data options, each present in a share of the cases; one value in five
# is one a user should not give.
random_options <- function(n, p, names) {
  either <- function(valid, invalid) if (chance(0.8)) pick(valid) else pick(invalid)
  o <- list()
  if (chance(0.25)) o$weights <- either(
    list(sample(0:3, n, TRUE), runif(n), rep(1e307, n), rep(1e-320, n), runif(n) * 1e300,
         c(rep(1e-300, n - 1), 1e300), rep(2, n)),
    list(c(rep(0, n - 1), 1), rep(0, n), c(-1, rep(1, n - 1)), replace(rep(1, n), 1, NA),
         rep(1, n + 1), "a", replace(rep(1, n), 1, Inf)))
  if (chance(0.2)) o$penalty.factor <- either(
    list(runif(p), replace(rep(1, p), 1, 0), replace(rep(1, p), 1, Inf), rep(1e300, p),
         rep(1e-300, p)),
    list(rep(0, p), rep(Inf, p), c(-1, rep(1, p - 1)), rep(1, p + 1), replace(rep(1, p), 1, NA)))
  if (chance(0.15)) o$exclude <- either(
    list(1L, p, names[1], unique(names)[1:min(2, length(unique(names)))]),
    list(seq_len(p), p + 1, 0, 1.5, "nope", NA))
  if (chance(0.15)) o$intercept <- either(list(FALSE, TRUE), list(NA, "no", 1))
  if (chance(0.2)) o$standardize <- either(list(FALSE, TRUE), list(NA, c(TRUE, FALSE)))
  if (chance(0.03)) o$family <- pick(list("binomial", "gaussian", 1))
  o
}

# ------------------------------------------------------------- checking --

finite_numbers <- function(v) {
  if (is.list(v)) return(all(vapply(v, finite_numbers, logical(1))))
  if (methods::is(v, "dgCMatrix")) return(all(is.finite(v@x)))
  if (is.numeric(v)) return(all(is.finite(v)))
  TRUE
}

fit_problem <- function(fit) {
  if (inherits(fit, "quorvex_comparison")) return(NULL)
  if (inherits(fit, "cv.quorvex")) {
    for (k in c("lambda_sparsity_opt", "lambda_diversity_opt", "cv_mse_opt", "index_opt",
                "lambdas_sparsity", "lambdas_diversity", "cvm", "cvsd", "lambda.1se"))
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

# The tallies of one case (returned by the child to the parent).
counts <- list()
tally <- function(kind, outcome) {
  key <- paste(kind, outcome)
  counts[[key]] <<- (if (is.null(counts[[key]])) 0L else counts[[key]]) + 1L
}
failures <- list()
fail <- function(kind, problem) failures[[kind]] <<- c(failures[[kind]], problem)
unclear <- character(0)

# TRUE when `message` names one of `arguments` as a word.
names_an_argument <- function(message, arguments) {
  arguments <- setdiff(arguments, "...")
  pattern <- paste0("(^|[^A-Za-z0-9._])(", paste(gsub(".", "\\.", arguments, fixed = TRUE),
                                              collapse = "|"), ")($|[^A-Za-z0-9._])")
  grepl(pattern, message)
}

# Runs `expr` (a call of `fun`, whose arguments an error must name); returns
# its value (NULL after an error) and what went wrong.
attempt <- function(kind, expr, check = function(v) NULL, fun = NULL) {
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
    if (verbose) cat("ERR", kind, substr(msg, 1, 70), "\n", file = stderr())
    tally("clear", if (is.null(problem) && (is.null(fun) || names_an_argument(msg, fun)))
      "yes" else "no")
    if (!is.null(problem) || (!is.null(fun) && !names_an_argument(msg, fun)))
      unclear <<- c(unclear, paste0(kind, ": ", substr(msg, 1, 160)))
    value <- NULL
  } else {
    tally(kind, "returned")
    problem <- check(value)
  }
  if (is.null(problem) && !is.null(warned)) problem <- paste("warning:", warned)
  if (!is.null(problem)) fail(kind, problem)
  list(value = value, problem = problem)
}

arguments_of <- function(f) names(formals(f))
method_arguments <- function(generic, fit) {
  method <- utils::getS3method(generic, class(fit)[1], optional = TRUE)
  c(arguments_of(method), "x", "y", "newx", "s", "type", "which", "xvar", "label", "digits")
}

# ---------------------------------------------------------- invariants --

# TRUE when x is a finite numeric matrix of moderate scale (where the
# invariants compare fits to a tolerance).
plain_matrix <- function(x) {
  is.matrix(x) && is.double(x) && all(is.finite(x)) && max(abs(x)) < 1e100 &&
    min(abs(x[x != 0]), 1) > 1e-100
}

close <- function(a, b, tolerance = 1e-6) {
  a <- as.numeric(a); b <- as.numeric(b)
  length(a) == length(b) && all(abs(a - b) <= tolerance * max(1, abs(b)))
}

# Tallies invariant `name` (and fails with `detail` when it does not hold).
invariant <- function(name, holds, detail = "") {
  outcome <- if (isTRUE(holds)) "held" else "broken"
  tally("invariant", outcome)
  tally(paste0("invariant (", name, ")"), outcome)
  if (!isTRUE(holds)) fail("invariant", paste(name, detail))
}

# The invariants on a quorvex fit of plain data (x, y) and its arguments a.
check_invariants <- function(fit, a) {
  x <- a$x; y <- a$y
  b <- as.array(fit)
  refit <- function(...) {
    args <- utils::modifyList(a, list(...))
    suppressMessages(suppressWarnings(tryCatch(do.call(quorvex, args, quote = TRUE),
                                               error = function(e) e)))
  }
  # Exclusions are zero in every model.
  if (!is.null(a$exclude)) {
    excluded <- if (is.character(a$exclude)) match(a$exclude, fit$names) else a$exclude
    invariant("excluded columns are zero", all(b[excluded, , ] == 0))
  }
  # The ensemble prediction is the mean of the models'.
  s <- fit$lambdas[length(fit$lambdas)]
  if (fit$path == "sparsity") {
    response <- predict(fit, x, s = s)
    models <- predict(fit, x, s = s, type = "models")
    invariant("ensemble = mean of models", close(response, rowMeans(matrix(models, nrow(x)))))
  }
  if (!plain_matrix(x)) return(invisible())
  # (Converged fits: the invariants hold at the solution, not after a few cycles.)
  fixed <- if (fit$path == "sparsity") list(lambda_sparsity = fit$lambdas)
           else list(lambda_sparsity = fit$lambda_sparsity[1], lambda_diversity = fit$lambdas)
  fixed <- c(fixed, list(tolerance = 1e-13, max_iter = 1e5))
  base <- do.call(refit, fixed)
  if (inherits(base, "error") || !is.null(fit_problem(base))) return(invisible())
  # Coefficients compared on the standardised scale (times the column's
  # standard deviation over y's), where the solver's tolerance applies.
  # (Divided by y's scale first: a product of the scales could overflow.)
  standardised <- function(b) sweep(b / base$y_sd, 1, base$x_sds, "*")
  differ <- function(a, b) format(max(abs(standardised(a) - standardised(b))), digits = 2)
  agree <- function(a, b, tolerance) close(standardised(a), standardised(b), tolerance)
  # The fits agree in their coefficients or, where those are not unique
  # (no more weighted rows than columns, no sparsity penalty), in every
  # model's fitted values about the weighted means on the rows of weight.
  w <- if (is.numeric(a$weights) && length(a$weights) == nrow(x)) a$weights / max(a$weights)
       else rep(1, nrow(x))
  v <- w / sum(w)
  centred <- sqrt(v * nrow(x)) * (if (!isFALSE(a$intercept)) sweep(x, 2, colSums(v * x)) else x)
  fitted_values <- function(b) {
    d <- dim(b)
    vapply(seq_len(d[3]), function(l) centred %*% matrix(b[, , l], d[1]) / base$y_sd,
           numeric(nrow(x) * d[2]))
  }
  same_fit <- function(a, b, tolerance)
    agree(a, b, tolerance) || close(fitted_values(a), fitted_values(b), tolerance)
  # A sparse x gives the fit of x made dense.
  if (chance(0.7)) {
    sparse <- do.call(refit, c(list(x = sparse_of(x)), fixed))
    invariant("sparse = dense",
              !inherits(sparse, "error") && same_fit(as.array(sparse), as.array(base), 1e-5),
              if (inherits(sparse, "error")) conditionMessage(sparse)
              else differ(as.array(sparse), as.array(base)))
  }
  # Whole weights act as repeated rows.
  if (chance(0.7) && nrow(x) <= 30) {
    w <- if (is.null(a$weights)) sample(1:3, nrow(x), TRUE) else a$weights
    if (is.numeric(w) && length(w) == nrow(x) && all(is.finite(w)) && all(w == round(w)) &&
        all(w >= 0) && sum(w > 0) >= 2 && sum(w) <= 200) {
      weighted <- do.call(refit, c(list(weights = w), fixed))
      rows <- rep(seq_len(nrow(x)), w)
      repeated <- do.call(refit, c(list(x = x[rows, , drop = FALSE], y = y[rows], weights = NULL), fixed))
      if (!inherits(weighted, "error") && !inherits(repeated, "error"))
        invariant("whole weights = repeated rows",
                  same_fit(as.array(weighted), as.array(repeated), 1e-5),
                  differ(as.array(weighted), as.array(repeated)))
    }
  }
  # One model without diversity is glmnet's fit.
  if (have_glmnet && fit$path == "sparsity") {
    one <- do.call(refit, c(list(num_models = 1, lambda_diversity = 0), fixed))
    if (!inherits(one, "error") && is.null(fit_problem(one)) && max(abs(as.array(one))) < 1e30) {
      # (glmnet's own arithmetic: weights of any size it cannot sum, and
      # coefficients beyond its bound of 9.9e35, are not compared.)
      w <- if (is.null(a$weights)) rep(1, nrow(x)) else as.double(a$weights) / max(a$weights)
      intercept <- !isFALSE(a$intercept)
      v <- w / sum(w)
      centre <- if (intercept) sum(v * y) else 0
      sd_y <- sqrt(sum(v * (y - centre)^2))
      alpha <- if (is.null(a$alpha)) 1 else a$alpha
      exclude <- if (is.character(a$exclude)) match(a$exclude, fit$names) else a$exclude
      reference <- tryCatch(glmnet::glmnet(
        x, y, weights = w, alpha = alpha, lambda = rev(one$lambdas) * sd_y,
        penalty.factor = if (is.null(a$penalty.factor)) rep(1, ncol(x)) else a$penalty.factor,
        exclude = exclude, intercept = intercept, standardize = !isFALSE(a$standardize),
        thresh = 1e-14, maxit = 1e6), error = function(e) NULL)
      if (!is.null(reference) && ncol(reference$beta) == length(one$lambdas)) {
        ours <- as.array(one)[, 1, , drop = FALSE]
        theirs <- ours
        theirs[, 1, ] <- as.matrix(reference$beta)[, rev(seq_along(one$lambdas)), drop = FALSE]
        # (Both stop at a tolerance: along a flat direction of the objective,
        # such as duplicated columns under a small ridge, the coefficients
        # agree less than the fitted values, which then must agree.)
        # (Fitted values about the weighted means, the intercepts absorb the
        # rest, on the rows that have weight.)
        centred <- sqrt(v * nrow(x)) * (if (intercept) sweep(x, 2, colSums(v * x)) else x)
        fitted <- function(b) centred %*% matrix(b, ncol(x))
        invariant("one model = glmnet",
                  agree(ours, theirs, 1e-4) ||
                    close(fitted(ours) / one$y_sd, fitted(theirs) / one$y_sd, 1e-5),
                  differ(ours, theirs))
      }
    }
  }
  invisible()
}

# The invariant of a cv.quorvex fit of plain data: a sparse x gives the
# cross-validation of x made dense (on the same folds, converged).
check_cv_invariants <- function(fit, a) {
  if (!plain_matrix(a$x) || !chance(0.5)) return(invisible())
  same <- utils::modifyList(a, list(foldid = fit$foldid, num_repeats = ncol(fit$foldid),
                                    permute = NULL, tolerance = 1e-13, max_iter = 1e5))
  run <- function(x) suppressMessages(suppressWarnings(tryCatch(
    do.call(cv.quorvex, utils::modifyList(same, list(x = x)), quote = TRUE),
    error = function(e) e)))
  dense <- run(a$x)
  if (inherits(dense, "error")) return(invisible())
  sparse <- run(sparse_of(a$x))
  first <- function(cv) cv$search[[1]]$cvm
  invariant("sparse = dense (cross-validation)",
            !inherits(sparse, "error") && close(first(sparse), first(dense), 1e-5),
            if (inherits(sparse, "error")) conditionMessage(sparse)
            else format(max(abs(first(sparse) - first(dense)) / max(first(dense))), digits = 2))
  invisible()
}

# ---------------------------------------------------------------- cases --

one_case <- function(i, show = FALSE) {
  set.seed(seed + i)
  n <- pick(list(1L, 2L, 3L, 5L, 12L, 12L, 30L, 30L)); p <- pick(list(1L, 2L, 4L, 9L))
  x <- random_x(n, p)
  y <- random_y(n, x)
  names <- if (!is.null(colnames(x))) colnames(x) else paste0("V", seq_len(p))
  kind <- pick(c(rep("cv", 8), rep("path", 11), "compare"))
  a <- switch(kind,
    cv = list(x = x, y = y, num_models = odd(pick(list(1, 2, 3))),
              alpha = odd(pick(list(1, 0.5, 1, 0.5, c(1, 0.5))), c(0.5, 0.5)),
              num_lambdas_sparsity = odd(pick(list(1, 3, 5))),
              num_lambdas_diversity = odd(pick(list(1, 2, 3))),
              num_folds = odd(pick(list(2, 3, n)), n + 1),
              tolerance = odd(pick(list(1e-6, 1e-3, 0.5))), max_iter = odd(pick(list(0, 5, 50))),
              permute = odd(pick(list(TRUE, FALSE)), rev(seq_len(n)))),
    path = list(x = x, y = y, num_models = odd(pick(list(1, 2, 3)), 1e9),
                alpha = odd(pick(list(1, 0.5, 0.1))),
                lambda_sparsity = odd(pick(list(NULL, 0.1, c(0.01, 0.1, 1), 0)), numeric(0)),
                lambda_diversity = odd(pick(list(0, 0.5, c(0, 0.1, 1))), c(-1, 1)),
                num_lambdas_sparsity = odd(pick(list(1, 4, 8))),
                tolerance = odd(pick(list(1e-6, 1e-3))), max_iter = odd(pick(list(0, 5, 100)))),
    compare = list(x = x, y = y, num_models = odd(pick(list(1, c(1, 2)))),
                   alpha = odd(pick(list(1, c(0.5, 1)))), repeats = odd(pick(list(1, 2))),
                   num_lambdas_sparsity = 3, num_lambdas_diversity = 2,
                   num_folds = odd(pick(list(2, 3)))))
  if (kind == "cv") {
    if (chance(0.5)) a$permute <- NULL
    if (chance(0.15)) a$foldid <- pick(list(rep_len(1:3, n), sample(rep_len(1:2, n)),
                                            cbind(rep_len(1:2, n), rep_len(2:1, n)), rep(1, n),
                                            rep_len(1:3, n + 1), c(rep_len(1:2, n - 1), 2.5)))
    if (chance(0.1)) a$num_repeats <- odd(pick(list(1, 2)), 1001)
    if (chance(0.1)) a$lambda_min_ratio <- odd(pick(list(1e-3, 0.1)), 1)
    if (chance(0.1)) a$lambda_sparsity <- odd(pick(list(c(0.01, 0.1), 0.5)), numeric(0))
    if (chance(0.1)) a$lambda_diversity <- odd(pick(list(0, 0.3)), c(0, 1))
    if (chance(0.1)) a$diversity_rule <- odd(pick(list("1se", "min")), "max")
    if (chance(0.1)) a$diversity_margin <- odd(pick(list(0, 1)))
    if (chance(0.1)) a$type.measure <- odd(pick(list("mse", "mae", "deviance", "default")), "auc")
    if (chance(0.2)) a$num_threads <- odd(pick(list(1, 2)), 1025)
  }
  if (kind == "compare" && chance(0.1)) a$permute <- odd(FALSE)
  a <- c(a, random_options(n, p, names))
  if (kind != "compare" && chance(0.25)) {
    a$family <- odd("binomial", "poisson")
    a$y <- y <- random_classes(n, x)
    if (kind == "cv" && chance(0.3)) a$type.measure <- pick(list("deviance", "class", "mse", "mae"))
  }
  if (kind == "compare" && isFALSE(a$permute)) a$repeats <- 1
  if (show) { cat("case", i, kind, "\n"); dput(a) }
  fun <- switch(kind, cv = cv.quorvex, path = quorvex, compare = compare_quorvex)
  fitted <- attempt("fit", do.call(fun, a, quote = TRUE), fit_problem, arguments_of(fun))
  fit <- fitted$value
  if (is.null(fit) || !is.null(fitted$problem)) return(invisible())
  if (kind == "compare") {
    attempt("print", utils::capture.output(print(fit)))
    return(invisible())
  }
  if (!identical(a$family, "binomial"))
    attempt("invariant", if (kind == "path") check_invariants(fit, a) else check_cv_invariants(fit, a))
  grid <- if (kind == "cv") fit$lambdas_sparsity else fit$lambdas
  s_value <- function() pick(list(NULL, grid[1], grid[length(grid)], mean(range(grid)),
                                  max(grid) * 2, -1, NA, "lambda_opt", c(grid[1], grid[1]),
                                  if (kind == "cv") "lambda.1se" else NULL))
  dense_x <- if (is.data.frame(x)) as.matrix(x) else if (methods::is(x, "Matrix")) as.matrix(x) else x
  newx_value <- function() {
    pick(list(x, dense_x, dense_x[1, ], dense_x[, -1, drop = FALSE], dense_x * 1e200,
              as.data.frame(dense_x), replace(dense_x, 1, NA), dense_x[0, , drop = FALSE], 1:3, "a",
              NULL, if (is.numeric(dense_x) && is.matrix(dense_x)) malformed(dense_x)))
  }
  attempt("coef", coef(fit, s = s_value(), ensemble = chance(0.5),
                       exact = odd(FALSE, TRUE), x = x, y = y),
          function(v) if (!finite_numbers(v)) "coef not finite",
          method_arguments("coef", fit))
  type <- pick(list("response", "models", "coefficients", "nonzero", "link", "class"))
  attempt("predict", predict(fit, newx_value(), s = s_value(), type = type),
          function(v) if (!finite_numbers(v)) "predict not finite",
          method_arguments("predict", fit))
  attempt("deviance", deviance(fit), function(v) if (!is.numeric(v) || any(v < 0)) "bad deviance")
  attempt("nobs", nobs(fit), function(v) if (!identical(v, as.integer(n))) "wrong nobs")
  attempt("print", utils::capture.output(print(fit, digits = odd(pick(list(4, 2, 7)), 23))),
          fun = method_arguments("print", fit))
  grDevices::pdf(NULL, width = pick(list(7, 3, 12)), height = pick(list(7, 3, 8)))
  picture <- list(which = pick(list(c("usage", "paths"), "usage", "paths", "cv")),
                  xvar = pick(list("lambda", "norm", "dev", "x")),
                  label = odd(pick(list(TRUE, FALSE))))
  # (s only for a path: the method of a cv fit has none, and R would take
  # it for an abbreviation of its sign.lambda.)
  if (kind == "path" && chance(0.5)) picture$s <- grid[length(grid)]
  attempt("plot", do.call(plot, c(list(fit), picture)), fun = method_arguments("plot", fit))
  grDevices::dev.off()
  invisible()
}

# The tallies of case i, run in this process.
run_case <- function(i) {
  counts <<- list(); failures <<- list(); unclear <<- character(0)
  one_case(i)
  list(counts = counts, failures = failures, unclear = unclear)
}

if (replay > 0) {
  one_case(replay, show = TRUE)
  for (k in names(failures)) cat("FAIL", k, ":", failures[[k]], sep = "\n  ")
  if (length(unclear)) cat("unclear errors:", unclear, sep = "\n  ")
  print(counts)
  quit(status = 0)
}

# ------------------------------------------------------------------ run --

total_counts <- list(); total_failures <- list(); total_unclear <- character(0)
merge_case <- function(i, result) {
  if (is.null(result) || inherits(result, "try-error") || !is.list(result)) {
    # The child died (a crash: memory not mapped, an abort) or hung.
    total_counts[["crash yes"]] <<- (if (is.null(total_counts[["crash yes"]])) 0L
                                     else total_counts[["crash yes"]]) + 1L
    total_failures$crash <<- c(total_failures$crash, paste("case", i, "did not return"))
    cat(sprintf("case %d crashed (replay with --replay=%d)\n", i, i))
    return()
  }
  for (key in names(result$counts))
    total_counts[[key]] <<- (if (is.null(total_counts[[key]])) 0L else total_counts[[key]]) +
      result$counts[[key]]
  for (kind in names(result$failures))
    total_failures[[kind]] <<- c(total_failures[[kind]], result$failures[[kind]])
  total_unclear <<- c(total_unclear, result$unclear)
  if (length(result$failures) || length(result$unclear))
    cat(sprintf("case %d failed (replay with --replay=%d)\n", i, i))
}

started <- proc.time()[["elapsed"]]
cases <- seq(first, length.out = num_calls)
running <- list()  # job pid -> list(job, case, start)
slowest <- 0
next_case <- 1L
while (next_case <= length(cases) || length(running) > 0) {
  while (next_case <= length(cases) && length(running) < workers) {
    i <- cases[next_case]
    next_case <- next_case + 1L
    if (nzchar(trace_file)) cat("case", i, "\n", file = trace_file)
    job <- parallel::mcparallel(run_case(i), silent = TRUE)
    running[[as.character(job$pid)]] <- list(job = job, case = i, start = proc.time()[["elapsed"]])
  }
  # (A child that died is in the result as NULL; R warns of it.)
  done <- suppressWarnings(parallel::mccollect(lapply(running, `[[`, "job"), wait = FALSE,
                                               timeout = 1))
  now <- proc.time()[["elapsed"]]
  for (pid in names(running)) {
    entry <- running[[pid]]
    if (!is.null(done) && pid %in% names(done)) {
      slowest <- max(slowest, now - entry$start)
      merge_case(entry$case, done[[pid]])
      running[[pid]] <- NULL
    } else if (now - entry$start > case_timeout) {
      tools::pskill(entry$job$pid)
      suppressWarnings(parallel::mccollect(entry$job, wait = TRUE))
      merge_case(entry$case, NULL)
      running[[pid]] <- NULL
    }
  }
}
if (nzchar(trace_file)) cat("done\n", file = trace_file)

for (key in sort(names(total_counts))) cat(sprintf("%7d  %s\n", total_counts[[key]], key))
kinds <- c("fit", "coef", "predict", "deviance", "nobs", "print", "plot", "invariant", "crash",
           "clear")
for (k in names(total_failures)) {
  cat("FAIL ", k, ":\n", sep = "")
  for (m in utils::head(unique(total_failures[[k]]), 10)) cat("  ", m, "\n")
}
errors <- sum(unlist(total_counts[grepl(" error$", names(total_counts))]))
cat(sprintf("\n%d cases, %d calls, %d errors, %d unclear (%.2f %%), %d crashes, %d invariants checked, %d broken\n",
            length(cases),
            sum(unlist(total_counts[grepl(" (error|returned)$", names(total_counts))])), errors,
            length(total_unclear), 100 * length(total_unclear) / max(1, errors),
            length(total_failures$crash),
            sum(unlist(total_counts[c("invariant held", "invariant broken")]), na.rm = TRUE),
            length(total_failures$invariant)))
if (length(total_unclear)) {
  cat("unclear errors:\n")
  for (m in utils::head(names(sort(table(total_unclear), decreasing = TRUE)), 15)) cat("  ", m, "\n")
  total_failures$clear <- total_unclear
}
cat(sprintf("slowest case %.2f s, run %.1f s\n", slowest, proc.time()[["elapsed"]] - started))
failed <- sum(kinds %in% names(total_failures))
cat(sprintf("%d passed, %d failed\n", length(kinds) - failed, failed))
quit(status = if (failed > 0) 1 else 0)
