# family = "binomial": glmnet is the oracle for one model without
# diversity (coefficients and cross-validation curves); invariances (swapped
# classes, counts as repeated rows, sparse x) and the predictions for
# several models; the responses users give, and bad ones.

binary_data <- function(n = 100, p = 8, seed = 5) {
  set.seed(seed)
  x <- matrix(rnorm(n * p), n) %*% diag(seq_len(p) / 4) + 0.5
  colnames(x) <- paste0("v", seq_len(p))
  eta <- drop(0.4 + x %*% c(1.5, -1, 0, 0, 0.8, 0, 0, 0.4)[seq_len(p)])
  list(x = x, y = rbinom(n, 1, plogis(eta)), w = sample(0:3, n, TRUE))
}

# Coefficients (p + 1) x L of a one-model path, at glmnet's lambdas
# (descending, as glmnet gives them), where the path reached.
path_coefficients <- function(fit, lambdas) {
  at <- lambdas[lambdas >= min(fit$lambdas) * (1 - 1e-12)]
  matrix(coef_array(fit, s = at), ncol = length(at))
}

test_that("one model without diversity gives glmnet's coefficients with every option", {
  skip_if_not_installed("glmnet")
  d <- binary_data()
  pf <- c(0, 1, 2, 1, 0.5, 1, 1, 1)
  sparse_x <- d$x * (abs(d$x) > 0.8)
  cases <- list(
    plain = list(),
    weights = list(weights = d$w),
    penalty_factors = list(penalty.factor = pf),
    exclusions = list(exclude = c(2, 6)),
    sparse_x = list(x = Matrix::Matrix(sparse_x, sparse = TRUE)),
    no_intercept = list(intercept = FALSE),
    no_standardisation = list(standardize = FALSE),
    elastic_net = list(alpha = 0.5),
    all_together = list(weights = d$w, penalty.factor = pf, alpha = 0.7, standardize = FALSE))
  for (name in names(cases)) {
    case <- cases[[name]]
    x <- if (is.null(case$x)) d$x else case$x
    options <- case[setdiff(names(case), "x")]
    reference <- do.call(glmnet::glmnet, c(list(x = x, y = d$y, family = "binomial",
                                               thresh = 1e-14), options))
    fit <- do.call(quorvex, c(list(x = x, y = d$y, family = "binomial", num_models = 1,
                                   lambda_sparsity = reference$lambda, tolerance = 1e-14),
                              options))
    ours <- path_coefficients(fit, reference$lambda)
    theirs <- as.matrix(coef(reference))[, seq_len(ncol(ours))]
    expect_gt(ncol(ours), 10)
    expect_lt(max(abs(ours - theirs)), 1e-5, label = name)
  }
})

test_that("the default grid is glmnet's, ended where glmnet's path ends", {
  skip_if_not_installed("glmnet")
  d <- binary_data()
  reference <- glmnet::glmnet(d$x, d$y, family = "binomial")
  fit <- quorvex(d$x, d$y, family = "binomial", num_models = 2)
  expect_equal(rev(fit$lambdas), reference$lambda, tolerance = 1e-10)
  expect_equal(unname(fit$dev_ratio), rev(reference$dev.ratio), tolerance = 1e-4)
  # (glmnet's own field name holds the same binomial fraction.)
  expect_equal(unname(fit$dev.ratio), rev(reference$dev.ratio), tolerance = 1e-4)
  expect_equal(fit$nulldev, reference$nulldev, tolerance = 1e-12)
  # glmnet's lambda field holds its own penalties, with no scale of y.
  expect_equal(rev(fit$lambda), reference$lambda, tolerance = 1e-10)
  expect_match(paste(capture.output(print(fit)), collapse = "\n"), "as it stands")
  set.seed(1)
  cv <- cv.quorvex(d$x, d$y, family = "binomial", num_models = 2, num_folds = 4)
  expect_equal(cv$lambda, cv$fit$lambda_sparsity, tolerance = 1e-15)
})

