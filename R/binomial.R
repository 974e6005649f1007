# The binomial family: the response as users give it, the checks of its
# classes, and what a logistic fit carries beyond a least-squares one (the
# models' intercepts, the class labels, the binomial deviance) and predicts.
#
# A logistic fit models the proportion of successes y_i in [0, 1] of row i
# with weight w_i: 0/1 values, a logical (TRUE the success), a factor of two
# levels (the second the success, as glmnet) or a matrix of counts
# (failures, successes), whose row totals multiply the weights.

# The fitted probabilities are at least this far from 0 and 1 in the
# deviance, as glmnet takes them.
binomial_probability_floor <- 1e-5

# list(y = proportions, weights = NULL or the weights times the row totals,
# classes = the two class labels) of a binomial response; stops with a
# message naming y.
binomial_response <- function(y, n, weights = NULL) {
  if (missing(y)) abort("x and y must be given: the data to fit")
  if (is.data.frame(y)) y <- if (ncol(y) == 1) y[[1]] else as.matrix(y)
  if (is.matrix(y) && ncol(y) == 1) y <- drop(y)
  what <- paste0('for family = "binomial" y must be 0/1 values, a logical, a factor of two ',
                 "levels or a two-column matrix of counts (failures, successes)")
  if (is.matrix(y)) {
    if (ncol(y) != 2 || !is.numeric(y))
      abort(what, "; got a ", if (is.numeric(y)) paste(ncol(y), "column") else typeof(y),
            " matrix")
    if (nrow(y) != n) abort("y must have one row per row of x (", n, "), got ", nrow(y))
    if (!all(is.finite(y)))
      abort("y must not contain NA, NaN or infinite counts; found in row(s) ",
            short_list(which(rowSums(!is.finite(y)) > 0)))
    if (any(y < 0))
      abort("y must not hold negative counts; found in row(s) ",
            short_list(which(rowSums(y < 0) > 0)))
    totals <- rowSums(y)
    proportion <- ifelse(totals > 0, y[, 2] / pmax(totals, .Machine$double.xmin), 0)
    weights <- (if (is.null(weights)) 1 else weights) * totals
    classes <- if (is.null(colnames(y))) c("1", "2") else colnames(y)
  } else {
    if (length(y) != n) abort("y must have one value per row of x (", n, "), got ", length(y))
    if (anyNA(y))
      abort("y must not contain NA; found at position(s) ", short_list(which(is.na(y))))
    if (is.factor(y)) {
      if (nlevels(y) != 2)
        abort("y must have two classes for family = \"binomial\", got ", nlevels(y),
              " levels: ", short_list(levels(y)))
      classes <- levels(y)
      proportion <- as.double(y == classes[2])
    } else if (is.logical(y)) {
      classes <- c("FALSE", "TRUE")
      proportion <- as.double(y)
    } else if (is.numeric(y) && is.null(dim(y))) {
      values <- sort(unique(y))
      if (length(values) > 2 && all(values == round(values)))
        abort("y must have two classes for family = \"binomial\", got ", length(values),
              " values: ", short_list(format(values)))
      if (!all(y %in% c(0, 1)))
        abort(what, "; got the value(s) ", short_list(format(setdiff(values, c(0, 1)))))
      classes <- c("0", "1")
      proportion <- as.double(y)
    } else {
      abort(what, "; got an object of class ", class(y)[1])
    }
  }
  # Each class needs two rows of positive weight.
  w <- if (is.null(weights)) rep(1, n) else weights
  rows <- c(sum(w > 0 & proportion < 1), sum(w > 0 & proportion > 0))
  if (min(rows) < 2)
    abort("y must have at least 2 rows of each class for family = \"binomial\"; class \"",
          classes[which.min(rows)], "\" has ", min(rows))
  list(y = proportion, weights = weights, classes = classes)
}

# The data of a binomial fit: prepare_data() of the proportions (which are
# in [0, 1] and fitted as they are, without the power of two of a
# least-squares y), the class labels kept.
prepare_binomial_data <- function(x, y, weights, penalty.factor, exclude, intercept,
                                  standardize) {
  check_weights(weights, NROW(x))  # (before the response multiplies them)
  response <- binomial_response(y, NROW(x), weights)
  prep <- withCallingHandlers(
    prepare_data(x, response$y, response$weights, penalty.factor, exclude, intercept,
                 standardize),
    quorvex_two_values = function(w) invokeRestart("muffleWarning"))
  prep$y <- response$y
  prep$y_exponent <- 0
  prep$classes <- response$classes
  # The weights as given: a refit from the same y multiplies them by its
  # row totals again.
  prep$given_weights <- list(weights)
  prep
}

