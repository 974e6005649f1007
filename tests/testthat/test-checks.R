# Every bad input is stopped in R with a message that names the argument,
# before any native call.

check_fixture <- function() {
  set.seed(11)
  x <- matrix(rnorm(60), 20, 3, dimnames = list(NULL, c("a", "b", "c")))
  list(x = x, y = drop(x %*% c(1, -1, 0.5)) + rnorm(20))
}

with_value <- function(m, i, j, value) { m[i, j] <- value; m }

test_that("the fitting functions reject bad data and settings with a message naming the argument", {
  d <- check_fixture()
  x <- d$x; y <- d$y
  small <- list(num_lambdas_sparsity = 3, num_lambdas_diversity = 3, num_folds = 4)
  ids <- rep(1:4, 5)
  cases <- list(
    list(list(x = matrix(letters[1:40], 20)), "^x must be a numeric matrix or a data frame of numeric columns, not a character matrix"),
    list(list(x = data.frame(a = x[, 1], f = factor(rep(1:2, 10)))), "column\\(s\\) f are not numeric"),
    list(list(x = x[, 1]), "^x must be a numeric matrix or a data frame of numeric columns \\(one row per observation\\), not a numeric vector of length 20; for a single variable use matrix\\(x, ncol = 1\\)"),
    list(list(x = x, foldid = as.integer(ids[-1])), "got an integer vector of length 19"),
    list(list(x = x > 0), "^x must be a numeric matrix .*logical matrix"),
    list(list(x = with_value(x, 3, 2, NA)), "^x must not contain NA, NaN or infinite values; found in column\\(s\\) b$"),
    list(list(x = with_value(x, 3, 3, NaN)), "found in column\\(s\\) c$"),
    list(list(x = with_value(x, 1, 1, -Inf)), "found in column\\(s\\) a$"),
    list(list(x = x[, 0]), "^x must have at least one column"),
    list(list(x = x[1, , drop = FALSE], y = y[1]), "^x must have at least 2 rows, got 1"),
    list(list(x = cbind(k = rep(2, 20), z = 0)), "^x must have at least one column that is not constant; all 2 are"),
    list(list(y = y[-1]), "^y must have one value per row of x \\(20\\), got 19"),
    list(list(y = replace(y, 4, NA)), "^y must not contain NA, NaN or infinite values; found at position\\(s\\) 4"),
    list(list(y = replace(y, 2, Inf)), "^y must not contain NA"),
    list(list(y = rep(3, 20)), "^y must not be constant"),
    list(list(y = as.character(y)), "^y must be a numeric vector"),
    list(list(y = cbind(y, y)), "^y must be a numeric vector, not a matrix of several columns"),
    list(list(alpha = 0), "^alpha must be a single number in \\(0, 1\\], got 0"),
    list(list(alpha = 1.5), "^alpha must be a single number in \\(0, 1\\], got 1.5"),
    list(list(alpha = NA_real_), "^alpha must be a single number in \\(0, 1\\]"),
    list(list(alpha = c(0.5, 0.5)), "^alpha must hold distinct values \\(the candidates cv.quorvex chooses among\\)"),
    list(list(alpha = c(0.5, 2)), "^alpha must be a single number in \\(0, 1\\], got 2"),
    list(list(num_models = 0), "^num_models must be a single whole number from 1 to 4294967295, got 0"),
    list(list(num_models = 2.5), "^num_models must be a single whole number from 1"),
    list(list(num_models = "3"), "^num_models must be a single whole number from 1"),
    list(list(num_folds = 1), "^num_folds must be a single whole number from 2 to 20, got 1"),
    list(list(num_folds = 21), "^num_folds must be a single whole number from 2 to 20, got 21"),
    list(list(num_lambdas_sparsity = 0), "^num_lambdas_sparsity must be a single whole number from 1"),
    list(list(num_lambdas_diversity = Inf), "^num_lambdas_diversity must be a single whole number from 1"),
    list(list(max_iter = -1), "^max_iter must be a single whole number from 0 to 4294967295, got -1"),
    list(list(max_iter = 2^32), "^max_iter must be a single whole number from 0 to 4294967295"),
    list(list(tolerance = -1e-3), "^tolerance must be a single finite number >= 0, got -0.001"),
    list(list(tolerance = Inf), "^tolerance must be a single finite number >= 0"),
    list(list(tolerance = c(1e-8, 1e-6)), "^tolerance must be a single finite number >= 0, got a double vector of length 2"),
    list(list(permute = "yes"), "^permute must be TRUE, FALSE or a permutation of 1:20"),
    list(list(permute = c(1, 1, 3:20)), "^permute must be TRUE, FALSE or a permutation of 1:20"),
    # The training rows of fold 1 miss the only values of y other than 0.
    list(list(y = c(1, 2, rep(0, 18)), foldid = c(1, 1, rep(2:4, 6))),
         "^y is constant on the training rows of fold 1; use fewer folds"),
    list(list(foldid = ids[-1]), "^foldid must be a vector of 20 whole numbers"),
    list(list(foldid = replace(ids, 3, 2.5)), "^foldid must be a vector of 20 whole numbers"),
    list(list(foldid = replace(ids, ids == 3, 5)), "^foldid must take every value from 1 to the number of folds"),
    list(list(foldid = rep(1, 20)), "^foldid must take every value from 1 to the number of folds \\(at least 2\\), got 1$"),
    list(list(foldid = ids, num_repeats = 3), "^num_repeats must be 1 \\(or the number of columns of foldid\\)"),
    list(list(permute = FALSE, num_repeats = 2), "^num_repeats must be 1 when permute = FALSE"),
    list(list(num_repeats = 0), "^num_repeats must be a single whole number from 1 to 1000, got 0"),
    list(list(lambda_min_ratio = 1), "^lambda_min_ratio must be a single number in \\(0, 1\\), got 1"),
    list(list(lambda_min_ratio = c(1e-3, 1e-2)), "^lambda_min_ratio must be a single number in \\(0, 1\\)"),
    list(list(num_threads = 0), "^num_threads must be a single whole number from 1 to 1024, got 0"),
    list(list(num_threads = "all"), "^num_threads must be a single whole number")
  )
  for (case in cases) {
    arguments <- modifyList(c(list(x = x, y = y), small), case[[1]])
    expect_error(do.call(cv.quorvex, arguments), case[[2]], info = case[[2]])
  }
})