# cv.glmnet's curve (its measures, fold means weighted by fold sizes and
# their standard error) from glmnet's fits of every fold at `lambdas`.
# (cv.glmnet itself fits each fold along the fold's own grid and
# interpolates its predictions at the whole data's lambdas, which moves its
# curves by up to a few 1e-4 from those of fits at the lambdas themselves.)
glmnet_cv_curve <- function(x, y, foldid, lambdas, measure) {
  K <- max(foldid)
  sizes <- tabulate(foldid)
  fold_values <- matrix(0, K, length(lambdas))
  for (k in seq_len(K)) {
    train <- foldid != k
    fit <- glmnet::glmnet(x[train, ], y[train], family = "binomial", lambda = lambdas,
                          thresh = 1e-14)
    p <- predict(fit, x[!train, , drop = FALSE], type = "response")
    yk <- y[!train]
    clamped <- pmin(pmax(p, 1e-5), 1 - 1e-5)
    fold_values[k, ] <- switch(measure,
      deviance = colMeans(-2 * (yk * log(clamped) + (1 - yk) * log(1 - clamped))),
      class = colMeans(yk * (p <= 0.5) + (1 - yk) * (p > 0.5)),
      mse = colMeans(2 * (yk - p)^2),
      mae = colMeans(2 * abs(yk - p)),
      auc = apply(p, 2, function(pk) glmnet:::auc.mat(cbind(1 - yk, yk), pk)))
  }
  cvm <- colSums(fold_values * sizes) / sum(sizes)
  spread <- colSums(sizes * sweep(fold_values, 2, cvm)^2) / sum(sizes)
  list(cvm = cvm, cvsd = sqrt(spread / (K - 1)))
}

test_that("cv.quorvex on glmnet's folds gives glmnet's curves and cv.glmnet's lambda.min", {
  skip_if_not_installed("glmnet")
  d <- binary_data()
  foldid <- rep_len(1:5, nrow(d$x))
  for (measure in c("deviance", "class", "auc", "mse", "mae")) {
    fit <- suppressWarnings(cv.quorvex(d$x, d$y, family = "binomial", num_models = 1,
                                       foldid = foldid, type.measure = measure,
                                       tolerance = 1e-14),
                            classes = "quorvex_edge_of_grid")
    lambdas <- rev(fit$lambdas_sparsity)
    oracle <- glmnet_cv_curve(d$x, d$y, foldid, lambdas, measure)
    expect_lt(max(abs(rev(fit$cvm) - oracle$cvm)), 1e-6, label = measure)
    expect_lt(max(abs(rev(fit$cvsd) - oracle$cvsd)), 1e-6, label = measure)
    reference <- glmnet::cv.glmnet(d$x, d$y, family = "binomial", foldid = foldid,
                                   type.measure = measure, thresh = 1e-14)
    expect_equal(lambdas, reference$lambda, tolerance = 1e-10, label = measure)
    # (Within a row of the misclassification rate, a probability near 1/2;
    # the ranks of the AUC move most with the interpolation.)
    bound <- switch(measure, class = 1 / nrow(d$x) + 1e-12, auc = 5e-3, 1e-3)
    expect_lte(max(abs(rev(fit$cvm) - reference$cvm)), bound, label = measure)
    if (measure != "class")  # (a step curve: its ties may pick either end)
      expect_equal(fit$lambda.min, reference$lambda.min, tolerance = 1e-10, label = measure)
    expect_identical(fit$name, reference$name[[1]], label = measure)
  }
})

