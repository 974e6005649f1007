# The user functions: coefficients with intercepts, predictions, folds and
# their bookkeeping, against the raw routines and independent oracles.

fit_fixture <- function(n = 40, p = 5, seed = 21) {
  set.seed(seed)
  x <- matrix(rnorm(n * p), n, p, dimnames = list(NULL, paste0("v", seq_len(p))))
  x[, 2] <- x[, 1] + 0.3 * x[, 2]              # two correlated variables
  y <- drop(x %*% c(2, 1, 0, -1.5, 0)) + 5 + rnorm(n)
  list(x = x, y = y)
}

small_cv <- function(x, y, ...) {
  # (A choice at the floor of this short grid is reported; not the point here.)
  withCallingHandlers(
    cv.quorvex(x, y, num_models = 3, num_lambdas_sparsity = 8, num_lambdas_diversity = 5,
               num_folds = 4, ...),
    quorvex_edge_of_grid = function(w) invokeRestart("muffleWarning"))
}

test_that("predictions are the intercept row plus newx times the coefficients, averaged for the ensemble", {
  d <- fit_fixture()
  path <- quorvex(d$x, d$y, lambda_sparsity = 0.05, lambda_diversity = c(0, 0.05, 0.5, 5),
                  num_models = 3)
  newx <- fit_fixture(n = 7, seed = 2)$x
  coefs <- coef_array(path)
  expect_identical(dim(coefs), c(6L, 3L, 4L))
  expect_identical(dimnames(coefs)[[1]], c("(Intercept)", colnames(d$x)))
  models <- predict(path, newx, type = "models")
  response <- predict(path, newx)
  ensemble <- coef_array(path, ensemble = TRUE)
  for (l in 1:4) {
    expect_equal(models[, , l], cbind(1, newx) %*% coefs[, , l], tolerance = 1e-12,
                 ignore_attr = TRUE)
    expect_equal(response[, l], rowMeans(models[, , l]), tolerance = 1e-12)
    expect_equal(ensemble[, l], rowMeans(coefs[, , l]), tolerance = 1e-12)
    expect_equal(response[, l], drop(cbind(1, newx) %*% ensemble[, l]), tolerance = 1e-12,
                 ignore_attr = TRUE)
  }
  # One grid value drops the grid dimension; the models stay columns.
  one <- path$lambdas[3]
  expect_identical(dim(coef_array(path, s = one)), c(6L, 3L))
  expect_equal(coef_array(path, s = one), coefs[, , 3])
  expect_equal(predict(path, newx, s = one), response[, 3])
  expect_identical(dim(predict(path, newx[1, , drop = FALSE], s = one, type = "models")), c(1L, 3L))
  # A single observation as a vector, and columns matched by name.
  expect_equal(unname(predict(path, newx[2, ], s = one)), unname(response[2, 3]))
  expect_equal(predict(path, as.data.frame(newx[, 5:1]), s = one), response[, 3],
               ignore_attr = TRUE)
})

test_that("with both penalties zero every model is the least-squares fit, intercept included", {
  d <- fit_fixture()
  path <- quorvex(d$x, d$y, lambda_sparsity = 0, lambda_diversity = 0, num_models = 2,
                  tolerance = 1e-16, max_iter = 1e6)
  ls_fit <- coef(lm(d$y ~ d$x))
  coefs <- coef_array(path)
  expect_equal(unname(coefs[, 1]), unname(ls_fit), tolerance = 1e-7)
  expect_equal(unname(coefs[, 2]), unname(ls_fit), tolerance = 1e-7)
})

