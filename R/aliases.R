# glmnet's names of arguments that mean here what they mean in glmnet: a
# user's call carried over from glmnet keeps them. (Names whose meaning
# differs, such as lambda on another scale, or thresh and maxit with other
# convergence rules, are refused with the name to use: see check_dots.)
glmnet_aliases <- list(
  cv.quorvex = c(nfolds = "num_folds", nlambda = "num_lambdas_sparsity",
                 lambda.min.ratio = "lambda_min_ratio"),
  quorvex = c(nlambda = "num_lambdas_sparsity"),
  compare_quorvex = c(nfolds = "num_folds", nlambda = "num_lambdas_sparsity"))

# Takes glmnet's names out of the ... of `fun`: each sets its argument in
# `env`, the frame of `fun`, refused when the argument is given by its own
# name too (`given`: the names of the call). What is left goes to check_dots.
take_glmnet_aliases <- function(fun, dots, given, env) {
  aliases <- glmnet_aliases[[fun]]
  dot_names <- names(dots)
  if (is.null(dot_names)) dot_names <- rep("", length(dots))
  taken <- dot_names %in% names(aliases)
  for (alias in unique(dot_names[taken])) {
    own <- aliases[[alias]]
    if (own %in% given || sum(dot_names == alias) > 1)
      abort(fun, " takes ", own, " once: give it by that name or by glmnet's name ", alias,
            ", not both")
    assign(own, dots[[alias]], envir = env)
  }
  check_dots(fun, dots[!taken], names(formals(get(fun, mode = "function", envir = parent.env(environment())))))
}
