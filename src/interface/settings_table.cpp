// The reader of the package's settings and the table handed to R.
#include "settings_table.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <stdexcept>
#include <string>

namespace quorvex {

namespace {

// Joins the names in table order with ", ", for the message about an unknown setting.
std::string Known_Names() {
  std::string names;
  for (const Setting_Entry& entry : setting_table)
    names += std::string(names.empty() ? "" : ", ") + entry.name;
  return names;
}

// std::to_string writes six decimals, which this trims for messages: 0.250000 becomes 0.25. An
// infinite bound has no point in its text and is returned as it is.
std::string Number_Text(const double value) {
  std::string text = std::to_string(value);
  // 3600.000000 -> 3600
  if (text.find('.') != std::string::npos) {
    // The search stops at the point at the latest, so zeros of the whole part survive: 3600.000000
    // is cut to "3600." and the next line drops the point.
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

// Linear search by exact, case-sensitive comparison. The names passed over are collected on the
// way, so when the loop ends without a match the message can list all of them.
template <const char* const* names, std::size_t count>
std::size_t Position_Of(const char* setting, const std::string& value) {
  std::string known;
  for (std::size_t i = 0; i < count; ++i) {
    if (value == names[i]) return i;
    known += std::string(i == 0 ? "" : ", ") + names[i];
  }
  throw std::invalid_argument(std::string(setting) + " must be one of " + known);
}

double Read_Number(SEXP value, const Setting_Entry& entry) {
  const double number = Rcpp::as<double>(value);
  // Both bounds are inclusive. The range is tested in negated form because NaN fails every
  // comparison and so is rejected too. An entry with neither bound finite has no range, and any
  // number passes.
  if (!(number >= entry.lower && number <= entry.upper) &&
      (std::isfinite(entry.lower) || std::isfinite(entry.upper)))
    throw std::invalid_argument(std::string(entry.name) + " must be from " +
                                Number_Text(entry.lower) + " to " + Number_Text(entry.upper) +
                                (entry.unit[0] != '\0' ? std::string(" ") + entry.unit : ""));
  return number;
}

// The branch is chosen at compile time, which it must be: the branches return different types, and
// only the chosen one has to convert to the type of this setting.
template <Setting_Type type>
typename Setting_Value<type>::type Read(SEXP value, const Setting_Entry& entry) {
  if constexpr (type == Setting_Type::Count) {
    const double number = Rcpp::as<double>(value);
    if (!(number > entry.lower - 1.0 && number < entry.upper + 1.0))
      throw std::invalid_argument(std::string(entry.name) + " must be a whole number from " +
                                  Number_Text(entry.lower) + " to " + Number_Text(entry.upper) +
                                  ", got " + std::to_string(number));
    // The check has to come before this cast, since converting NaN or a value outside the integer
    // type's range is undefined. The cast drops a fraction, so 10.7 becomes 10.
    return static_cast<arma::uword>(number);
  } else if constexpr (type == Setting_Type::Flag) {
    return Rcpp::as<double>(value) != 0;
  } else if constexpr (type == Setting_Type::Mode) {
    // The text becomes its position in setting_mode_names, and that number selects the mode. The
    // order of the names therefore carries meaning; Setting_Table_List indexes the same array with
    // the default.
    return Sweep_Mode_Named(static_cast<double>(
        Position_Of<setting_mode_names, std::size(setting_mode_names)>(
            entry.name, Rcpp::as<std::string>(value))));
  } else if constexpr (type == Setting_Type::Rule) {
    return Proposal_Rule_Named(static_cast<double>(
        Position_Of<setting_rule_names, std::size(setting_rule_names)>(
            entry.name, Rcpp::as<std::string>(value))));
  } else if constexpr (type == Setting_Type::Numbers) {
    // The entry's bounds are not applied to vectors, nor to optional numbers below.
    return Rcpp::as<arma::vec>(value);
  } else if constexpr (type == Setting_Type::Optional) {
    return Rcpp::as<double>(value);
  } else {
    return Read_Number(value, entry);
  }
}

// The entries in table order, so that the reader can hand each its entry.
enum class Setting_Index : std::size_t {
#define QUORVEX_SETTING_INDEX(name, type, value, lower, upper, unit, doc) name,
  QUORVEX_SETTINGS(QUORVEX_SETTING_INDEX)
#undef QUORVEX_SETTING_INDEX
};

}  // namespace

// Starts from a default Fit_Request and overwrites only what the list names. All names are checked
// before the first value is read, so a misspelt setting is reported ahead of any bad value.
Fit_Request Read_Fit_Request(SEXP list_sexp) {
  const Rcpp::List list(list_sexp);
  Fit_Request request;
  // An empty R list has no names, so it must return before the names are required.
  if (list.size() == 0) return request;
  const Rcpp::RObject given_names = list.names();
  if (given_names.isNULL()) throw std::invalid_argument("settings must be a named list");
  const Rcpp::CharacterVector names(given_names);
  for (R_xlen_t i = 0; i < names.size(); ++i) {
    const std::string name = Rcpp::as<std::string>(names[i]);
    bool known = false;
    for (const Setting_Entry& entry : setting_table) known = known || name == entry.name;
    if (!known)
      throw std::invalid_argument("unknown setting '" + name + "'; the settings are " +
                                  Known_Names());
  }
  // Each setting read where R's list names it (the first, as R's [[ does).
#define QUORVEX_SETTING_READ(name, kind, value, lower, upper, unit, doc)                  \
  if (list.containsElementNamed(#name))                                                   \
    request.name = Read<Setting_Type::kind>(                                              \
        list[#name], setting_table[static_cast<std::size_t>(Setting_Index::name)]);
  // Expands to one if statement per setting: `name` is both the list key and the field of the
  // request, and `kind` picks the branch of Read, whose result must fit that field.
  QUORVEX_SETTINGS(QUORVEX_SETTING_READ)
#undef QUORVEX_SETTING_READ
  return request;
}

// The result is tied to the request: solver.data holds addresses inside it, so the request must
// outlive the solver settings.
Solver_Settings Solver_Settings_Of(const Fit_Request& request) {
  Solver_Settings solver;
  solver.alpha = request.alpha;
  solver.num_models = request.num_models;
  solver.tolerance = request.tolerance;
  solver.max_iter = request.max_iter;
  solver.mode = request.mode;
  solver.active_set = request.active_set;
  // A request for 0 threads becomes 1, while 4 stays 4. The template argument is spelled out
  // because std::max needs both operands of one type.
  solver.num_threads = static_cast<unsigned>(std::max<arma::uword>(1, request.num_threads));
  solver.drop_constant_columns = request.drop_constant_columns;
  solver.folds_from_products = request.folds_from_products;
  solver.folds_share_rows = request.folds_share_rows;
  solver.shared_rows_min_values = request.shared_rows_min_values;
  solver.data = Data_Options_Of(request);
  solver.family = request.binomial ? Family::Binomial : Family::Gaussian;
  return solver;
}

// Vectors are not copied: each pointer set here refers to the value held by the request, which has
// to stay alive and unchanged while the options are in use. A vector that was not given leaves its
// pointer as Data_Options initialises it.
Data_Options Data_Options_Of(const Fit_Request& request) {
  Data_Options data;
  if (request.x_exponents) data.column_exponents = &*request.x_exponents;
  if (request.weights) data.weights = &*request.weights;
  if (request.penalty_factor) data.penalty_factors = &*request.penalty_factor;
  data.intercept = request.intercept;
  data.standardize = request.standardize;
  data.measure = request.absolute_error ? Error_Measure::Absolute : Error_Measure::Squared;
  // For a binomial request this replaces the measure just chosen from absolute_error.
  // binomial_measure is a position in the array, so it must be from 0 to 4: 0 selects Deviance and
  // 2 selects Auc.
  if (request.binomial) {
    static constexpr Error_Measure binomial_measures[] = {
        Error_Measure::Deviance, Error_Measure::Misclassification, Error_Measure::Auc,
        Error_Measure::Squared, Error_Measure::Absolute};
    data.measure = binomial_measures[request.binomial_measure];
  }
  return data;
}

// Builds parallel columns with one element per setting, in table order. The defaults need a list
// rather than a vector because some are text and others numbers.
Rcpp::List Setting_Table_List() {
  const R_xlen_t count = static_cast<R_xlen_t>(std::size(setting_table));
  Rcpp::CharacterVector name(count), type(count), unit(count), doc(count);
  Rcpp::List value(count);
  Rcpp::NumericVector lower(count), upper(count);
  // Indexed by the integer value of Setting_Type, so the order must follow that enum, and a new
  // type needs its text at the same position.
  static const char* const type_names[] = {"number", "count", "flag", "mode",
                                           "rule",   "numbers", "optional"};
  for (R_xlen_t i = 0; i < count; ++i) {
    const Setting_Entry& entry = setting_table[i];
    name[i] = entry.name;
    type[i] = type_names[static_cast<int>(entry.type)];
    switch (entry.type) {
      // The table stores the default mode as a position; R gets the name instead, the form in
      // which Read accepts it.
      case Setting_Type::Mode:
        value[i] = Rcpp::CharacterVector::create(
            setting_mode_names[static_cast<std::size_t>(entry.default_value)]);
        break;
      case Setting_Type::Rule:
        value[i] = Rcpp::CharacterVector::create(
            setting_rule_names[static_cast<std::size_t>(entry.default_value)]);
        break;
      case Setting_Type::Numbers:
      case Setting_Type::Optional:
        // These two types report NA as their default, whatever default_value holds.
        value[i] = Rcpp::NumericVector::create(NA_REAL);
        break;
      default:
        // The remaining types all go out as numeric vectors, flags included.
        value[i] = Rcpp::NumericVector::create(Default_Value(entry.type, entry.default_value));
    }
    lower[i] = entry.lower;
    upper[i] = entry.upper;
    unit[i] = entry.unit;
    doc[i] = entry.doc;
  }
  return Rcpp::List::create(Rcpp::Named("name") = name, Rcpp::Named("type") = type,
                            Rcpp::Named("default") = value, Rcpp::Named("lower") = lower,
                            Rcpp::Named("upper") = upper, Rcpp::Named("unit") = unit,
                            Rcpp::Named("doc") = doc);
}

}  // namespace quorvex
