# The fold splits of a cross-validation and the threads that fit them. The
# boundaries of contiguous folds come from the native code, so there is one
# rule for them.

# Fold ids (1..K) of n rows in K contiguous folds, in the given row order.
contiguous_fold_ids <- function(n, num_folds) {
  .Call(`_Quorvex_Fold_Ids`, as.double(n), as.double(num_folds))
}

# The splits of the rows into folds: an n x R integer matrix of fold ids
# (one column per split) and, for splits made from permutations of the rows,
# those permutations (n x R; NULL for user fold ids). Row permutation[i, r]
# is in the fold that position i of contiguous folds gets.
cv_splits <- function(n, num_folds, permute, foldid, num_repeats) {
  if (!is.null(foldid)) {
    ids <- check_foldid(foldid, n)
    if (num_repeats != 1 && ncol(ids) != num_repeats)
      abort("num_repeats must be 1 (or the number of columns of foldid) when foldid is given, got ",
            num_repeats)
    return(list(ids = ids, permutations = NULL, num_folds = max(ids)))
  }
  permutations <- matrix(0L, n, num_repeats)
  if (is.logical(permute) && length(permute) == 1 && !is.na(permute) && !permute &&
      num_repeats > 1)
    abort("num_repeats must be 1 when permute = FALSE (every split would be the same), got ",
          num_repeats)
  for (r in seq_len(num_repeats)) permutations[, r] <- check_permutation(permute, n)
  blocks <- contiguous_fold_ids(n, num_folds)
  ids <- matrix(0L, n, num_repeats)
  for (r in seq_len(num_repeats)) ids[permutations[, r], r] <- blocks
  list(ids = ids, permutations = permutations, num_folds = num_folds)
}

# Fold ids given by the user: a vector of n whole numbers (or a matrix with n
# rows, a split per column) taking every value 1..K, K >= 2.
check_foldid <- function(foldid, n) {
  ids <- if (is.matrix(foldid)) foldid else matrix(foldid, ncol = 1)
  if (!is.numeric(ids) || nrow(ids) != n || anyNA(ids) || any(ids != round(ids)))
    abort("foldid must be a vector of ", n, " whole numbers (a fold for every row of x), got ",
          describe(foldid))
  for (r in seq_len(ncol(ids))) {
    K <- max(ids[, r])
    if (min(ids[, r]) < 1 || K < 2 || !all(seq_len(K) %in% ids[, r]))
      abort("foldid must take every value from 1 to the number of folds (at least 2), got ",
            paste(sort(unique(ids[, r])), collapse = " "))
  }
  storage.mode(ids) <- "integer"
  ids
}

# A response that is constant on the training rows of some fold cannot be
# standardised there (with an intercept; without one, a response of zeros).
# With weights, on the training rows of positive weight, which must exist.
check_fold_response <- function(y, ids, weights = NULL, intercept = TRUE) {
  for (r in seq_len(ncol(ids))) for (k in seq_len(max(ids[, r]))) {
    rows <- ids[, r] != k
    if (!is.null(weights)) rows <- rows & weights > 0
    train <- y[rows]
    where <- paste0(" fold ", k, if (ncol(ids) > 1) paste0(" of split ", r))
    if (length(train) == 0)
      abort("weights are zero on every training row of", where, "; use other folds")
    if (intercept && max(train) - min(train) <= 64 * .Machine$double.eps * max(abs(train)))
      abort("y is constant on the training rows", if (!is.null(weights)) " of positive weight",
            " of", where, "; use fewer folds or other folds")
    if (!intercept && all(train == 0))
      abort("y is zero on the training rows", if (!is.null(weights)) " of positive weight",
            " of", where, "; use fewer folds or other folds")
  }
}

# The number of threads for `tasks` independent fits: the value given, or
# all cores this process may use (parallelly::availableCores(), which obeys
# R CMD check's limit of two, cgroups, mc.cores and schedulers), capped by
# OMP_THREAD_LIMIT and by the number of tasks.
check_threads <- function(num_threads, tasks) {
  limit <- suppressWarnings(as.integer(Sys.getenv("OMP_THREAD_LIMIT", "")))
  if (is.null(num_threads)) {
    num_threads <- parallelly::availableCores()
    if (!is.na(limit) && limit >= 1) num_threads <- min(num_threads, limit)
    return(as.double(max(1, min(num_threads, tasks))))
  }
  num_threads <- check_count(num_threads, "num_threads", 1, 1024)
  if (!is.na(limit) && limit >= 1) num_threads <- min(num_threads, limit)
  as.double(min(num_threads, tasks))
}