test_that("the responses users give are one fit, with their class labels", {
  d <- binary_data()
  labels <- factor(ifelse(d$y == 1, "case", "control"), levels = c("control", "case"))
  fits <- list(
    numeric = quorvex(d$x, d$y, family = "binomial", num_models = 3, lambda_diversity = 0.05),
    logical = quorvex(d$x, d$y == 1, family = "binomial", num_models = 3, lambda_diversity = 0.05),
    factor = quorvex(d$x, labels, family = "binomial", num_models = 3, lambda_diversity = 0.05))
  for (name in names(fits)[-1])
    expect_equal(coef(fits[[name]]), coef(fits$numeric), tolerance = 1e-12, label = name)
  s <- fits$factor$lambdas[5]
  expect_identical(unname(predict(fits$factor, d$x[1:6, ], s = s, type = "class")),
                   ifelse(predict(fits$factor, d$x[1:6, ], s = s, type = "response") > 0.5,
                          "case", "control"))
  expect_identical(fits$logical$classes, c("FALSE", "TRUE"))

  # Swapping the levels models the other class: every coefficient negated.
  swapped <- quorvex(d$x, factor(labels, levels = c("case", "control")), family = "binomial",
                     num_models = 3, lambda_diversity = 0.05,
                     lambda_sparsity = fits$factor$lambdas)
  expect_equal(coef_array(swapped), -coef_array(fits$factor), tolerance = 1e-8)

  # Counts (failures, successes) act as repeated rows.
  counts <- cbind(failures = c(2, 0, 1, rep(1 - d$y[-(1:3)])), successes = c(1, 3, 0, d$y[-(1:3)]))
  repeated <- c(1, 1, 1, 2, 2, 2, 3, seq_len(nrow(d$x))[-(1:3)])
  y_repeated <- c(0, 0, 1, 1, 1, 1, 0, d$y[-(1:3)])
  grid <- fits$numeric$lambdas[10:30]
  by_counts <- quorvex(d$x, counts, family = "binomial", num_models = 3,
                       lambda_diversity = 0.05, lambda_sparsity = grid)
  by_rows <- quorvex(d$x[repeated, ], y_repeated, family = "binomial", num_models = 3,
                     lambda_diversity = 0.05, lambda_sparsity = grid)
  expect_equal(coef_array(by_counts), coef_array(by_rows), tolerance = 1e-8)
  # A refit from the same counts weighs the rows as the fit did.
  at <- grid[c(3, 8)]
  expect_equal(coef_array(by_counts, s = at, exact = TRUE, x = d$x, y = counts),
               coef_array(by_counts, s = at), tolerance = 1e-10)
  expect_identical(by_counts$classes, c("failures", "successes"))
})

test_that("predictions average the models' probabilities", {
  d <- binary_data()
  fit <- quorvex(d$x, d$y, family = "binomial", num_models = 3, lambda_diversity = 0.1)
  s <- fit$lambdas[c(4, 12)]
  beta <- coef_array(fit, s = s)
  newx <- d$x[1:5, ]
  by_hand <- array(0, c(5, 3, 2))
  for (k in 1:2) by_hand[, , k] <- plogis(cbind(1, newx) %*% beta[, , k])
  models <- predict(fit, newx, s = s, type = "models")
  expect_equal(unname(models), by_hand, tolerance = 1e-12)
  response <- predict(fit, newx, s = s, type = "response")
  expect_equal(unname(response), apply(by_hand, c(1, 3), mean), tolerance = 1e-12)
  expect_equal(predict(fit, newx, s = s, type = "link"), qlogis(response), tolerance = 1e-12)
  expect_identical(predict(fit, newx, s = s), predict(fit, newx, s = s, type = "link"))
  # The deviance of the average probability on the fit's data.
  all_rows <- predict(fit, d$x, type = "response")
  deviance_by_hand <- apply(all_rows, 2, function(p) -2 * sum(dbinom(d$y, 1, p, log = TRUE)))
  expect_equal(unname(deviance(fit)), unname(deviance_by_hand), tolerance = 1e-8)
  expect_equal(fit$nulldev, -2 * sum(dbinom(d$y, 1, mean(d$y), log = TRUE)), tolerance = 1e-12)
  # No rows: an empty matrix per value; rows far out: log-odds that are
  # large but finite, probabilities of exactly 0 or 1.
  expect_identical(dim(predict(fit, newx[0, ], s = s)), c(0L, 2L))
  far <- predict(fit, newx[1:2, ] * 1e200, s = s[1], type = "link")
  expect_true(all(is.finite(far)) && all(abs(far) > 1e150))
  # A sparse newx predicts as the dense one.
  expect_equal(predict(fit, Matrix::Matrix(newx, sparse = TRUE), s = s, type = "response"),
               response, tolerance = 1e-12)
})

