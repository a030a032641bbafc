/*
 * Converts backgrounds between anchor points, Chebyshev coefficients and sampled values, and
 * decides which form an Nba value or a table shape stands for. The functions share no state: they
 * work on the tables and vectors passed in, and only the two code setters change their argument. A
 * Chebyshev table has 8 rows of 6, with coefficients in the even rows and their refinement codes
 * in the row below; two slot helpers fix this layout for reading, writing and setting codes.
 * Positions pass through the same normalisation before a fit and before an evaluation.
 */
#include "qxfunctions/controlfile/background_forms.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "qxfunctions/calculators/chebyshev.h"

namespace qx {

namespace {

constexpr std::size_t kChebRows = 8;
constexpr std::size_t kChebCols = 6;

// Six coefficients fill a row and the next row is left for their codes: j = 7 lies in row 2,
// column 1, with its code in row 3.
std::size_t coefficient_row(int j) { return static_cast<std::size_t>(2 * (j / 6)); }
std::size_t coefficient_col(int j) { return static_cast<std::size_t>(j % 6); }

bool is_chebyshev_shape(const PcrTable& table) { return table.rows == kChebRows && table.cols == kChebCols; }

}  // namespace

// Any count of three or more means points, which is why the two fixed codes have to lie below
// that.
std::optional<BackgroundType> background_type_for_nba(int nba) {
  if (nba > 2) return BackgroundType::POINTS;
  if (nba == kNbaChebyshev) return BackgroundType::CHEBYSHEV;
  if (nba == kNbaFourier) return BackgroundType::FOURIER;
  return std::nullopt;
}

// The column counts 3, 6 and 2 keep the forms apart. One anchor row is enough here, while
// check_background_shape asks for three before a table may be stored.
std::optional<BackgroundType> background_type_for_shape(const PcrTable& table) {
  if (table.rows > 0 && table.cols == 3) return BackgroundType::POINTS;
  if (is_chebyshev_shape(table)) return BackgroundType::CHEBYSHEV;
  if (table.rows == 1 && table.cols == 2) return BackgroundType::FOURIER;
  return std::nullopt;
}

const char* background_type_name(BackgroundType form) {
  switch (form) {
    case BackgroundType::POINTS:
      return "POINTS";
    case BackgroundType::CHEBYSHEV:
      return "CHEBYSHEV";
    case BackgroundType::FOURIER:
      return "FOURIER";
  }
  return "";
}

void check_background_shape(const PcrTable& table, BackgroundType form) {
  // Rows and columns can be set apart from the values, so the product is compared first; otherwise
  // cell access could run past the data.
  bool ok = table.values.size() == table.rows * table.cols;
  switch (form) {
    case BackgroundType::POINTS:
      // Fewer than three rows would give an Nba the reader takes for "no background".
      ok = ok && table.rows >= 3 && table.cols == 3;
      break;
    case BackgroundType::CHEBYSHEV:
      ok = ok && is_chebyshev_shape(table);
      break;
    case BackgroundType::FOURIER:
      ok = ok && table.rows == 1 && table.cols == 2;
      break;
  }
  if (!ok)
    throw std::invalid_argument(std::string("Wrong shape of for background type ") +
                                background_type_name(form));
}

PcrTable chebyshev_table_from_coefficients(const std::vector<double>& coefficients) {
  // A coefficient with j = 24 would land in row 8, one past the last row.
  if (coefficients.size() > kChebyshevSlots)
    throw std::invalid_argument("A Chebyshev background holds at most 24 coefficients");
  PcrTable table(kChebRows, kChebCols);
  for (int j = 0; j < static_cast<int>(coefficients.size()); ++j)
    table.at(coefficient_row(j), coefficient_col(j)) = coefficients[static_cast<std::size_t>(j)];
  return table;
}

std::vector<double> chebyshev_coefficients_from_table(const PcrTable& table) {
  // The shape check comes first because the slot helpers assume the 8 by 6 layout.
  check_background_shape(table, BackgroundType::CHEBYSHEV);
  std::vector<double> c(kChebyshevSlots);
  for (int j = 0; j < kChebyshevSlots; ++j)
    c[static_cast<std::size_t>(j)] = table.at(coefficient_row(j), coefficient_col(j));
  return c;
}

PcrTable anchor_rows_to_chebyshev(const PcrTable& points, int order) {
  // An expansion of order n has n + 1 coefficients, so order 23 fills all 24 slots.
  if (order < 0 || order > kChebyshevMaxOrder)
    throw std::invalid_argument("Order of required chebyshev expansion exceed the maximum order (23)");
  // Two columns are enough because the refinement codes play no part in the fit.
  if (points.cols < 2) throw std::invalid_argument("Anchor points need a position and an intensity");
  std::vector<double> x(points.rows), y(points.rows);
  for (std::size_t r = 0; r < points.rows; ++r) {
    x[r] = points.at(r, 0);
    y[r] = points.at(r, 1);
  }
  return chebyshev_table_from_coefficients(chebyshev_fit(normalise_to_chebyshev_range(x), y, order));
}

// Every slot keeps its own polynomial degree: a zero coefficient in the middle contributes nothing but
// does not shift the later terms onto lower polynomials.
std::vector<double> chebyshev_table_values(const PcrTable& table, const std::vector<double>& x) {
  // Trailing zeros are dropped since they add nothing to the sum: 5, 0, 2, 0, ... is evaluated as
  // 5, 0, 2. A table of zeros hands the evaluator an empty list.
  auto coefficients = chebyshev_coefficients_from_table(table);
  while (!coefficients.empty() && coefficients.back() == 0.0) coefficients.pop_back();
  return chebyshev_evaluate(coefficients, normalise_to_chebyshev_range(x));
}

// Gives evenly spaced indices and adds the last one if the step misses it, so the result can be
// longer than `points`: count 10 with points 4 has step 2 and gives 0, 2, 4, 6, 8, 9.
std::vector<std::size_t> resample_indices(std::size_t count, int points) {
  if (points < 1) throw std::invalid_argument("The number of anchor points must be at least 1");
  std::vector<std::size_t> idx;
  if (count == 0) return idx;
  // Integer division gives 0 when more points are asked for than exist; the floor of 1 then takes
  // every index and keeps the loop moving.
  const std::size_t step = std::max<std::size_t>(1, count / static_cast<std::size_t>(points));
  for (std::size_t i = 0; i < count; i += step) idx.push_back(i);
  if (idx.back() != count - 1) idx.push_back(count - 1);
  return idx;
}

// Expects `xa` in ascending order. Positions outside the anchors take the nearest end value
// instead of being extrapolated, and missing or unequal anchor lists give zeros.
std::vector<double> interpolate_anchor_points(const std::vector<double>& xa, const std::vector<double>& ya,
                                              const std::vector<double>& x) {
  std::vector<double> out(x.size(), 0.0);
  if (xa.empty() || xa.size() != ya.size()) return out;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double v = x[i];
    if (v <= xa.front()) {
      out[i] = ya.front();
    } else if (v >= xa.back()) {
      out[i] = ya.back();
    } else {
      // The end cases are already handled, so an anchor strictly above v exists and has one before
      // it. With anchors (10, 100) and (20, 200), v = 15 gives 100 + 100 * 5 / 10 = 150.
      const auto hi = static_cast<std::size_t>(std::upper_bound(xa.begin(), xa.end(), v) - xa.begin());
      const std::size_t lo = hi - 1;
      const double span = xa[hi] - xa[lo];
      out[i] = span == 0.0 ? ya[hi] : ya[lo] + (ya[hi] - ya[lo]) * (v - xa[lo]) / span;
    }
  }
  return out;
}

