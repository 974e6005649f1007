# What a glmnet user reaches for: glmnet's argument names taken as ours,
# glmnet's fields of a fit, sparse named coefficients, and print saying
# where the package differs from glmnet.

fields_fixture <- function(n = 50, p = 8, seed = 5) {
  set.seed(seed)
  x <- matrix(rnorm(n * p), n, p, dimnames = list(NULL, paste0("v", seq_len(p))))
  list(x = x, y = drop(x[, 1:4] %*% c(3, -2, 1.5, 1)) + 20 + rnorm(n, sd = 2))
}

sd_n <- function(v) sqrt(mean((v - mean(v))^2))

test_that("glmnet's names of arguments that mean the same are taken for ours", {
  d <- fields_fixture()
  # (function, glmnet's name, ours, a value other than the default)
  cases <- list(
    list(cv.quorvex, "nfolds", "num_folds", 3),
    list(cv.quorvex, "nlambda", "num_lambdas_sparsity", 7),
    list(cv.quorvex, "lambda.min.ratio", "lambda_min_ratio", 0.05),
    list(quorvex, "nlambda", "num_lambdas_sparsity", 7),
    list(compare_quorvex, "nfolds", "num_folds", 3),
    list(compare_quorvex, "nlambda", "num_lambdas_sparsity", 6))
  small <- list(num_models = 2, num_lambdas_diversity = 3, num_lambdas_sparsity = 10,
                num_folds = 4)
  for (case in cases) {
    fun <- case[[1]]
    base <- small[intersect(names(small), names(formals(fun)))]
    base[[case[[3]]]] <- NULL
    run <- function(name) {
      set.seed(9)
      suppressWarnings(do.call(fun, c(list(d$x, d$y), base, stats::setNames(list(case[[4]]), name))))
    }
    info <- paste(case[[2]], "for", case[[3]])
    by_alias <- run(case[[2]])
    by_name <- run(case[[3]])
    if (inherits(by_name, "quorvex")) {
      expect_identical(by_alias$lambdas, by_name$lambdas, info = info)
      expect_identical(length(by_alias$lambdas), 7L, info = info)
    } else if (inherits(by_name, "cv.quorvex")) {
      expect_identical(by_alias$cvm, by_name$cvm, info = info)
      expect_identical(by_alias$lambdas_sparsity, by_name$lambdas_sparsity, info = info)
      expect_identical(by_alias$num_folds, by_name$num_folds, info = info)
    } else {
      expect_identical(by_alias$best$cvm, by_name$best$cvm, info = info)
      expect_identical(by_alias$best$lambdas_sparsity, by_name$best$lambdas_sparsity, info = info)
    }
  }
})

test_that("a one-model fit has glmnet's lambda, a0, df and dev.ratio", {
  skip_if_not_installed("glmnet")
  d <- fields_fixture()
  path <- quorvex(d$x, d$y, num_models = 1, num_lambdas_sparsity = 30, tolerance = 1e-16,
                  max_iter = 1e6)
  # glmnet's default path starts at the same largest penalty.
  default <- glmnet::glmnet(d$x, d$y)
  expect_equal(max(path$lambda), max(default$lambda), tolerance = 1e-10)
  oracle <- glmnet::glmnet(d$x, d$y, lambda = rev(path$lambda), thresh = 1e-16, maxit = 1e7)
  expect_equal(unname(path$a0), rev(unname(oracle$a0)), tolerance = 1e-6)
  # (Not at the largest penalty, where a coefficient of rounding size, 1e-15,
  # can be left.)
  expect_identical(unname(path$df)[-30], rev(oracle$df)[-30])
  expect_equal(path$dev.ratio, rev(oracle$dev.ratio), tolerance = 1e-6)
  expect_identical(path$dim, oracle$dim)
  # The coefficients in glmnet's form: a sparse matrix with the same names.
  ours <- coef(path, ensemble = TRUE)
  expect_s4_class(ours, "dgCMatrix")
  expect_identical(rownames(ours), rownames(coef(oracle)))
  expect_equal(unname(as.matrix(ours)), unname(as.matrix(coef(oracle)))[, 30:1],
               tolerance = 1e-6)
})