test_that("every option works with several models and diversity", {
  d <- binary_data(n = 80)
  set.seed(2)
  foldid <- sample(rep_len(1:4, 80))
  base <- list(x = d$x, y = d$y, family = "binomial", num_models = 3, num_lambdas_sparsity = 20,
               num_lambdas_diversity = 6, foldid = foldid)
  cases <- list(
    weights = list(weights = d$w),
    penalty_factors = list(penalty.factor = c(0, 1, 2, 1, 0.5, 1, 1, 1)),
    exclusions = list(exclude = c(1, 3)),
    no_intercept = list(intercept = FALSE),
    no_standardisation = list(standardize = FALSE),
    elastic_net = list(alpha = 0.5),
    repeats = list(foldid = NULL, num_folds = 4, num_repeats = 2),
    class = list(type.measure = "class"),
    auc = list(type.measure = "auc"))
  for (name in names(cases)) {
    arguments <- utils::modifyList(base, cases[[name]])
    if (name == "repeats") arguments$foldid <- NULL
    set.seed(3)
    fit <- suppressWarnings(do.call(cv.quorvex, arguments))
    expect_true(all(is.finite(fit$cvm)), label = name)
    expect_true(all(is.finite(coef(fit))), label = name)
    expect_true(all(predict(fit, d$x, type = "response") > 0), label = name)
    if (name == "exclusions") expect_true(all(coef(fit)[c("v1", "v3"), ] == 0))
    if (name == "auc") expect_true(all(fit$cvm > 0.5 & fit$cvm <= 1))
    if (name == "no_intercept") expect_true(all(coef(fit)[1, ] == 0))
  }
  # A sparse x gives the dense fit.
  dense <- do.call(cv.quorvex, base)
  sparse <- do.call(cv.quorvex, utils::modifyList(base, list(x = Matrix::Matrix(d$x, sparse = TRUE))))
  expect_equal(sparse$cvm, dense$cvm, tolerance = 1e-6)
  expect_equal(coef(sparse), coef(dense), tolerance = 1e-6)
})

test_that("compare_quorvex picks the setting of the best binomial measure", {
  d <- binary_data(n = 80)
  for (measure in c("deviance", "auc")) {
    set.seed(4)
    compared <- compare_quorvex(d$x, d$y, family = "binomial", num_models = c(1, 3),
                                alpha = c(1, 0.3), repeats = 1, num_folds = 4,
                                num_lambdas_sparsity = 15, num_lambdas_diversity = 4,
                                type.measure = measure)
    # The columns are named after the measure.
    column <- paste0("cv_", measure)
    expect_null(compared$settings$cv_mse)
    errors <- compared$settings[[column]]
    expect_identical(compared$best$type.measure, measure)
    expect_identical(compared$runs[[column]][1], compared$fits[[1]]$cv_mse_opt)
    expect_equal(compared$best_setting[[column]],
                 if (measure == "auc") max(errors) else min(errors), label = measure)
  }
})

