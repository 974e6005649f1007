# Fuzzer for the five .Call routines of the installed package.
#
#   Rscript tools/fuzz.R [--calls=N] [--seed=S] [--seconds=T] [--min-calls=M]
#                        [--torture=K] [--routines=a,b]
#                        [--replay=ROUTINE:I] [--trace=FILE] [--show=REGEX]
#
# Each routine gets N argument lists drawn from its own random stream
# (set.seed(S + routine number)), so a run is reproducible and call I of a
# routine is found again with --replay=ROUTINE:I (which prints the arguments
# with dput and makes that one call). Every call must either return a
# well-formed result or raise an R error condition; anything else (a
# malformed result, a non-condition error, a crash, a sanitizer abort) fails
# the run. Before each call its routine and number are written to the trace
# file, so a crash names the call that caused it.
#
# Budget: N calls per routine. --seconds caps the time of each routine (not
# of the whole run), but never below M calls (100 by default), so a slow
# machine still gives every routine its share.
#
# Every K-th call (0: none) runs under gctorture with .Random.seed shared,
# so that the collections at the end of the call can free a result left
# unprotected on its way back to R; memory is churned before the result is
# checked.
#
# Cost bound: the routines run to the end without polling for interrupts, so
# every argument list must be cheap whatever it holds. Data stay small (at
# most a few hundred entries, one "large" shape per kind); counts that scale
# the work (num_models, max_iter, the grid sizes, num_folds) are drawn small,
# and the huge in-range values (2^31 .. 2^32 - 1) are kept only where the
# call fails before that count is used (see Bounded below); the other lists
# are redrawn with small counts. The closing lines give the calls made and
# failed, then "N passed, M failed" over the routines (one that had a failing
# call fails).

args <- commandArgs(trailingOnly = TRUE)
option <- function(name, default) {
  hit <- grep(paste0("^--", name, "="), args, value = TRUE)
  if (length(hit) == 0) default else sub(paste0("^--", name, "="), "", hit[1])
}
num_calls <- as.integer(option("calls", "200"))
seed <- as.integer(option("seed", "1"))
seconds <- as.numeric(option("seconds", "Inf"))
min_calls <- as.integer(option("min-calls", "100"))
torture_every <- as.integer(option("torture", "0"))
trace_file <- option("trace", "")
replay <- option("replay", "")
show <- option("show", "")  # print the calls whose error matches this pattern
routines_all <- c("Quorvex_Objective", "Prediction_Grid", "Quorvex_Grid",
                  "CV_Quorvex", "Main_Quorvex")
routines <- strsplit(option("routines", paste(routines_all, collapse = ",")), ",")[[1]]

suppressPackageStartupMessages(library(Quorvex))

pick <- function(x) x[[sample.int(length(x), 1)]]
chance <- function(p) runif(1) < p

# ---------------------------------------------------------------- values --

specials <- c(NA, NaN, Inf, -Inf, -0, 0, 1e308, -1e308, 1e-308, 5e-324, 1e-300,
              2^53, -1, 1)

# Doubles: mostly standard normal, sometimes salted with special values.
random_doubles <- function(k) {
  v <- rnorm(k)
  if (k > 0 && chance(0.3)) {
    at <- sample.int(k, max(1, rbinom(1, k, 0.2)))
    v[at] <- sample(specials, length(at), replace = TRUE)
  }
  if (k > 0 && chance(0.05)) v[] <- NaN
  if (k > 0 && chance(0.05)) v[] <- pick(list(0, 1, Inf, 1e308))
  v
}

# The same k numbers stored as another R type, or an object R cannot coerce.
retype <- function(v) {
  switch(pick(c("double", "double", "double", "integer", "logical", "complex",
                "raw", "character", "list", "factor")),
    double = v,
    integer = suppressWarnings(as.integer(round(pmax(pmin(v, 1e9), -1e9)))),
    logical = v > 0,
    complex = if (chance(0.5)) complex(real = v, imaginary = 0) else complex(real = v, imaginary = 1),
    raw = as.raw(abs(suppressWarnings(as.integer(v))) %% 256L),
    character = as.character(v),
    list = as.list(v),
    factor = factor(v))
}

