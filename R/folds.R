# The fold splits of a cross-validation and the threads that fit them. The
# boundaries of contiguous folds come from the native code, so there is one
# rule for them.

# Fold ids (1..K) of n rows in K contiguous folds, in the given row order.
contiguous_fold_ids <- function(n, num_folds) {
  .Call(`_Quorvex_Fold_Ids`, as.double(n), as.double(num_folds))
}

# The splits of the rows into folds, from checked arguments (check_foldid,
# check_permute, check_num_repeats): an n x R integer matrix of fold ids
# (one column per split) and, for splits made from permutations of the rows,
# those permutations (n x R; NULL for user fold ids). Row permutation[i, r]
# is in the fold that position i of contiguous folds gets.
cv_splits <- function(n, num_folds, permute, foldid, num_repeats) {
  if (!is.null(foldid)) return(list(ids = foldid, permutations = NULL, num_folds = max(foldid)))
  permutations <- row_orders(n, permute, num_repeats)
  blocks <- contiguous_fold_ids(n, num_folds)
  ids <- matrix(0L, n, num_repeats)
  for (r in seq_len(num_repeats)) ids[permutations[, r], r] <- blocks
  list(ids = ids, permutations = permutations, num_folds = num_folds)
}

# The row orders of `repeats` splits (n x repeats): a random permutation
# each (permute = TRUE), the given order (FALSE) or the permutation given.
row_orders <- function(n, permute, repeats) {
  vapply(seq_len(repeats), function(r) {
    if (isTRUE(permute)) sample.int(n) else if (isFALSE(permute)) seq_len(n) else permute
  }, integer(n))
}

# The number of threads for `tasks` independent fits: the value given
# (checked by check_num_threads), or all cores this process may use
# (parallelly::availableCores(), which obeys R CMD check's limit of two,
# cgroups, mc.cores and schedulers), capped by OMP_THREAD_LIMIT and by the
# number of tasks. Found where the fit runs, which may be a worker of
# compare_quorvex.
thread_count <- function(num_threads, tasks) {
  limit <- suppressWarnings(as.integer(Sys.getenv("OMP_THREAD_LIMIT", "")))
  if (is.null(num_threads)) {
    num_threads <- parallelly::availableCores()
    if (!is.na(limit) && limit >= 1) num_threads <- min(num_threads, limit)
    return(as.double(max(1, min(num_threads, tasks))))
  }
  if (!is.na(limit) && limit >= 1) num_threads <- min(num_threads, limit)
  as.double(min(num_threads, tasks))
}