// Both ends are included when the step fits: 10 to 11 in steps of 0.02 gives 51 positions.
std::vector<double> background_sample_positions(double thmin, double step, double thmax) {
  std::vector<double> x;
  // The negated comparisons also catch NaN, which would make the point count below meaningless.
  if (!(step > 0.0) || !(thmax >= thmin)) return x;
  // Counting the points first keeps the grid free of accumulated rounding: a step such as 0.02 must
  // neither lose nor gain the last point.
  const auto n = static_cast<std::size_t>(std::floor((thmax - thmin) / step + 1e-6)) + 1;
  x.reserve(n);
  for (std::size_t k = 0; k < n; ++k) x.push_back(thmin + static_cast<double>(k) * step);
  return x;
}

// Overwrites every code: with `refine` false all become 0, otherwise points inside an excluded
// region do. A region includes its start but not its end, so 20 to 25 switches off a point at 20
// and leaves one at 25 on.
void set_point_codes(PcrTable& points, bool refine, const PcrTable& excluded) {
  if (points.cols < 3) return;
  for (std::size_t r = 0; r < points.rows; ++r) {
    const double position = points.at(r, 0);
    bool on = refine;
    if (on && excluded.cols >= 2) {
      for (std::size_t e = 0; e < excluded.rows; ++e)
        if (excluded.at(e, 0) <= position && position < excluded.at(e, 1)) on = false;
    }
    points.at(r, 2) = on ? 1.0 : 0.0;
  }
}

// Refines every slot up to the last coefficient above 1e-10 in size, gaps included: 5, 0, 2
// followed by zeros gives `used` = 3 and codes 1, 1, 1, 0, ... Without `refine`, `used` stays 0
// and all codes are cleared.
void set_chebyshev_codes(PcrTable& table, bool refine) {
  const auto coefficients = chebyshev_coefficients_from_table(table);
  int used = 0;
  if (refine)
    for (int j = 0; j < kChebyshevSlots; ++j)
      if (std::abs(coefficients[static_cast<std::size_t>(j)]) > 1e-10) used = j + 1;
  // Only the code rows are written, so the coefficients keep their values.
  for (int j = 0; j < kChebyshevSlots; ++j)
    table.at(coefficient_row(j) + 1, coefficient_col(j)) = j < used ? 1.0 : 0.0;
}

}  // namespace qx