# Shapes: 0, 1, 2, small and one large size.
random_extent <- function(large) pick(list(0L, 1L, 2L, sample(3:8, 1), sample(3:8, 1), large))

odd_object <- function() {
  pick(list(NULL, function(x) x, new.env(), quote(a), data.frame(a = 1:3, b = 3:1),
            list(), "a", character(0), NA, TRUE, 1i, as.raw(3), expression(1),
            quote(f(x)), sum, list(a = 1, b = "c")))
}

# A matrix (n x p) of numbers with the given extents, and its neighbours.
matrix_value <- function(n, p) {
  v <- random_doubles(n * p)
  if (!chance(mutation)) return(matrix(v, n, p))
  switch(pick(c("retyped", "no_dim", "dim1",
                "dim3", "dim4", "odd")),
    retyped = { w <- retype(v); if (is.list(w) || is.factor(w)) w else array(w, c(n, p)) },
    no_dim = v,
    dim1 = array(v, length(v)),
    dim3 = array(v, c(n, p, 1L)),
    dim4 = array(v, c(n, 1L, p, 1L)),
    odd = odd_object())
}

vector_value <- function(n) {
  v <- random_doubles(n)
  if (!chance(mutation)) return(v)
  switch(pick(c("retyped", "matrix", "odd")),
    retyped = retype(v),
    matrix = if (n %% 2 == 0) matrix(v, 2, n / 2) else matrix(v, n, 1),
    odd = odd_object())
}

cube_value <- function(p, G, L) {
  v <- random_doubles(p * G * L)
  if (!chance(mutation)) return(array(v, c(p, G, L)))
  switch(pick(c("retyped", "matrix", "plain_vector", "dim4", "odd")),
    retyped = { w <- retype(v); if (is.list(w) || is.factor(w)) w else array(w, c(p, G, L)) },
    matrix = matrix(v, p, G * L),
    plain_vector = v,
    dim4 = array(v, c(p, G, L, 1L)),
    odd = odd_object())
}

double_scalar <- function(usual) {
  if (!chance(mutation)) return(usual)
  pick(list(sample(specials, 1), NULL, numeric(0), c(usual, usual), NA_integer_,
            TRUE, as.raw(1), complex(real = usual, imaginary = 0), "1", list(usual),
            matrix(usual, 1, 1), odd_object()))
}

# The counts that stay cheap in any position, and the neighbours of a count.
count_value <- function(usual) {
  if (!chance(mutation)) return(usual)
  pick(list(usual + 0.7, -0.5, -0.99, -1, -1e10, NaN, NA, Inf, -Inf, 2^32, 2^32 + 0.5,
            1e300, 2^31, 2^32 - 1, 4e9, 0, 1, NULL, numeric(0), c(1, 2), "2",
            NA_integer_, 2L, TRUE, as.raw(2), complex(real = 2, imaginary = 0),
            list(2), odd_object()))
}

int_scalar <- function() {
  if (!chance(mutation)) return(pick(list(1L, 2L)))
  pick(list(0L, -1L, 1.9, 2.5, NA, NA_integer_, NaN, Inf, 2^31, -2^31,
            1e10, TRUE, NULL, c(1L, 2L), "1", complex(real = 1, imaginary = 0), odd_object()))
}

grid_value <- function(L) {
  v <- sort(abs(rnorm(L))) * pick(list(1, 0.01, 10))
  if (L > 0 && chance(0.2)) v[sample.int(L, 1)] <- sample(specials, 1)
  if (L > 0 && chance(0.05)) v[] <- NaN
  if (!chance(mutation)) return(v)
  switch(pick(c("retyped", "matrix", "odd")),
    retyped = retype(v),
    matrix = matrix(v, L, 1),
    odd = odd_object())
}

# ------------------------------------------------------ argument lists --

# Sizes that argument lists share, so that most lists are consistent and
# reach the model code; the neighbours above then break one thing at a time.
shared_sizes <- function() {
  n <- random_extent(sample(40:120, 1))
  p <- random_extent(sample(20:40, 1))
  list(n = n, p = p, G = pick(list(0L, 1L, 2L, 3L, 4L)), L = pick(list(0L, 1L, 2L, 3L, 5L, 40L)))
}