test_that("arguments are refused under glmnet's names, abbreviated or unknown, naming the one meant", {
  d <- check_fixture()
  small <- list(x = d$x, y = d$y, num_models = 2, num_lambdas_sparsity = 3,
                num_lambdas_diversity = 3, num_folds = 4)
  cases <- list(
    list(cv.quorvex, list(lambda = 0.1),
         "^cv.quorvex has no argument lambda \\(arguments are not abbreviated: lambda_min_ratio or lambda_sparsity or lambda_diversity\\): use lambda_sparsity to cross-validate a grid of your own \\(glmnet's lambda divided by the standard deviation of y\\)"),
    list(cv.quorvex, list(family = "poisson"), '^family must be "gaussian" \\(least squares\\) or "binomial" \\(the logistic model of a two-class y\\), got "poisson"'),
    list(cv.quorvex, list(num_model = 3), "^cv.quorvex has no argument num_model \\(arguments are not abbreviated: num_models\\)$"),
    list(cv.quorvex, list(num_modles = 3), "^cv.quorvex has no argument num_modles; did you mean num_models\\?$"),
    list(cv.quorvex, list(zzz = 3), "^cv.quorvex has no argument zzz; its arguments are x, y, num_models, alpha"),
    list(quorvex, list(lambda = 0.1), "^quorvex has no argument lambda \\(arguments are not abbreviated: lambda_sparsity or lambda_diversity\\): use lambda_sparsity \\(glmnet's lambda divided by the standard deviation of y\\)"),
    list(quorvex, list(lambda_s = 0.1), "^quorvex has no argument lambda_s \\(arguments are not abbreviated: lambda_sparsity\\)$"),
    list(quorvex, list(0.1), "^quorvex takes x and y by position and every other argument by name; got 1 value\\(s\\) without a name$"),
    list(quorvex, list(nfolds = 5), "^quorvex has no argument nfolds; its arguments are x, y, lambda_sparsity"),
    list(cv.quorvex, list(thresh = 1e-9), "^cv.quorvex has no argument thresh: use tolerance$"),
    list(compare_quorvex, list(maxit = 10), "^compare_quorvex has no argument maxit: use max_iter$"),
    list(cv.quorvex, list(nfolds = 5), "^cv.quorvex takes num_folds once: give it by that name or by glmnet's name nfolds, not both$"),
    list(cv.quorvex, list(nlambda = 4, nlambda = 4), "^cv.quorvex takes num_lambdas_sparsity once")
  )
  for (case in cases) {
    arguments <- c(small[intersect(names(small), names(formals(case[[1]])))], case[[2]])
    if (identical(case[[1]], quorvex)) arguments$num_lambdas_diversity <- arguments$num_folds <- NULL
    expect_error(do.call(case[[1]], arguments), case[[3]], info = case[[3]])
  }
  # Through a wrapper's ..., as typed.
  wrapper <- function(...) cv.quorvex(d$x, d$y, ...)
  expect_error(wrapper(maxit = 4), "^cv.quorvex has no argument maxit")
})

