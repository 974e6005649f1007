// The settings of the package's routines read from R's named list into a
// typed request, through the one table of setting_table.h: every name must
// be in the table (a misspelt setting cannot quietly take a default), every
// value must have its type and lie in its range; what is not given keeps
// the table's default.
#ifndef QUORVEX_SETTINGS_TABLE_H
#define QUORVEX_SETTINGS_TABLE_H

#include "driver.h"
#include "host.h"
#include "setting_table.h"
#include "settings.h"

#include <optional>

namespace quorvex {

// The C++ type of a setting of each type.
template <Setting_Type type>
struct Setting_Value;
template <> struct Setting_Value<Setting_Type::Number> { using type = double; };
template <> struct Setting_Value<Setting_Type::Count> { using type = arma::uword; };
template <> struct Setting_Value<Setting_Type::Flag> { using type = bool; };
template <> struct Setting_Value<Setting_Type::Mode> { using type = Sweep_Mode; };
template <> struct Setting_Value<Setting_Type::Rule> { using type = Proposal_Rule; };
template <> struct Setting_Value<Setting_Type::Numbers> { using type = std::optional<arma::vec>; };
template <> struct Setting_Value<Setting_Type::Optional> { using type = std::optional<double>; };

// A setting's default as its C++ value.
inline double Default_Value(const Setting_Type type, const double value) {
  return type == Setting_Type::Count ? static_cast<double>(static_cast<arma::uword>(value)) : value;
}

// Every setting of the table as a typed member, at its default.
struct Fit_Request {
#define QUORVEX_REQUEST_MEMBER(name, kind, value, lower, upper, unit, doc) \
  Setting_Value<Setting_Type::kind>::type name = Default_Of<Setting_Type::kind>(value);
  QUORVEX_SETTINGS(QUORVEX_REQUEST_MEMBER)
#undef QUORVEX_REQUEST_MEMBER

 private:
  template <Setting_Type type>
  static typename Setting_Value<type>::type Default_Of(const double value) {
    if constexpr (type == Setting_Type::Count) return static_cast<arma::uword>(value);
    else if constexpr (type == Setting_Type::Flag) return value != 0;
    else if constexpr (type == Setting_Type::Mode) return Sweep_Mode_Named(value);
    else if constexpr (type == Setting_Type::Rule) return Proposal_Rule_Named(value);
    else if constexpr (type == Setting_Type::Numbers || type == Setting_Type::Optional) return {};
    else return value;
  }
};

// The request of a named list (an empty list: every default).
Fit_Request Read_Fit_Request(SEXP list);

// The fit settings and data options of a request; the vectors the options
// point to are the request's, which must outlive them.
Solver_Settings Solver_Settings_Of(const Fit_Request& request);
Data_Options Data_Options_Of(const Fit_Request& request);

// The table as an R list of columns: name, type, default (a number, or a
// name for modes and rules, NA when absent), lower, upper, unit, doc.
Rcpp::List Setting_Table_List();

}  // namespace quorvex

#endif