test_that("bad binomial responses are refused naming y, before any fit", {
  d <- binary_data(n = 40)
  cases <- list(
    list(y = rep(1:3, length.out = 40), "^y must have two classes for family = \"binomial\", got 3 values"),
    list(y = factor(rep(c("a", "b", "c"), length.out = 40)), "^y must have two classes .* got 3 levels: a, b, c"),
    list(y = replace(d$y, 3, 0.5), "^for family = \"binomial\" y must be 0/1 values, .*got the value\\(s\\) 0.5"),
    list(y = replace(d$y, 4, NA), "^y must not contain NA; found at position\\(s\\) 4"),
    list(y = c(1, rep(0, 39)), "^y must have at least 2 rows of each class .* class \"1\" has 1"),
    list(y = cbind(rep(1, 40), c(-1, rep(1, 39))), "^y must not hold negative counts; found in row\\(s\\) 1"),
    list(y = cbind(1, 1, 1)[rep(1, 40), ], "^for family = \"binomial\" y must be .*got a 3 column matrix"))
  for (case in cases)
    expect_error(cv.quorvex(d$x, case$y, family = "binomial", num_models = 2), case[[2]],
                 info = case[[2]])
  # A fold whose training rows hold one class only: named, with a remedy.
  y <- c(1, 1, rep(0, 38))
  expect_error(cv.quorvex(d$x, y, family = "binomial", num_models = 2,
                          foldid = c(1, 1, rep(2:4, length.out = 38))),
               "^y has no rows of class 2 on the training rows of fold 1; give foldid")
  # A fit at the data's own proportions has a deviance of 0, not below.
  # (The fuzzer's case: it rounded to -7.5e-17 before.)
  exact <- suppressMessages(quorvex(cbind(c(-2.2e119, -1.7e119), 0, 0, c(0, -3.6e19)),
                                    cbind(c(2, 4), c(3, 3)), family = "binomial",
                                    num_models = 2, lambda_sparsity = c(0.01, 0.1, 1),
                                    lambda_diversity = 0, tolerance = 1e-6, max_iter = 5,
                                    weights = c(0.042, 0.251), standardize = FALSE))
  expect_true(all(deviance(exact) >= 0))
  # Weights of the wrong length are named before the response uses them.
  expect_error(quorvex(d$x, cbind(1, d$y), family = "binomial", weights = rep(1, 41)),
               "^weights must be a numeric vector with one value per row of x \\(40\\)")
  expect_error(cv.quorvex(d$x, d$y, family = "binomial", type.measure = "r2"),
               '^type.measure must be "deviance", "class", "auc", "mse" or "mae"')
  expect_warning(cv.quorvex(d$x, d$y, family = "binomial", num_models = 1, type.measure = "auc",
                            num_folds = 5),
                 "Too few \\(< 10\\) observations per fold for type.measure='auc'")
})

test_that("B against T cells of ALL: separated classes end glmnet's path, at glmnet's fit", {
  skip_if_not_installed("ALL")
  skip_if_not_installed("glmnet")
  env <- new.env()
  utils::data("ALL", package = "ALL", envir = env)
  expression <- Biobase::exprs(env$ALL)
  # The 150 most variable probe sets; T cells are the modelled class.
  x <- t(expression[order(-apply(expression, 1, stats::var))[1:150], ])
  y <- factor(substr(as.character(env$ALL$BT), 1, 1), levels = c("B", "T"))
  reference <- glmnet::glmnet(x, y, family = "binomial", lambda.min.ratio = 1e-4,
                              thresh = 1e-14)
  fit <- suppressWarnings(cv.quorvex(x, y, family = "binomial", num_models = 1, num_folds = 4,
                                     lambda_min_ratio = 1e-4, tolerance = 1e-14),
                          classes = "quorvex_edge_of_grid")
  # The default grid ends where the deviance explained reaches 0.999.
  expect_equal(rev(fit$lambdas_sparsity), reference$lambda, tolerance = 1e-10)
  expect_lt(length(fit$lambdas_sparsity), 100)
  expect_gt(max(fit$fit$dev_ratio), 0.999)
  # Near separation the objective is flat along a direction the two fits
  # stop at different points of: compare the penalised objective, which
  # they reach alike (to 1e-7).
  theirs <- as.matrix(coef(reference))
  ours <- path_coefficients(fit$fit, reference$lambda)
  t_cells <- as.numeric(y == "T")
  scales <- apply(x, 2, function(v) sqrt(mean((v - mean(v))^2)))
  objective <- function(b, lambda) {
    eta <- b[1] + drop(x %*% b[-1])
    mean(log1p(exp(eta)) - t_cells * eta) + lambda * sum(abs(b[-1] * scales))
  }
  for (k in seq_along(reference$lambda))
    expect_equal(objective(ours[, k], reference$lambda[k]),
                 objective(theirs[, k], reference$lambda[k]), tolerance = 1e-7, label = k)
  # Several models with diversity: finite, and they classify every sample.
  diverse <- quorvex(x, y, family = "binomial", num_models = 4, lambda_diversity = 0.05,
                     lambda_sparsity = fit$lambdas_sparsity)
  expect_true(all(is.finite(coef_array(diverse))))
  expect_identical(unname(predict(diverse, x, s = min(diverse$lambdas), type = "class")),
                   as.character(y))
})

