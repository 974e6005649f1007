// The settings of the package's complete fit, declared once: name, type,
// default, range and one line of doc. The core's settings structs take
// their defaults from here (setting_defaults), the interface reads R's
// named list through it into a typed request, and R's tests check the
// user functions' defaults and help pages against it (the table reaches R
// through the routine _Quorvex_Setting_Table). The registered routines do
// not read it: they state the settings of their contract.
#ifndef QUORVEX_SETTING_TABLE_H
#define QUORVEX_SETTING_TABLE_H

#include <limits>

enum class Setting_Type {
  Number,    // a double
  Count,     // a whole number (truncated toward zero)
  Flag,      // a double, true when not 0
  Mode,      // a string naming a sweep mode (setting_mode_names)
  Rule,      // a string naming a proposal rule (setting_rule_names)
  Numbers,   // a numeric vector, absent when not given
  Optional   // a double, absent when not given
};

// Names of the Mode and Rule values; a default of either type is a
// position in these lists.
inline constexpr const char* setting_mode_names[] = {"automatic", "plain", "vector", "cached",
                                                     "screened"};
inline constexpr const char* setting_rule_names[] = {"min", "1se"};

inline constexpr double setting_no_limit = std::numeric_limits<double>::infinity();
inline constexpr double setting_count_limit = 4294967295.0;

// X(name, type, default, lower, upper, unit, doc). A Count or Number
// outside [lower, upper] is refused by name.
#define QUORVEX_SETTINGS(X)                                                                     \
  X(num_models, Count, 10, 0, setting_count_limit, "", "models of the ensemble")                \
  X(alpha, Number, 1, -setting_no_limit, setting_no_limit, "",                                  \
    "mixing of the elastic net: 1 the lasso, 0 the ridge")                                      \
  X(tolerance, Number, 1e-8, -setting_no_limit, setting_no_limit, "",                           \
    "convergence: largest squared change of the models' average coefficients in a cycle")       \
  X(max_iter, Count, 1e5, 0, setting_count_limit, "", "cycles at most per penalty pair")        \
  X(num_lambdas_sparsity, Count, 100, 0, setting_count_limit, "",                               \
    "values of the sparsity grid")                                                              \
  X(num_lambdas_diversity, Count, 25, 0, setting_count_limit, "",                               \
    "values of each diversity grid")                                                            \
  X(num_folds, Count, 10, 0, setting_count_limit, "", "contiguous folds when no fold ids are given") \
  X(lambda_min_ratio, Number, 0, -setting_no_limit, setting_no_limit, "",                       \
    "smallest over largest sparsity penalty; outside (0, 1): 1e-4 when n > p, else 1e-2")       \
  X(num_threads, Count, 1, 0, setting_count_limit, "", "threads for the folds (0 counts as 1)") \
  X(poll_interval, Number, 0.1, 0, 3600, "seconds",                                             \
    "time between two checks for an interrupt and progress reports")                            \
  X(mode, Mode, 0, 0, 0, "", "how a sweep gets its inner products (the plan may take another)") \
  X(active_set, Flag, 1, 0, 1, "",                                                              \
    "cycle over the coefficients in use until they settle, then check the others in a full cycle") \
  X(final_sparsity_cv, Flag, 0, 0, 1, "",                                                       \
    "cross-validate the sparsity grid when the alternation ends on a diversity step")           \
  X(drop_constant_columns, Flag, 1, 0, 1, "",                                                   \
    "a column constant on a fold's training rows is left out of that fold")                     \
  X(folds_from_products, Flag, 1, 0, 1, "",                                                     \
    "folds of the cached sweep from the products of the whole data, without a copy")            \
  X(folds_share_rows, Flag, 1, 0, 1, "",                                                        \
    "folds of the screened sweep on one shared copy of x")                                      \
  X(shared_rows_min_values, Count, 131072, 0, setting_count_limit, "",                          \
    "values of x from which folds share rows (smaller copies cost little and sweep faster)")    \
  X(weights, Numbers, 0, 0, setting_no_limit, "", "observation weights (absent: all 1)")        \
  X(penalty_factor, Numbers, 0, 0, setting_no_limit, "",                                        \
    "factors of both penalties per variable (absent: all 1)")                                   \
  X(intercept, Flag, 1, 0, 1, "", "fit intercepts")                                             \
  X(standardize, Flag, 1, 0, 1, "", "penalise the coefficients of standardised columns")        \
  X(absolute_error, Flag, 0, 0, 1, "", "cross-validate the mean absolute error")                \
  X(binomial, Flag, 0, 0, 1, "", "the logistic model of a two-class y (else least squares)")     \
  X(binomial_measure, Count, 0, 0, 4, "",                                                       \
    "binomial CV measure: 0 deviance, 1 misclassification, 2 AUC, 3 squared, 4 absolute error")  \
  X(x_exponents, Numbers, 0, -setting_no_limit, setting_no_limit, "",                           \
    "powers of two the columns of x were divided by")                                           \
  X(diversity_rule, Rule, 1, 0, 0, "", "what a diversity step proposes: its min or its 1se value") \
  X(diversity_margin, Number, 0, -setting_no_limit, setting_no_limit, "",                       \
    "standard errors of the paired fold differences a diverse curve must gain")                 \
  X(lambdas_sparsity, Numbers, 0, 0, setting_no_limit, "", "a given sparsity grid")             \
  X(stop_path, Flag, 1, 0, 1, "",                                                               \
    "end the default sparsity grid where the lasso on the whole data explains 0.999 or gains < 1e-5") \
  X(lambda_diversity, Optional, 0, 0, setting_no_limit, "",                                     \
    "a given diversity penalty: nothing is searched")

struct Setting_Entry {
  const char* name;
  Setting_Type type;
  double default_value;
  double lower, upper;
  const char* unit;
  const char* doc;
};

#define QUORVEX_SETTING_ENTRY(name, type, value, lower, upper, unit, doc) \
  Setting_Entry{#name, Setting_Type::type, value, lower, upper, unit, doc},
inline constexpr Setting_Entry setting_table[] = {QUORVEX_SETTINGS(QUORVEX_SETTING_ENTRY)};
#undef QUORVEX_SETTING_ENTRY

// Each default by name, for the settings structs of the core.
namespace setting_defaults {
#define QUORVEX_SETTING_DEFAULT(name, type, value, lower, upper, unit, doc) \
  inline constexpr double name = value;
QUORVEX_SETTINGS(QUORVEX_SETTING_DEFAULT)
#undef QUORVEX_SETTING_DEFAULT
}  // namespace setting_defaults

#endif