test_that("one model without diversity matches glmnet on the standardised response", {
  skip_if_not_installed("glmnet")
  d <- fit_fixture()
  n <- length(d$y)
  sd_y <- sqrt(mean((d$y - mean(d$y))^2))
  y_std <- (d$y - mean(d$y)) / sd_y
  lambdas <- c(0.01, 0.05, 0.2)
  for (alpha in c(1, 0.5)) {
    path <- quorvex(d$x, d$y, lambda_sparsity = lambdas, num_models = 1, alpha = alpha,
                    tolerance = 1e-16, max_iter = 1e6)
    oracle <- glmnet::glmnet(d$x, y_std, alpha = alpha, lambda = rev(lambdas),
                             thresh = 1e-16, maxit = 1e7)
    oracle_coefs <- as.matrix(coef(oracle))[, 3:1]
    ours <- coef_array(path)[, 1, ]
    # On the standardised response: slopes / sd(y), intercept (b0 - mean(y)) / sd(y).
    ours[1, ] <- ours[1, ] - mean(d$y)
    expect_equal(unname(ours / sd_y), unname(oracle_coefs), tolerance = 1e-6,
                 info = paste("alpha", alpha))
  }
})

test_that("the default sparsity grid starts where every coefficient is zero", {
  d <- fit_fixture()
  path <- quorvex(d$x, d$y, num_models = 2, num_lambdas_sparsity = 5)
  expect_length(path$lambdas, 5)
  expect_equal(path$lambdas[1] / path$lambdas[5], 1e-4)
  expect_lt(max(abs(as.array(path)[, , 5])), 1e-12)
  expect_true(any(as.array(path)[, , 4] != 0))
  # The grid the complete fit builds, down to where its lasso path stops.
  fit <- small_cv(d$x, d$y, permute = FALSE)
  L <- length(fit$lambdas_sparsity)
  expect_gte(L, 5)
  expect_equal(tail(quorvex(d$x, d$y, num_models = 2, num_lambdas_sparsity = 8)$lambdas, L),
               fit$lambdas_sparsity, tolerance = 1e-12)
})

test_that("permute = FALSE gives the raw routines' folds, and a given permutation the fit of the permuted rows", {
  d <- fit_fixture()
  # The registered routines: the cross-validation of contiguous folds and
  # the grid fit.
  raw_cv <- function(x, y, grid, diversity)
    drop(.Call("_Quorvex_CV_Quorvex", x, y, 1, grid, diversity, 1, 3, 4, 1e-8, 1e5, 0))
  raw_grid <- function(x, y, grid, diversity)
    .Call("_Quorvex_Quorvex_Grid", x, y, 1L, grid, diversity, 1, 3, 1e-8, 1e5)
  raw_main <- .Call("_Quorvex_Main_Quorvex", d$x, d$y, 8, 5, 1, 3, 1e-8, 1e5, 4, 0)
  fit <- small_cv(d$x, d$y, permute = FALSE)
  expect_identical(fit$permutation, seq_len(40))
  expect_identical(fit$lambdas_sparsity,
                   tail(drop(raw_main$lambdas_sparsity), length(fit$lambdas_sparsity)))
  # The lasso curve first; the choice's curve at the chosen diversity; the
  # model refitted along the same grid. The package's fits cycle over the
  # coefficients in use between full cycles, the routines over every one, so
  # they agree within the convergence tolerance (about 1e-5 here) rather than
  # bit for bit; other folds move these errors by percents.
  chosen <- fit$search[[which(vapply(fit$search, attr, TRUE, "chosen"))]]
  expect_equal(fit$search[[1]]$cvm, raw_cv(d$x, d$y, fit$lambdas_sparsity, 0),
               tolerance = 1e-4)
  expect_equal(chosen$cvm, raw_cv(d$x, d$y, fit$lambdas_sparsity, fit$lambda_diversity_opt),
               tolerance = 1e-4)
  # (With diversity the coefficients move more: 4e-4 of 2 here.)
  expect_equal(unname(as.array(fit$fit)),
               raw_grid(d$x, d$y, fit$lambdas_sparsity, fit$lambda_diversity_opt),
               tolerance = 1e-3)

  # A given permutation: fold k holds the rows that position k of contiguous
  # folds of the permuted rows holds, i.e. the fold ids it implies.
  order <- c(seq(2, 40, 2), seq(1, 39, 2))
  permuted <- small_cv(d$x, d$y, permute = order)
  expect_identical(permuted$permutation, as.integer(order))
  ids <- integer(40)
  ids[order] <- rep(1:4, each = 10)
  expect_identical(permuted$foldid[, 1], ids)
  by_ids <- small_cv(d$x, d$y, foldid = ids)
  expect_identical(as.array(by_ids$fit), as.array(permuted$fit))
  expect_identical(by_ids$search, permuted$search)
  # The same folds as the raw routine on the permuted rows, up to the order
  # of the training rows within a fold (and the schedule, as above).
  expect_equal(permuted$cvm,
               raw_cv(d$x[order, ], d$y[order], permuted$lambdas_sparsity,
                      permuted$lambda_diversity_opt) , tolerance = 1e-4)
})