test_that("Sonar's correlated bands: glmnet's objective for one model, the subgradient conditions for several", {
  skip_if_not_installed("mlbench")
  skip_if_not_installed("glmnet")
  env <- new.env()
  utils::data("Sonar", package = "mlbench", envir = env)
  # Every other row: neighbouring frequency bands correlate up to about 0.9.
  rows <- seq(1, nrow(env$Sonar), by = 2)
  x <- as.matrix(env$Sonar[rows, 1:60])
  y <- env$Sonar$Class[rows]
  reference <- glmnet::glmnet(x, y, family = "binomial", thresh = 1e-14)
  fit <- quorvex(x, y, family = "binomial", num_models = 1, lambda_sparsity = reference$lambda,
                 tolerance = 1e-14)
  ours <- path_coefficients(fit, reference$lambda)
  theirs <- as.matrix(coef(reference))[, seq_len(ncol(ours))]
  # Along the bands the objective is nearly flat, and the coefficients of
  # the two fits part near the path's end: their penalised objectives (the
  # penalty on the standardised scale) agree.
  t01 <- as.numeric(y == levels(y)[2])
  sds <- apply(x, 2, stats::sd) * sqrt((nrow(x) - 1) / nrow(x))
  objective <- function(b, lambda) {
    eta <- b[1] + drop(x %*% b[-1])
    mean(log1p(exp(eta)) - t01 * eta) + lambda * sum(abs(b[-1]) * sds)
  }
  gaps <- vapply(seq_len(ncol(ours)), function(k) {
    objective(ours[, k], reference$lambda[k]) - objective(theirs[, k], reference$lambda[k])
  }, numeric(1))
  expect_gt(ncol(ours), 50)
  expect_lt(max(abs(gaps)), 1e-6)
  expect_lt(max(abs(ours[, 1:10] - theirs[, 1:10])), 1e-5)
  # Several models with diversity on columns of mean 0 and variance 1 (n
  # divisor), unstandardised: at the converged fit, model g's gradient of
  # the mean loss in a used variable j is -sign(b_jg) (lambda + diversity
  # times sum_h!=g |b_jh|), and within that level for an unused one.
  z <- scale(x) * sqrt(nrow(x) / (nrow(x) - 1))
  lambda <- 0.02
  diversity <- 0.5
  fit <- quorvex(z, y, family = "binomial", num_models = 3, lambda_sparsity = lambda,
                 lambda_diversity = diversity, standardize = FALSE, tolerance = 1e-14)
  b <- matrix(unlist(lapply(fit$beta, function(m) as.vector(m[, 1]))), ncol = 3)
  expect_true(sum(b != 0) > 0 && any(rowSums(b != 0) == 1))
  for (g in 1:3) {
    p <- stats::plogis(fit$a0[g, 1] + drop(z %*% b[, g]))
    gradient <- -drop(crossprod(z, t01 - p)) / nrow(z)
    level <- lambda + diversity * (rowSums(abs(b)) - abs(b[, g]))
    used <- b[, g] != 0
    expect_lt(max(abs(gradient[used] + sign(b[used, g]) * level[used])), 1e-6)
    expect_true(all(abs(gradient[!used]) <= level[!used] + 1e-6))
  }
})
