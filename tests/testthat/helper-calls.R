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