small_max_iter <- function() pick(list(0, 1, 2, 5, 20, 50))
usual_tolerance <- function() pick(list(1e-4, 1e-8, 0, 0.5, 1, -1, NaN, Inf))

# How likely each argument is to be replaced by a neighbour of its kind:
# 0 for a third of the lists (consistent lists that reach the model code),
# otherwise about one or two arguments per list.
mutation <- 0
generate <- function(routine) {
  mutation <<- if (chance(1 / 3)) 0 else pick(list(0.08, 0.15, 0.3))
  s <- shared_sizes()
  n <- s$n; p <- s$p; G <- s$G; L <- s$L
  switch(routine,
    Quorvex_Objective = list(
      current_res = matrix_value(if (!chance(mutation)) n else random_extent(50L), G),
      betas = matrix_value(if (!chance(mutation)) p else random_extent(30L), if (!chance(mutation)) G else 5L),
      lambda_sparsity = double_scalar(abs(rnorm(1))),
      lambda_diversity = double_scalar(abs(rnorm(1))),
      alpha = double_scalar(runif(1))),
    Prediction_Grid = list(
      x_test = matrix_value(random_extent(60L), if (!chance(mutation)) p else random_extent(30L)),
      x_train = matrix_value(n, if (!chance(mutation)) p else random_extent(30L)),
      y_train = vector_value(if (!chance(mutation)) n else random_extent(200L)),
      betas_grid = cube_value(if (!chance(mutation)) p else random_extent(10L), G, L)),
    Quorvex_Grid = list(
      x = matrix_value(n, p),
      y = vector_value(if (!chance(mutation)) n else random_extent(300L)),
      which_lambda = int_scalar(),
      lambdas_grid = grid_value(L),
      lambda_fixed = double_scalar(abs(rnorm(1))),
      alpha = double_scalar(pick(list(runif(1), 1, 0.5, 0, 2, -1))),
      num_models = count_value(G),
      tolerance = double_scalar(usual_tolerance()),
      max_iter = count_value(small_max_iter())),
    CV_Quorvex = list(
      x = matrix_value(n, p),
      y = vector_value(if (!chance(mutation)) n else random_extent(300L)),
      which_lambda = count_value(pick(list(1, 2, 0))),
      lambdas_grid = grid_value(min(L, 5L)),
      lambda_fixed = double_scalar(abs(rnorm(1))),
      alpha = double_scalar(pick(list(runif(1), 1, 0.5, 0, 2, -1))),
      num_models = count_value(G),
      num_folds = count_value(pick(list(0, 1, 2, 3, 5, n, n + 1))),
      tolerance = double_scalar(usual_tolerance()),
      max_iter = count_value(small_max_iter()),
      spare_count = count_value(0)),
    Main_Quorvex = list(
      x = matrix_value(min(n, 30L), min(p, 6L)),
      y = vector_value(if (!chance(mutation)) min(n, 30L) else random_extent(300L)),
      num_lambdas_sparsity = count_value(pick(list(0, 1, 2, 3))),
      num_lambdas_diversity = count_value(pick(list(0, 1, 2, 3))),
      alpha = double_scalar(pick(list(runif(1), 1, 0.5, 0, 2, -1))),
      num_models = count_value(min(G, 3L)),
      tolerance = double_scalar(usual_tolerance()),
      max_iter = count_value(pick(list(0, 1, 2, 5, 10))),
      num_folds = count_value(pick(list(0, 1, 2, 3, min(n, 30L), min(n, 30L) + 1))),
      spare_count = count_value(0)))
}

# ----------------------------------------------------------- cost bound --