test_that("set.seed reproduces a cross-validated fit; another seed permutes differently", {
  d <- fit_fixture()
  set.seed(7); first <- small_cv(d$x, d$y)
  set.seed(7); again <- small_cv(d$x, d$y)
  set.seed(8); other <- small_cv(d$x, d$y)
  expect_identical(again, first)
  expect_false(identical(other$permutation, first$permutation))
  expect_identical(sort(first$permutation), seq_len(40))
})

test_that("the intercepts of a cross-validated fit come from the means of the full data", {
  d <- fit_fixture()
  set.seed(3)
  fit <- small_cv(d$x, d$y)
  coefs <- coef_array(fit)
  expect_identical(dim(coefs), c(6L, 3L))
  expect_identical(rownames(coefs), c("(Intercept)", colnames(d$x)))
  expect_equal(coefs[1, ], drop(mean(d$y) - colMeans(d$x) %*% coefs[-1, ]), tolerance = 1e-12)
  expect_equal(coefs[-1, ], as.array(fit$fit)[, , fit$index_opt], tolerance = 0)
  expect_equal(coef_array(fit, ensemble = TRUE)[, 1], rowMeans(coefs))
  # The chosen penalty and a value named on its grid are the same thing.
  expect_identical(coef_array(fit, s = fit$lambda_sparsity_opt), coefs)
  expect_equal(predict(fit, d$x), drop(cbind(1, d$x) %*% rowMeans(coefs)),
               tolerance = 1e-12, ignore_attr = TRUE)
  expect_identical(dim(predict(fit, d$x, type = "models")), c(40L, 3L))
})

test_that("print and plot describe a fit", {
  d <- fit_fixture()
  set.seed(3)
  fit <- small_cv(d$x, d$y)
  out <- capture.output(print(fit))
  expect_match(out[1], "ensemble of 3 models, penalties chosen by 4-fold cross-validation")
  expect_match(out[2], "40 observations, 5 variables")
  used <- colSums(coef_array(fit)[-1, ] != 0)
  expect_true(any(grepl(paste("variables per model:", paste(used, collapse = " ")), out,
                        fixed = TRUE)))
  path <- quorvex(d$x, d$y, lambda_sparsity = 0.05, lambda_diversity = c(0, 1), num_models = 3)
  expect_length(capture.output(print(path)), 5 + 1 + 2)
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_identical(plot(fit), fit)
  expect_identical(plot(path, s = 1, which = "usage"), path)
  expect_identical(plot(path, which = "paths"), path)
})

