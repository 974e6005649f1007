# The benchmarks of family = "binomial" (sourced by bench/run.R, which has
# loaded the packages and bench/common.R): the one-model cross-validated
# path against cv.glmnet(family = "binomial") on one thread, and the
# complete fit of ten models on the ALL leukaemia expression set (BCR/ABL
# against NEG, package ALL) against cv.glmnet on the default threads. Every
# ratio is of runs made side by side, on the same folds.

# A binary response whose log-odds follow make_data's response (ten
# columns of x and noise), scaled to unit spread.
binary_data <- function(n, p, seed = 1) {
  d <- make_data(n, p, seed = seed)
  list(x = d$x, y = stats::rbinom(n, 1, stats::plogis(2 * drop(scale(d$y)))))
}

# The expression profiles of the ALL data's B-cell samples with BCR/ABL or
# NEG (79 x 12625) and the class, or NULL without the package.
all_bcr_abl <- function() {
  if (!requireNamespace("ALL", quietly = TRUE) || !requireNamespace("Biobase", quietly = TRUE))
    return(NULL)
  env <- new.env()
  utils::data("ALL", package = "ALL", envir = env)
  all <- env$ALL
  keep <- grepl("^B", as.character(all$BT)) & all$mol.biol %in% c("BCR/ABL", "NEG")
  list(x = t(Biobase::exprs(all)[, keep]), y = droplevels(all$mol.biol[keep]))
}

binomial_benchmarks <- function(reps, K, threads, shapes) {
  path_rows <- list()
  for (s in shapes) {
    d <- binary_data(s[["n"]], s[["p"]])
    foldid <- contiguous_folds(nrow(d$x), K)
    t <- side_by_side(list(
      quorvex = function() cv.quorvex(d$x, d$y, family = "binomial", num_models = 1,
                                      foldid = foldid, num_threads = 1),
      glmnet = function() cv.glmnet(d$x, d$y, family = "binomial", foldid = foldid)), reps)
    path_rows[[length(path_rows) + 1]] <- data.frame(
      shape = sprintf("%d x %d", s[["n"]], s[["p"]]), quorvex_s = t[["quorvex"]],
      glmnet_s = t[["glmnet"]], ratio = t[["quorvex"]] / t[["glmnet"]])
  }
  all_row <- NULL
  d <- all_bcr_abl()
  if (!is.null(d)) {
    set.seed(1)
    foldid <- sample(rep_len(seq_len(K), nrow(d$x)))
    t <- side_by_side(list(
      quorvex = function() cv.quorvex(d$x, d$y, family = "binomial", num_models = 10,
                                      foldid = foldid, num_threads = threads),
      glmnet = function() cv.glmnet(d$x, d$y, family = "binomial", foldid = foldid)),
      min(reps, 3L))
    all_row <- data.frame(data = sprintf("ALL, BCR/ABL against NEG (%d x %d)", nrow(d$x),
                                         ncol(d$x)),
                          quorvex_s = t[["quorvex"]], glmnet_s = t[["glmnet"]],
                          ratio = t[["quorvex"]] / t[["glmnet"]])
  }
  list(path = do.call(rbind, path_rows), all = all_row)
}