# What the frame would make of an argument: the count it converts to, or NA
# when the conversion fails (so no model code runs at all).
# Rcpp looks at the storage type only, so a factor converts as its codes.
as_count <- function(v) {
  if (is.factor(v)) v <- unclass(v)
  if (!(is.numeric(v) || is.logical(v) || is.complex(v) || is.raw(v)) ||
      length(v) != 1) return(NA_real_)
  d <- suppressWarnings(as.double(if (is.raw(v)) as.integer(v) else Re(v)))
  if (is.na(d) || !(d > -1 && d < 2^32)) NA_real_ else trunc(d)
}
as_scalar <- function(v) {
  if (is.factor(v)) v <- unclass(v)
  if (!(is.numeric(v) || is.logical(v) || is.complex(v) || is.raw(v)) ||
      length(v) != 1) return(NA_real_)
  suppressWarnings(as.double(if (is.raw(v)) as.integer(v) else Re(v)))
}
has_dim <- function(v, k) length(dim(v)) == k && converts_vector(v)
converts_vector <- function(v) is.factor(v) || is.numeric(v) || is.logical(v) ||
  is.complex(v) || is.raw(v)

# Rough operation and element counts of one call, assuming it succeeds.
# A NULL result means that some argument fails to convert, so the call costs
# nothing whatever its counts are.
Cost <- function(routine, a) {
  if (!routine %in% c("Quorvex_Grid", "CV_Quorvex", "Main_Quorvex")) return(NULL)
  if (!has_dim(a$x, 2) || !converts_vector(a$y)) return(NULL)
  G <- as_count(a$num_models); it <- as_count(a$max_iter); tol <- as_scalar(a$tolerance)
  if (is.na(G) || is.na(it) || (length(a$tolerance) != 1)) return(NULL)
  n <- nrow(a$x); p <- ncol(a$x); ny <- length(a$y)
  cycles <- if (is.na(tol) || tol >= 1 || G == 0 || p == 0) 1 else it + 1
  per_cycle <- G * (p * n + p * G + p) + 1
  if (routine == "Quorvex_Grid") {
    L <- if (converts_vector(a$lambdas_grid)) length(a$lambdas_grid) else return(NULL)
    if (is.na(as_scalar(a$which_lambda)) && !is.null(a$which_lambda) &&
        length(a$which_lambda) != 1) return(NULL)
    return(list(work = L * cycles * per_cycle, memory = p * G * (L + 1) + n * G,
                G = G, p = p, n = n, ny = ny))
  }
  K <- as_count(a$num_folds)
  if (is.na(K)) return(NULL)
  if (routine == "CV_Quorvex") {
    L <- if (converts_vector(a$lambdas_grid)) length(a$lambdas_grid) else return(NULL)
    if (any(is.na(vapply(a[c("which_lambda", "spare_count")], as_count, 0)))) return(NULL)
    return(list(work = K * L * cycles * per_cycle, memory = p * G * (L + 1) + n * G,
                G = G, p = p, n = n, ny = ny, K = K))
  }
  S <- as_count(a$num_lambdas_sparsity); D <- as_count(a$num_lambdas_diversity)
  if (is.na(S) || is.na(D) || is.na(as_count(a$spare_count))) return(NULL)
  grids <- 11 * (max(K, 1) * max(S, 1) + 7 * (max(D, 1) + 1) + max(K, 1) * (max(D, 1) + 1))
  list(work = grids * cycles * per_cycle, memory = p * G * (max(S, D) + 2) + n * G + S + D,
       G = G, p = p, n = n, ny = ny, K = K, S = S, D = D)
}

# A list is bounded when it converts to nothing, or costs little, or its huge
# counts are used only after a failure that is certain:
# - num_models >= 2^31 with p >= 2: the p x G coefficient matrix needs more
#   than 2^32 - 1 elements, which the library rejects at once ("requested
#   size is too large"); likewise p = 0 and n >= 2 rows in a grid fit (the
#   n x G residual matrix);
# - grid sizes >= 2^31 in the complete fit: only with p = 0, an empty y or a
#   y whose length differs from n, where it stops before building any grid.
# num_folds above n is rejected before any fold, so it costs nothing in
# CV_Quorvex; the complete fit builds its sparsity grid before that check.
Bounded <- function(routine, a) {
  cost <- Cost(routine, a)
  if (is.null(cost)) return(TRUE)
  huge <- 2^31
  if (cost$G >= huge) {
    early <- cost$p >= 2 || (routine == "Quorvex_Grid" && cost$p == 0 && cost$n >= 2)
    if (!early) return(FALSE)
    cost$work <- 0; cost$memory <- 0
  }
  if (routine == "CV_Quorvex" && cost$K > cost$n) return(TRUE)
  if (routine == "Main_Quorvex" && (cost$S >= 1e3 || cost$D >= 1e3)) {
    if (!(cost$p == 0 || cost$ny == 0 || cost$ny != cost$n)) return(FALSE)
    cost$work <- 0; cost$memory <- 0
  }
  cost$work <= 2e7 && cost$memory <= 2e6
}