test_that("a one-model cross-validation has cv.glmnet's lambda, nzero, cvup, cvlo and index", {
  skip_if_not_installed("glmnet")
  d <- fields_fixture()
  foldid <- rep(1:5, length.out = nrow(d$x))
  grid <- exp(seq(log(1), log(0.002), length.out = 25))
  fit <- cv.quorvex(d$x, d$y, num_models = 1, lambda_sparsity = grid, foldid = foldid,
                    tolerance = 1e-16, max_iter = 1e6)
  oracle <- glmnet::cv.glmnet(d$x, d$y, lambda = rev(fit$lambda), foldid = foldid,
                              thresh = 1e-16, maxit = 1e7)
  back <- rev(seq_along(grid))
  expect_equal(fit$lambda, fit$lambdas_sparsity * sd_n(d$y), tolerance = 1e-12)
  # (Close, not equal: a fold's y is standardised on its own rows, and the
  # penalty with it.)
  expect_equal(fit$cvm, oracle$cvm[back], tolerance = 1e-2)
  expect_equal(fit$cvup, oracle$cvup[back], tolerance = 1e-2)
  expect_equal(fit$cvlo, oracle$cvlo[back], tolerance = 1e-2)
  expect_equal(fit$cvup - fit$cvlo, 2 * fit$cvsd)
  expect_identical(unname(fit$nzero), unname(oracle$nzero[back]))
  # Grid positions count from the other end: ours ascend, glmnet's descend.
  expect_identical(as.vector(fit$index), length(grid) + 1L - as.vector(oracle$index))
  expect_equal(fit$lambda[fit$index["1se", 1]], oracle$lambda.1se, tolerance = 1e-10)
  expect_identical(fit$glmnet.fit, fit$fit)
})

test_that("an ensemble's a0 and df are those of its averaged model, which predict uses", {
  d <- fields_fixture()
  path <- quorvex(d$x, d$y, lambda_diversity = 0.5, num_models = 3, num_lambdas_sparsity = 6)
  averaged <- apply(as.array(path), c(1, 3), mean)
  expect_equal(unname(predict(path, d$x) - d$x %*% averaged),
               matrix(path$a0, nrow(d$x), 6, byrow = TRUE), tolerance = 1e-10)
  in_any <- apply(as.array(path) != 0, c(1, 3), any)
  expect_equal(unname(path$df), unname(colSums(in_any)))
  expect_equal(path$lambda, path$lambda_sparsity * sd_n(d$y))
})

test_that("coef gives named sparse matrices, a list of them for several penalties", {
  d <- fields_fixture()
  path <- quorvex(d$x, d$y, lambda_diversity = 0.5, num_models = 3, num_lambdas_sparsity = 6)
  names <- c("(Intercept)", colnames(d$x))
  expect_identical(dimnames(path$beta[[2]]), list(colnames(d$x), paste0("s", 1:6)))
  one <- coef(path, s = path$lambdas[2])
  expect_s4_class(one, "dgCMatrix")
  expect_identical(dimnames(one), list(names, paste0("model_", 1:3)))
  expect_identical(Matrix::nnzero(one), sum(as.matrix(one) != 0))
  s <- c(path$lambdas[2], mean(path$lambdas[4:5]))
  several <- coef(path, s = s)
  expect_identical(names(several), c("s2", paste0("s=", format(signif(s[2], 4)))))
  expect_identical(several[[1]], one)
  # Between two grid values: the average of the two neighbours' coefficients.
  expect_equal(as.matrix(several[[2]]), as.matrix(0.5 * coef(path, s = path$lambdas[4]) +
                                                    0.5 * coef(path, s = path$lambdas[5])))
  averaged <- coef(path, s = s, ensemble = TRUE)
  expect_s4_class(averaged, "dgCMatrix")
  expect_equal(as.matrix(averaged[, 1]), as.matrix(Matrix::rowMeans(one)))
})

test_that("print says where the fit differs from glmnet: the penalty scale and the default s", {
  d <- fields_fixture()
  set.seed(2)
  fit <- suppressWarnings(cv.quorvex(d$x, d$y, num_models = 2, num_lambdas_sparsity = 10,
                                     num_lambdas_diversity = 3, num_folds = 4))
  factor <- format(signif(sd_n(d$y), 4))
  for (out in list(capture.output(print(fit)), capture.output(print(fit$fit)))) {
    expect_true(any(grepl(paste0("glmnet's lambda: +lambda_sparsity x ", factor, " "), out)))
    expect_true(any(grepl("a numeric s of coef and predict is a lambda_sparsity", out)))
  }
  expect_true(any(grepl('s = "lambda_opt" (lambda.min) by default, not cv.glmnet\'s "lambda.1se"',
                        capture.output(print(fit)), fixed = TRUE)))
})