# Every fold of every split must keep both classes on its training rows.
check_binomial_folds <- function(y, ids, weights = NULL) {
  w <- if (is.null(weights)) rep(1, length(y)) else weights
  for (r in seq_len(ncol(ids))) for (k in seq_len(max(ids[, r]))) {
    train <- ids[, r] != k & w > 0
    where <- paste0("fold ", k, if (ncol(ids) > 1) paste0(" of split ", r))
    for (class in 1:2) {
      present <- if (class == 1) sum(w[train] * (1 - y[train])) else sum(w[train] * y[train])
      if (!(present > 0))
        abort("y has no rows of class ", class, " on the training rows of ", where,
              "; give foldid so that every fold leaves rows of both classes to train on")
    }
  }
}

# The cross-validation measures of a binomial fit, glmnet's names: the
# deviance (the default, also for "default"), "class" (misclassification),
# "auc", "mse" and "mae". AUC needs 10 rows per fold, else the deviance
# with glmnet's warning.
check_binomial_measure <- function(type.measure, n, num_folds, given = TRUE) {
  if (!given) return("deviance")
  measures <- c("deviance", "class", "auc", "mse", "mae")
  if (!is.character(type.measure) || length(type.measure) != 1 ||
      !type.measure %in% c(measures, "default"))
    abort('type.measure must be "deviance", "class", "auc", "mse" or "mae" for family = ',
          '"binomial", got ', describe(type.measure))
  if (type.measure == "default") return("deviance")
  if (type.measure == "auc" && n / num_folds < 10) {
    warning("Too few (< 10) observations per fold for type.measure='auc'; changed to ",
            "type.measure='deviance'. Alternatively, use smaller value for nfolds",
            call. = FALSE)
    return("deviance")
  }
  type.measure
}

# The native code of a binomial measure.
binomial_measure_code <- function(type.measure) {
  match(type.measure, c("deviance", "class", "auc", "mse", "mae")) - 1
}

# The names of the binomial measures, as cv.glmnet names them.
binomial_measure_titles <- c(deviance = "Binomial Deviance", class = "Misclassification Error",
                             auc = "AUC")

# A "quorvex" fit of the logistic model: the intercepts (G x L, the data's
# scale), the class labels, and the deviance of the models' average
# probability on the fit's data in place of the residual sums of squares.
binomial_fit <- function(fit, prep, intercepts) {
  intercepts <- matrix(intercepts, nrow = fit$num_models)
  dimnames(intercepts) <- list(names(fit$beta), paste0("s", seq_len(ncol(intercepts))))
  fit$family <- "binomial"
  fit$lambda <- fit$lambda_sparsity * glmnet_lambda_scale(fit)
  fit$a0 <- intercepts
  fit$classes <- prep$classes
  fit$y_mean <- 0
  x <- prep$x
  y <- prep$y
  w <- if (is.null(prep$options$weights)) rep(1, length(y)) else prep$options$weights
  probabilities <- stats::plogis(binomial_log_odds(fit, x, seq_along(fit$lambdas),
                                                   scaled = TRUE))
  # The models' average probability, n x L.
  average <- rowSums(aperm(probabilities, c(1, 3, 2)), dims = 2) / dim(probabilities)[2]
  fit$dev <- binomial_deviance(y, w, average)
  centre <- if (isFALSE(prep$options$intercept)) 0.5 else sum(w * y) / sum(w)
  fit$nulldev <- binomial_deviance(y, w, rep(centre, length(y)))
  fit$dev_ratio <- 1 - fit$dev / fit$nulldev
  fit$dev.ratio <- fit$dev_ratio
  fit
}

# 2 sum w (y log(y / p) + (1 - y) log((1 - y) / (1 - p))) of each column of
# p (a vector: one column).
binomial_deviance <- function(y, w, p) {
  p <- as.matrix(p)
  p[] <- pmin(pmax(p, binomial_probability_floor), 1 - binomial_probability_floor)
  term <- function(a, b) {
    out <- a * log(a / b)
    out[a <= 0] <- 0
    out
  }
  # (Never below 0, as it cannot be exactly: a fit at its data's own
  # proportions would otherwise round to about -1e-16.)
  pmax(0, 2 * colSums(w * (term(y, p) + term(1 - y, 1 - p))))
}