# Redraws the counts that scale the work until the list is bounded.
bound <- function(routine, a) {
  scaling <- intersect(c("num_models", "max_iter", "num_lambdas_sparsity",
                         "num_lambdas_diversity", "num_folds"), names(a))
  tries <- 0
  while (!Bounded(routine, a)) {
    tries <- tries + 1
    if (tries > 20) {
      a[scaling] <- list(1)
      if (!Bounded(routine, a)) stop("could not bound an argument list")
      break
    }
    for (name in scaling) if (chance(0.5)) a[[name]] <- pick(list(0, 1, 2, 3))
  }
  a
}

# ------------------------------------------------------------ checking --

expected_dim <- function(routine, a, result) {
  switch(routine,
    Quorvex_Objective = NULL,
    Prediction_Grid = c(nrow(a$x_test), dim(a$betas_grid)[2], dim(a$betas_grid)[3]),
    Quorvex_Grid = c(ncol(a$x), as_count(a$num_models), length(a$lambdas_grid)),
    CV_Quorvex = c(length(a$lambdas_grid), 1),
    Main_Quorvex = NULL)
}

# NULL when the result is well formed, otherwise what is wrong with it.
Check_Result <- function(routine, a, result) {
  if (routine == "Quorvex_Objective") {
    if (!is.double(result) || length(result) != 1 || !is.null(attributes(result)))
      return("objective is not a bare double of length 1")
    return(NULL)
  }
  if (routine == "Main_Quorvex") {
    keys <- c("betas", "index_opt", "lambda_sparsity_opt", "lambda_diversity_opt",
              "lambdas_sparsity", "lambdas_diversity", "cv_mse_opt")
    if (!is.list(result) || !identical(names(result), keys)) return("not the seven-element list")
    b <- result$betas
    if (!is.double(b) || length(dim(b)) != 3 || dim(b)[1] != ncol(a$x) ||
        dim(b)[2] != as_count(a$num_models) ||
        dim(b)[3] != length(result$lambdas_sparsity)) return("betas has the wrong shape")
    for (k in keys[2:7]) if (!is.double(result[[k]])) return(paste(k, "is not double"))
    for (k in c("index_opt", "lambda_sparsity_opt", "lambda_diversity_opt", "cv_mse_opt"))
      if (length(result[[k]]) != 1) return(paste(k, "is not of length 1"))
    return(NULL)
  }
  want <- expected_dim(routine, a, result)
  if (!is.double(result) || !identical(as.numeric(dim(result)), as.numeric(want)))
    return(sprintf("result has dim (%s), expected (%s)", paste(dim(result), collapse = ", "),
                   paste(want, collapse = ", ")))
  if (!identical(names(attributes(result)), "dim")) return("result carries other attributes")
  NULL
}

# Error messages with their numbers and sizes blanked, for the tally.
message_class <- function(e) {
  m <- gsub("[0-9]+(\\.[0-9]+)?(e[-+]?[0-9]+)?", "#", conditionMessage(e))
  m <- gsub("got .*$", "got #", m)
  m <- gsub("\\[type=[a-zA-Z]+; target=[a-zA-Z]+\\]", "[type=...]", m)
  paste0(class(e)[1], ": ", trimws(m))
}

