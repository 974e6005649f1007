// The table of the package's settings and its reader.
#include "settings_table.h"

#include <cstring>
#include <stdexcept>

namespace quorvex {

namespace {

// Defaults are cv.quorvex's; num_threads and the two flags cv.quorvex
// always sets (its threads from the cores it may use) default to one thread
// and off.
constexpr Setting_Entry table[] = {
    {"num_models", Setting_Type::Count, 10},
    {"alpha", Setting_Type::Number, 1.0},
    {"tolerance", Setting_Type::Number, 1e-8},
    {"max_iter", Setting_Type::Count, 1e5},
    {"num_lambdas_sparsity", Setting_Type::Count, 100},
    {"num_lambdas_diversity", Setting_Type::Count, 25},
    {"num_folds", Setting_Type::Count, 10},
    {"lambda_min_ratio", Setting_Type::Number, 0},  // 0: the native rule's floor
    {"num_threads", Setting_Type::Count, 1},
    {"poll_interval", Setting_Type::Number, 0.1},  // seconds between polls of R
    {"mode", Setting_Type::Mode, 0},  // automatic
    {"final_sparsity_cv", Setting_Type::Flag, 0},
    {"drop_constant_columns", Setting_Type::Flag, 0},
    // Folds of the cached mode from the products of the whole data (0: a
    // copy of every fold's rows, as the registered routines).
    {"folds_from_products", Setting_Type::Flag, 1},
    // Folds of the screened mode from one shared copy of x (0: a copy of
    // every fold's rows, as the registered routines).
    {"folds_share_rows", Setting_Type::Flag, 1},
    // ... when x holds at least this many values (2^17: 1 MiB). Smaller
    // copies cost little memory on any number of threads, and their fits
    // are faster (on the 60 x 401 and 28 x 268 spectra about 10 %).
    {"shared_rows_min_values", Setting_Type::Count, 131072},
    // Data options (see Data_Options): weights and penalty factors absent
    // for all 1; absolute_error for the mean absolute error of the CV.
    {"weights", Setting_Type::Numbers, 0},
    {"penalty_factor", Setting_Type::Numbers, 0},
    {"intercept", Setting_Type::Flag, 1},
    {"standardize", Setting_Type::Flag, 1},
    {"absolute_error", Setting_Type::Flag, 0},
    // Powers of two the columns of x were scaled by (see Data_Options).
    {"x_exponents", Setting_Type::Numbers, 0},
    // The tuned search (absent: the registered routine's alternation).
    {"diversity_rule", Setting_Type::Rule, 0},
    {"diversity_margin", Setting_Type::Number, 0},
    {"lambdas_sparsity", Setting_Type::Numbers, 0},  // a given sparsity grid
    {"lambda_diversity", Setting_Type::Number, 0},   // a given diversity penalty
};

const Setting_Entry* Find(const char* name) {
  for (const Setting_Entry& entry : table)
    if (std::strcmp(entry.name, name) == 0) return &entry;
  return nullptr;
}

std::string Known_Names() {
  std::string names;
  for (const Setting_Entry& entry : table) names += std::string(names.empty() ? "" : ", ") + entry.name;
  return names;
}

}  // namespace

Setting_Values::Setting_Values(SEXP list) : list_(list) {
  if (list_.size() == 0) return;
  const Rcpp::RObject given_names = list_.names();
  if (given_names.isNULL()) throw std::invalid_argument("settings must be a named list");
  const Rcpp::CharacterVector names(given_names);
  for (R_xlen_t i = 0; i < names.size(); ++i) {
    const std::string name = Rcpp::as<std::string>(names[i]);
    if (Find(name.c_str()) == nullptr)
      throw std::invalid_argument("unknown setting '" + name + "'; the settings are " +
                                  Known_Names());
  }
}

const Setting_Entry& Setting_Values::Entry(const char* name, const Setting_Type& type) const {
  const Setting_Entry* entry = Find(name);
  if (entry == nullptr || entry->type != type)
    throw std::logic_error(std::string("setting ") + name + " read with another type");
  return *entry;
}

bool Setting_Values::Given(const char* name) const { return list_.containsElementNamed(name); }

double Setting_Values::Number(const char* name) const {
  const Setting_Entry& entry = Entry(name, Setting_Type::Number);
  return Given(name) ? Rcpp::as<double>(list_[name]) : entry.default_value;
}

arma::uword Setting_Values::Count(const char* name) const {
  const Setting_Entry& entry = Entry(name, Setting_Type::Count);
  const double value = Given(name) ? Rcpp::as<double>(list_[name]) : entry.default_value;
  if (!(value > -1.0 && value < 4294967296.0))
    throw std::invalid_argument(std::string(name) +
                                " must be a whole number from 0 to 4294967295, got " +
                                std::to_string(value));
  return static_cast<arma::uword>(value);
}

bool Setting_Values::Flag(const char* name) const {
  const Setting_Entry& entry = Entry(name, Setting_Type::Flag);
  return (Given(name) ? Rcpp::as<double>(list_[name]) : entry.default_value) != 0;
}

Sweep_Mode Setting_Values::Mode(const char* name) const {
  Entry(name, Setting_Type::Mode);
  if (!Given(name)) return Sweep_Mode::Automatic;
  const std::string mode = Rcpp::as<std::string>(list_[name]);
  if (mode == "automatic") return Sweep_Mode::Automatic;
  if (mode == "plain") return Sweep_Mode::Plain;
  if (mode == "vector") return Sweep_Mode::Vector;
  if (mode == "cached") return Sweep_Mode::Cached;
  if (mode == "screened") return Sweep_Mode::Screened;
  throw std::invalid_argument(std::string(name) +
                              " must be one of automatic, plain, vector, cached, screened");
}

Choice_Rule Setting_Values::Rule(const char* name) const {
  Entry(name, Setting_Type::Rule);
  if (!Given(name)) return Choice_Rule::Specified;
  const std::string rule = Rcpp::as<std::string>(list_[name]);
  if (rule == "min") return Choice_Rule::Min;
  if (rule == "1se") return Choice_Rule::One_Se;
  throw std::invalid_argument(std::string(name) + " must be one of min, 1se");
}

arma::vec Setting_Values::Numbers(const char* name) const {
  Entry(name, Setting_Type::Numbers);
  return Rcpp::as<arma::vec>(list_[name]);
}

}  // namespace quorvex
