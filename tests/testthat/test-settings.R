# The user functions' defaults against the one table of the native settings:
# a default changed in one place and not the other fails here.

table <- Quorvex:::setting_table()
setting_of <- function(argument) {
  aliases <- c(penalty.factor = "penalty_factor", lambda_sparsity = "lambdas_sparsity")
  if (argument %in% names(aliases)) aliases[[argument]] else argument
}

# Arguments that share a name with a setting but mean something else there,
# or whose NULL default the R side resolves (threads from the cores R may use,
# the grid's ratio by the native rule, passed as 0).
not_the_setting <- list(
  cv.quorvex = c("num_threads", "lambda_min_ratio"),
  quorvex = "lambda_diversity",  # the path's fixed diversity penalty, 0
  compare_quorvex = character()
)

expect_default_of_table <- function(value, entry, label) {
  type <- entry$type
  default <- entry$default[[1]]
  if (type %in% c("numbers", "optional")) {
    expect_null(value, label = label)
  } else if (type == "flag") {
    expect_identical(value, default != 0, label = label)
  } else if (type %in% c("mode", "rule")) {
    expect_identical(value, default, label = label)
  } else {
    expect_identical(as.double(value), default, label = label)
  }
}

test_that("the user functions' defaults are those of the settings table", {
  checked <- character()
  for (fun in names(not_the_setting)) {
    formal <- formals(get(fun, envir = asNamespace("Quorvex")))
    for (argument in setdiff(names(formal), c("...", not_the_setting[[fun]]))) {
      setting <- setting_of(argument)
      if (!setting %in% table$name) next
      value <- eval(formal[[argument]])
      expect_default_of_table(value, table[table$name == setting, ], paste(fun, argument))
      checked <- c(checked, paste(fun, argument))
    }
  }
  # (None of these may fall out of the check by a renamed argument or setting.)
  expect_true(all(c("cv.quorvex num_models", "cv.quorvex num_lambdas_diversity",
                    "cv.quorvex diversity_rule", "cv.quorvex penalty.factor",
                    "quorvex num_models", "compare_quorvex num_lambdas_diversity") %in% checked))
})

test_that("the help pages show the defaults the functions have", {
  db <- tools::Rd_db("Quorvex")
  for (fun in names(not_the_setting)) {
    rd <- db[[paste0(fun, ".Rd")]]
    text <- paste(as.character(tools:::.Rd_get_section(rd, "usage")), collapse = "")
    text <- sub("\\}\\s*$", "", sub("^\\s*\\\\usage\\{", "", text))
    # The function's own call comes first; methods follow after a blank line.
    call <- str2lang(strsplit(text, "\n\\s*\n")[[1]][1])
    shown <- as.list(call)[-1]
    formal <- formals(get(fun, envir = asNamespace("Quorvex")))
    for (argument in names(shown)[names(shown) != ""]) {
      expect_identical(eval(shown[[argument]]), eval(formal[[argument]]),
                       label = paste(fun, argument, "in its help page"))
    }
  }
})

test_that("the table refuses what it does not declare and reads what it does", {
  # A default of the table reaches the fit: drop_constant_columns is on
  # whether given or not.
  set.seed(2)
  ids <- rep(1:3, 10)
  # Column 4 varies only on the rows of fold 1: constant on that fold's training rows.
  x <- matrix(rnorm(120), 30, 4); x[, 4] <- 1; x[ids == 1, 4] <- rnorm(10); y <- rnorm(30)
  fit <- function(settings) .Call("_Quorvex_Fit_Ensemble", x, y, settings,
                                  matrix(ids, 30, 1), NULL, PACKAGE = "Quorvex")
  base <- list(num_models = 2, num_lambdas_sparsity = 5, num_lambdas_diversity = 3)
  expect_identical(fit(base)$steps, fit(c(base, drop_constant_columns = 1))$steps)
  expect_false(identical(fit(base)$steps, fit(c(base, drop_constant_columns = 0))$steps))
  expect_error(fit(c(base, poll_interval = 4000)), "poll_interval must be from 0 to 3600 seconds",
               fixed = TRUE)
  expect_error(fit(c(base, mode = "fast")),
               "mode must be one of automatic, plain, vector, cached, screened", fixed = TRUE)
})