# n x G x length(at) log-odds of every model at the grid points `at` (or,
# with `betas` and `intercepts`, at those coefficients) for rows `newx`
# with every column of x (scaled: the fit's prepared columns); stops when
# one is not finite.
binomial_log_odds <- function(object, newx, at = NULL, betas = NULL, intercepts = NULL,
                              scaled = FALSE) {
  keep <- object$keep
  columns <- if (scaled) newx else newx[, keep, drop = FALSE]
  scale <- if (scaled) 2^object$x_exponents else rep(1, sum(keep))
  if (is.null(betas)) {
    # From each model's sparse coefficients: only the columns some grid
    # point uses are multiplied (a wide x has few).
    G <- length(object$beta)
    out <- array(0, c(nrow(newx), G, length(at)))
    for (g in seq_len(G)) {
      b <- object$beta[[g]][keep, at, drop = FALSE]
      used <- which(Matrix::rowSums(b != 0) > 0)
      eta <- matrix(0, nrow(newx), length(at))
      if (length(used) > 0)
        eta <- as.matrix(columns[, used, drop = FALSE] %*%
                           (as.matrix(b[used, , drop = FALSE]) * scale[used]))
      out[, g, ] <- sweep(eta, 2, object$a0[g, at], `+`)
    }
  } else {
    d <- dim(betas)
    out <- array(0, c(nrow(newx), d[2], d[3]))
    for (l in seq_len(d[3])) {
      coefficients <- matrix(betas[keep, , l], sum(keep), d[2]) * scale
      eta <- as.matrix(columns %*% coefficients)
      out[, , l] <- sweep(eta, 2, intercepts[, l], `+`)
    }
  }
  if (!all(is.finite(out)))
    abort("the predictions exceed the double range: newx is too large for the ",
          "coefficients of the fit")
  out
}

# log(p) and log(1 - p) of the average p of the models' probabilities
# (n x G x S log-odds: n x S each), without overflow or cancellation.
average_log_probabilities <- function(log_odds) {
  log_mean_exp <- function(a) {
    top <- apply(a, c(1, 3), max)
    shifted <- sweep(a, c(1, 3), top)
    top + log(apply(exp(shifted), c(1, 3), mean))
  }
  # log p = -log(1 + exp(-eta)), log(1 - p) = -log(1 + exp(eta)).
  softplus <- function(t) pmax(t, 0) + log1p(exp(-abs(t)))
  list(p = log_mean_exp(-softplus(-log_odds)), q = log_mean_exp(-softplus(log_odds)))
}

# The models' intercepts (G x length(s)) at the penalties `s`, interpolated
# as betas_at() interpolates the coefficients.
binomial_intercepts_at <- function(object, s) {
  where <- grid_locations(object, s)
  lower <- object$a0[, where$lower, drop = FALSE]
  upper <- object$a0[, where$upper, drop = FALSE]
  out <- sweep(lower, 2, 1 - where$weight, `*`) + sweep(upper, 2, where$weight, `*`)
  colnames(out) <- where$label
  out
}

# Predictions of a logistic fit: "link" the log-odds of the models' average
# probability, "response" that probability, "class" the label of the class
# it favours (the second above 1/2), "models" every model's probability.
binomial_prediction <- function(object, newx, s, type) {
  betas <- betas_at(object, s)
  intercepts <- binomial_intercepts_at(object, s)
  log_odds <- binomial_log_odds(object, newx, betas = betas, intercepts = intercepts)
  labels <- list(rownames(newx), dimnames(betas)[[2]], dimnames(betas)[[3]])
  single <- dim(betas)[3] == 1
  if (type == "models") {
    probabilities <- array(stats::plogis(log_odds), dim(log_odds), labels)
    return(if (single) first_slice(probabilities) else probabilities)
  }
  logs <- average_log_probabilities(log_odds)
  shape <- function(v) matrix(v, nrow = nrow(newx), ncol = dim(betas)[3],
                              dimnames = labels[c(1, 3)])
  averaged <- shape(exp(logs$p))
  out <- switch(type,
                response = averaged,
                link = shape(logs$p - logs$q),
                class = shape(object$classes[1 + (averaged > 0.5)]))
  if (single) stats::setNames(out[, 1], rownames(newx)) else out
}

# predict() of a logistic fit; the type defaults to "link", as glmnet's.
predict_binomial <- function(object, newx, s, type, exact, x, y) {
  types <- c("link", "response", "class", "models", "coefficients", "nonzero")
  if (identical(type, c("response", "models", "coefficients", "nonzero"))) type <- "link"
  if (!is.character(type) || length(type) != 1 || !type %in% types)
    abort('type must be "link", "response", "class", "models", "coefficients" or "nonzero" ',
          'for family = "binomial", got ', describe(type))
  exact <- check_exact(exact)
  answer <- predict_without_newx_values(object, newx, s, type, exact, x, y)
  if (!is.null(answer)) return(answer)
  newx <- check_newx(newx, object$names, object$named, "response")
  binomial_prediction(object, newx, s, type)
}