test_that("quorvex rejects bad penalty grids", {
  d <- check_fixture()
  cases <- list(
    list(list(lambda_sparsity = c(0.1, -1)), "^lambda_sparsity must be a non-empty numeric vector of finite values >= 0"),
    list(list(lambda_sparsity = numeric(0)), "^lambda_sparsity must be a non-empty numeric vector"),
    list(list(lambda_diversity = NA_real_), "^lambda_diversity must be a non-empty numeric vector"),
    list(list(lambda_diversity = "big"), "^lambda_diversity must be a non-empty numeric vector"),
    list(list(lambda_sparsity = c(0.1, 0.2), lambda_diversity = c(0, 1)),
         "^lambda_sparsity and lambda_diversity cannot both be grids"),
    list(list(num_models = -2), "^num_models must be a single whole number from 1"),
    list(list(alpha = -0.1), "^alpha must be a single number in \\(0, 1\\]"),
    list(list(x = d$x[, c(1, 1)] * 0 + 1), "^x must have at least one column that is not constant")
  )
  for (case in cases) {
    arguments <- modifyList(list(x = d$x, y = d$y, num_models = 2), case[[1]])
    expect_error(do.call(quorvex, arguments), case[[2]], info = case[[2]])
  }
})

test_that("coef and predict reject new data and penalties that do not match the fit", {
  d <- check_fixture()
  path <- quorvex(d$x, d$y, lambda_sparsity = c(0.01, 0.1), num_models = 2)
  set.seed(1)
  fit <- cv.quorvex(d$x, d$y, num_models = 2, num_lambdas_sparsity = 3,
                    num_lambdas_diversity = 3, num_folds = 4)
  cases <- list(
    list(quote(predict(path, d$x[, 1:2])), "^newx must have the 3 columns of the x the fit was made on, by name; missing: c$"),
    list(quote(predict(path, unname(d$x[, 1:2]))), "^newx must have the 3 columns of the x the fit was made on, got 2$"),
    list(quote(predict(path, `colnames<-`(d$x, c("a", "b", "e")))),
         "^newx must have the 3 columns .*, by name; missing: c; not in the fit: e$"),
    list(quote(predict(path, cbind(d$x, d = 1))), "by name; not in the fit: d$"),
    list(quote(predict(path, d$x[, c(1, 1, 2)])), "by name; missing: c; repeated: a$"),
    list(quote(predict(path, with_value(d$x, 2, 2, NA))), "^newx must not contain NA, NaN or infinite values"),
    list(quote(predict(path, as.character(d$x))), "^newx must be a numeric matrix"),
    list(quote(predict(path)), '^newx must be given for type = "response"'),
    list(quote(predict(path, type = "models")), '^newx must be given for type = "models"'),
    list(quote(predict(path, d$x[1, 1:2])), "^newx must be a matrix or data frame with the 3 columns .* or a vector of 3 values for one observation; got a vector of length 2"),
    list(quote(predict(path, d$x, s = 0.5)), "^s must lie within the sparsity penalty grid of the fit \\(0.01 to 0.1\\), got 0.5; exact = TRUE"),
    list(quote(predict(path, d$x, s = 0.001)), "^s must lie within the sparsity penalty grid"),
    list(quote(predict(path, d$x, type = "class")), '^type must be "response", "models", "coefficients" or "nonzero", got "class"'),
    list(quote(coef(path, s = "lambda_opt")), "^s must be NULL or finite values of the sparsity penalty"),
    list(quote(coef(path, s = NA_real_)), "^s must be NULL or finite values of the sparsity penalty"),
    list(quote(coef(path, ensemble = NA)), "^ensemble must be TRUE or FALSE"),
    list(quote(coef(path, s = 0.05, exact = "yes")), "^exact must be TRUE or FALSE"),
    list(quote(coef(path, s = 0.05, exact = TRUE)), "^exact = TRUE refits the ensemble and needs its data: give x and y"),
    list(quote(coef(path, s = 0.05, exact = TRUE, x = d$x[1:10, ], y = d$y[1:10])),
         "^x and y must be the data the fit was made on \\(20 rows, columns a, b, c\\)"),
    list(quote(predict(path, s = -1, exact = TRUE, x = d$x, y = d$y)), "^s must be finite values >= 0"),
    list(quote(coef(fit, s = "lambda.2se")), '^s must be "lambda_opt", "lambda.min", "lambda.1se" or values of the sparsity penalty'),
    list(quote(plot(path, s = 0.05)), "^s must be a value of the sparsity penalty grid of the fit \\(the plots show"),
    list(quote(predict(fit, d$x[, 3:1][, 1:2])), "^newx must have the 3 columns"),
    list(quote(plot(path, which = c("paths", "diversity"))),
         '^which must be "usage", "paths" or both, got .* \\("cv" and "diversity" need a fit from cv.quorvex\\)')
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], info = case[[2]])
})

