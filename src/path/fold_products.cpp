// Folds of the cached mode from the products of the whole data. With z the
// rows of [x, y] less a shared centre c, v the weights, R the training rows
// and W their weight, the fold's sums are S_R = S - S_test and t_R = t -
// t_test; its means are c + t_R / W, and its centred products
// C = S_R - t_R t_R' / W (without intercept the raw ones, S_R + t_R c' +
// c t_R' + W c c'). Its standardised data then have x~_j' x~_k / n =
// C_jk / (W s_j s_k) and x~_j' y~ / n = C_jy / (W s_j s_y), with
// s_j = sqrt(C_jj / W): the rescaled weights v n / W of the copy cancel.
#include "fold_products.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Rows summed per product of a block with itself: the block's memory stays
// small, and the matrix library's product does the work.
constexpr arma::uword block_rows = 256;

// Adds the products of `count` rows to `out` (sized), row r of them being
// row row_of(r) of x.
template <typename Row_Of>
void Add_Products(const arma::mat& x, const arma::vec& y, const arma::vec& centre,
                  const arma::vec* weights, const arma::uword count, Row_Of row_of,
                  Row_Products& out) {
  const arma::uword p = x.n_cols;
  arma::mat z;
  arma::vec v;
  for (arma::uword start = 0; start < count; start += block_rows) {
    const arma::uword m = std::min(block_rows, count - start);
    z.set_size(m, p + 1);
    for (arma::uword j = 0; j <= p; ++j) {
      const double* column = j < p ? x.colptr(j) : y.memptr();
      double* to = z.colptr(j);
      for (arma::uword r = 0; r < m; ++r) to[r] = column[row_of(start + r)] - centre[j];
    }
    if (weights == nullptr) {
      out.sums += arma::sum(z, 0).t();
      out.weight += static_cast<double>(m);
    } else {
      v.set_size(m);
      for (arma::uword r = 0; r < m; ++r) v[r] = (*weights)[row_of(start + r)];
      out.sums += z.t() * v;
      out.weight += arma::accu(v);
      z.each_col() %= arma::sqrt(v);
    }
    out.products += z.t() * z;
  }
}

Row_Products Zero_Products(const arma::uword p) {
  Row_Products out;
  out.products.zeros(p + 1, p + 1);
  out.sums.zeros(p + 1);
  return out;
}

// The shared products are summed in parts of consecutive rows, on threads,
// then added in order. The number of parts follows from the shape alone (so
// the sums are the same on any number of threads): at most 8, and their
// products together at most half the size of x.
arma::uword Parts_Of(const arma::uword n, const arma::uword p) {
  return std::max<arma::uword>(1, std::min<arma::uword>(8, n / (2 * (p + 1))));
}

}  // namespace

Shared_Products Share_Products(const arma::mat& x, const arma::vec& y, const arma::vec* weights,
                               const unsigned num_threads, Run_Control* control) {
  const arma::uword p = x.n_cols;
  Shared_Products shared;
  shared.centre.set_size(p + 1);
  shared.centre.head(p) = arma::mean(x, 0).t();
  shared.centre[p] = arma::mean(y);
  const arma::uword n = x.n_rows, parts = Parts_Of(n, p);
  std::vector<Row_Products> sums(parts, Zero_Products(p));
  Run_Tasks(parts, num_threads, control, [&](const arma::uword t) {
    const arma::uword first = t * n / parts, end = (t + 1) * n / parts;
    Add_Products(x, y, shared.centre, weights, end - first,
                 [first](const arma::uword r) { return first + r; }, sums[t]);
  });
  shared.all = std::move(sums[0]);
  for (arma::uword t = 1; t < parts; ++t) {
    shared.all.products += sums[t].products;
    shared.all.sums += sums[t].sums;
    shared.all.weight += sums[t].weight;
  }
  return shared;
}

bool Fold_From_Products(const arma::mat& x, const arma::vec& y, const arma::vec* weights,
                        const Shared_Products& shared, const arma::uvec& test_rows,
                        const arma::uvec& columns, const Data_Options& fold_options,
                        Grid_Data& data) {
  const arma::uword p = x.n_cols, q = columns.n_elem;
  Row_Products held_out = Zero_Products(p);
  Add_Products(x, y, shared.centre, weights, test_rows.n_elem,
               [&](const arma::uword r) { return test_rows[r]; }, held_out);
  arma::uvec kept(q + 1);
  kept.head(q) = columns;
  kept[q] = p;
  const double W = shared.all.weight - held_out.weight;
  if (!(W > 0)) return false;
  const arma::vec t = shared.all.sums(kept) - held_out.sums(kept);
  const arma::vec c = shared.centre(kept);
  // Entry (k, l) of the training sums S_R, centred (intercept) or raw. One
  // entry at a time, so that a fold holds no more than its held-out sums
  // and its cross-products.
  const auto centred = [&](const arma::uword k, const arma::uword l) {
    const double S = shared.all.products(kept[k], kept[l]) - held_out.products(kept[k], kept[l]);
    return S - t[k] * t[l] / W;
  };
  const auto fold_sum = [&](const arma::uword k, const arma::uword l) {
    if (fold_options.intercept) return centred(k, l);
    const double S = shared.all.products(kept[k], kept[l]) - held_out.products(kept[k], kept[l]);
    return S + t[k] * c[l] + c[k] * t[l] + W * c[k] * c[l];
  };
  arma::vec sd(q + 1), centred_squares(q + 1);
  for (arma::uword k = 0; k <= q; ++k) {
    centred_squares[k] = centred(k, k);
    if (!(16 * centred_squares[k] >= shared.all.products(kept[k], kept[k]))) return false;
    sd[k] = std::sqrt(fold_sum(k, k) / W);
  }
  Standardised_Products products;
  products.xtx.set_size(q, q);
  for (arma::uword l = 0; l < q; ++l)
    for (arma::uword k = 0; k < q; ++k)
      products.xtx.at(k, l) = fold_sum(k, l) / (W * sd[k]) / sd[l];
  products.xty.set_size(q);
  for (arma::uword k = 0; k < q; ++k)
    products.xty[k] = fold_sum(k, q) / (W * sd[q]) / sd[k];
  const bool finite = products.xtx.is_finite() && products.xty.is_finite();
  data.standardised.x = std::move(products);
  if (fold_options.intercept) {
    data.mu_x = (c.head(q) + t.head(q) / W).t();
    data.y_mean = c[q] + t[q] / W;
  } else {
    data.mu_x.zeros(1, q);
    data.y_mean = 0;
  }
  const arma::rowvec sd_x = sd.head(q).t();
  data.sd_ratio = sd.head(q) / sd[q];
  data.y_sd = sd[q];
  const arma::rowvec centred_sd = arma::sqrt(centred_squares.head(q) / W).t();
  data.standardised.factors = Stated_Penalty_Factors(fold_options, sd_x, centred_sd);
  return finite && data.sd_ratio.is_finite();
}
