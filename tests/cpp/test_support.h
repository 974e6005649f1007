// Small helpers shared by the C++ suites.
#ifndef QUORVEX_TEST_SUPPORT_H
#define QUORVEX_TEST_SUPPORT_H

#include <cstring>
#include <exception>
#include <initializer_list>
#include <string>

#include "host.h"

// The message of the exception `call` raises, or "no error".
template <typename Call>
std::string Error_Text(Call&& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

// A one-column matrix (a brace list of one-element rows is ambiguous).
inline arma::mat Column(std::initializer_list<double> values) {
  return arma::mat(arma::vec(values));
}

// Same shape and the same bits in every element.
inline bool Bitwise_Equal(const arma::mat& a, const arma::mat& b) {
  if (a.n_rows != b.n_rows || a.n_cols != b.n_cols) return false;
  // memcmp must not see the null data pointer of an empty matrix.
  return a.n_elem == 0 || std::memcmp(a.memptr(), b.memptr(), a.n_elem * sizeof(double)) == 0;
}

#endif