test_that("the paths are stored sparsely, one matrix per model, with a dense view on request", {
  set.seed(5)
  d <- list(x = matrix(rnorm(30 * 2000), 30, 2000, dimnames = list(NULL, paste0("v", 1:2000))))
  d$y <- drop(d$x[, 1:4] %*% c(2, -1, 1, 1)) + rnorm(30)
  fit <- suppressWarnings(cv.quorvex(d$x, d$y, num_models = 3, num_lambdas_sparsity = 20,
                                     num_lambdas_diversity = 5, num_folds = 3))
  path <- fit$fit
  L <- length(fit$lambdas_sparsity)  # (the grid ends where the lasso path stops)
  expect_length(path$beta, 3)
  for (b in path$beta) {
    expect_s4_class(b, "dgCMatrix")
    expect_identical(dim(b), c(2000L, L))
  }
  dense <- as.array(path)
  expect_identical(dim(dense), c(2000L, 3L, L))
  expect_identical(dimnames(dense), list(colnames(d$x), paste0("model_", 1:3), paste0("s", 1:L)))
  for (g in 1:3) {
    expect_identical(unname(as.matrix(path$beta[[g]])), unname(dense[, g, ]))
    expect_identical(Matrix::nnzero(path$beta[[g]]), sum(dense[, g, ] != 0))
  }
  expect_identical(coef_array(fit, s = "lambda.min")[-1, ], dense[, , fit$index_opt])
  # What is stored grows with the coefficients in use, not with p x G x L.
  # (The variables' names, the paths' row names, are held once.)
  skip_if_not_installed("lobstr")
  expect_lt(as.numeric(lobstr::obj_size(path$beta) - lobstr::obj_size(path$names)),
            0.1 * length(dense) * 8)
})

test_that("models with identical paths hold one matrix, models that differ their own", {
  skip_if_not_installed("lobstr")
  d <- fit_fixture(n = 60)
  alike <- quorvex(d$x, d$y, num_models = 6, lambda_diversity = 0, num_lambdas_sparsity = 20)
  expect_identical(as.array(alike)[, 1, ], as.array(alike)[, 6, ])
  # obj_size counts memory that several objects share once.
  values <- unname(lapply(alike$beta, function(b) b@x))
  expect_lt(as.numeric(lobstr::obj_size(values)), 1.5 * as.numeric(lobstr::obj_size(values[[1]])))
  diverse <- quorvex(d$x, d$y, num_models = 3, lambda_diversity = 1, num_lambdas_sparsity = 20)
  expect_false(identical(diverse$beta[[1]], diverse$beta[[2]]))
})

test_that("a fit allocates one matrix of the size of x: its scaled copy", {
  skip_if_not(capabilities("profmem"))
  set.seed(2)
  # More columns than grid values, so that no n x L matrix of the fit is as
  # large as x.
  x <- matrix(rnorm(400 * 150), 400)
  y <- drop(x[, 1:3] %*% c(1, -1, 0.5)) + rnorm(400)
  sparse <- Matrix::rsparsematrix(400, 150, 0.5)
  # The size of what x holds: its values, or its non-zero values.
  cases <- list(
    "a matrix without names" = list(x = x),
    "a matrix with names" = list(x = matrix(x, 400, dimnames = list(NULL, paste0("v", 1:150)))),
    "excluded columns by made-up name" = list(x = x, exclude = c("V2", "V9")),
    "a sparse matrix" = list(x = sparse))
  for (label in names(cases)) {
    args <- c(cases[[label]], list(y = y, num_models = 2, num_lambdas_sparsity = 20))
    values <- if (methods::is(args$x, "sparseMatrix")) args$x@x else args$x
    log <- tempfile()
    Rprofmem(log, threshold = 8 * length(values) - 1000)
    fit <- do.call(quorvex, args)
    Rprofmem(NULL)
    # (R's compiler may allocate as much the first time it compiles a function.)
    large <- grep("cmpfun", grep("^[0-9]+ ?:", readLines(log), value = TRUE), value = TRUE,
                  fixed = TRUE, invert = TRUE)
    unlink(log)
    expect_length(large, 1)
    expect_identical(fit$beta[[1]]@Dim, c(150L, 20L))
  }
  # The names a fit made up are those of the columns.
  fit <- quorvex(x, y, num_models = 2, exclude = "V2", num_lambdas_sparsity = 20)
  expect_identical(rownames(coef_array(fit))[2:4], c("V1", "V2", "V3"))
  expect_true(all(coef_array(fit)["V2", , ] == 0))
})