test_that("compare_quorvex rejects bad settings before fitting anything", {
  d <- check_fixture()
  cases <- list(
    list(list(alpha = c(0.5, 2)), "^alpha must be a single number in \\(0, 1\\], got 2"),
    list(list(alpha = numeric(0)), "^alpha must be a non-empty numeric vector"),
    list(list(num_models = c(1, 0)), "^num_models must be a single whole number from 1"),
    list(list(repeats = 0), "^repeats must be a single whole number from 1"),
    list(list(permute = FALSE, repeats = 2), "^repeats must be 1 when permute = FALSE"),
    list(list(num_folds = 30), "^num_folds must be a single whole number from 2 to 20"),
    # Too large only for the second setting: refused before the first is fitted.
    list(list(num_models = c(2, 1e6)), "^num_models = 1000000 \\(with num_lambdas_sparsity = 200\\) needs about")
  )
  fits <- calls_of("native_fit_ensemble", for (case in cases) {
    arguments <- modifyList(list(x = d$x, y = d$y), case[[1]])
    expect_error(do.call(compare_quorvex, arguments), case[[2]], info = case[[2]])
  })
  expect_identical(fits, 0)
})

test_that("a data frame of numeric columns is taken as its matrix", {
  d <- check_fixture()
  from_matrix <- quorvex(d$x, d$y, lambda_sparsity = c(0.02, 0.2), num_models = 2)
  from_frame <- quorvex(as.data.frame(d$x), d$y, lambda_sparsity = c(0.02, 0.2), num_models = 2)
  expect_identical(coef(from_frame), coef(from_matrix))
  storage.mode(d$x) <- "integer"
  expect_silent(quorvex(d$x, d$y, lambda_sparsity = 0.1, num_models = 2))
})