# One call in the mode drawn for it: plain, with warnings turned into
# errors, or inside an exiting warning handler (both leave the frame by a
# jump from inside R).
call_routine <- function(routine, a, mode, torture = FALSE) {
  f <- function() do.call(.Call, c(list(paste0("_Quorvex_", routine)), unname(a),
                                   list(PACKAGE = "Quorvex")), quote = TRUE)
  if (torture) {
    plain <- f
    f <- function() {
      shared_seed <- .Random.seed
      on.exit(gctorture(FALSE))
      gctorture(TRUE)
      value <- plain()
      gctorture(FALSE)
      churn <- lapply(seq_len(200), function(k) c(k + 0.5, k))
      value
    }
  }
  switch(mode,
    plain = suppressWarnings(f()),
    warn_error = { old <- options(warn = 2); on.exit(options(old)); f() },
    warning_exit = {
      r <- tryCatch(f(), warning = function(w) w)
      if (inherits(r, "warning")) stop(conditionMessage(r))
      r
    })
}

# ---------------------------------------------------------------- runs --

trace_call <- function(routine, i) {
  if (nzchar(trace_file)) cat(routine, i, "\n", file = trace_file)
}

if (nzchar(replay)) {
  parts <- strsplit(replay, ":")[[1]]
  routine <- parts[1]; target <- as.integer(parts[2])
  set.seed(seed + match(routine, routines_all))
  for (i in seq_len(target)) {
    a <- bound(routine, generate(routine))
    mode <- pick(c(rep("plain", 18), "warn_error", "warning_exit"))
  }
  cat("mode:", mode, "\n"); dput(a)
  out <- tryCatch(call_routine(routine, a, mode), error = function(e) e)
  print(out)
  quit(status = 0)
}

run_started <- proc.time()[["elapsed"]]
total_calls <- 0L; total_failed <- 0L; routines_passed <- 0L; routines_failed <- 0L
tally <- list()
slowest <- 0
for (routine in routines) {
  set.seed(seed + match(routine, routines_all))
  calls <- 0L; returned <- 0L; errors <- 0L; failed <- 0L
  started <- proc.time()[["elapsed"]]
  for (i in seq_len(num_calls)) {
    if (i > min_calls && proc.time()[["elapsed"]] - started > seconds) break
    a <- bound(routine, generate(routine))
    mode <- pick(c(rep("plain", 18), "warn_error", "warning_exit"))
    trace_call(routine, i)
    t0 <- proc.time()[["elapsed"]]
    torture <- torture_every > 0 && i %% torture_every == 0
    out <- tryCatch(list(value = call_routine(routine, a, mode, torture)),
                    error = function(e) e)
    slowest <- max(slowest, proc.time()[["elapsed"]] - t0)
    calls <- calls + 1L
    problem <- NULL
    if (inherits(out, "error")) {
      msg <- conditionMessage(out)
      if (!is.character(msg) || length(msg) != 1) problem <- "error without a message"
      errors <- errors + 1L
      key <- paste(routine, message_class(out), sep = " | ")
      tally[[key]] <- (if (is.null(tally[[key]])) 0L else tally[[key]]) + 1L
      if (nzchar(show) && grepl(show, key)) cat(sprintf("call %s:%d: %s\n", routine, i, key))
    } else {
      problem <- Check_Result(routine, a, out$value)
      returned <- returned + 1L
    }
    if (!is.null(problem)) {
      failed <- failed + 1L
      cat(sprintf("FAIL %s call %d (seed %d): %s\n", routine, i, seed, problem))
    }
  }
  cat(sprintf("%-18s %6d calls: %6d returned, %6d R errors, %d failures\n", routine,
              calls, returned, errors, failed))
  total_calls <- total_calls + calls; total_failed <- total_failed + failed
  if (failed == 0) routines_passed <- routines_passed + 1L else routines_failed <- routines_failed + 1L
}
if (nzchar(trace_file)) cat("done\n", file = trace_file)
cat("\nErrors raised, by routine and kind:\n")
for (key in sort(names(tally))) cat(sprintf("%7d  %s\n", tally[[key]], key))
cat(sprintf("\nslowest call %.2f s, run %.1f s\n", slowest,
            proc.time()[["elapsed"]] - run_started))
cat(sprintf("calls: %d made, %d failed\n", total_calls, total_failed))
# One verdict per routine: it passes when none of its calls failed.
cat(sprintf("%d passed, %d failed\n", routines_passed, routines_failed))
quit(status = if (total_failed > 0) 1 else 0)
