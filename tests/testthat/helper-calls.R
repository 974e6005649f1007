# The number of calls of the package's internal function `name` while `expr`
# is evaluated.
calls_of <- function(name, expr) {
  count <- 0
  suppressMessages(trace(name, function() count <<- count + 1,
                         where = asNamespace("Quorvex"), print = FALSE))
  on.exit(suppressMessages(untrace(name, where = asNamespace("Quorvex"))))
  force(expr)
  count
}

# coef's sparse result as the dense coefficients the checks compare: a
# (p + 1) x G matrix for one penalty, a (p + 1) x G x length(s) array for
# several, a (p + 1) x length(s) matrix for the averaged model.
coef_array <- function(...) {
  coefs <- coef(...)
  if (is.list(coefs)) simplify2array(lapply(coefs, as.matrix)) else as.matrix(coefs)
}
