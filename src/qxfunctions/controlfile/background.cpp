// PcrIO background operations: stored forms, conversions, refinement codes and the sampled curve.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

#include "qxfunctions/controlfile/background_forms.h"
#include "qxfunctions/controlfile/pcr.h"
#include "qxfunctions/calculators/chebyshev.h"

namespace qx {

namespace {

int nba_of(const PcrIO& pcr, PattIndex patt) {
  const PcrValue v = pcr.get_flags_global("nba", patt);
  if (!v.is_int()) throw PcrError("The Nba flag is not an integer");
  return static_cast<int>(v.as_int());
}

double range_flag(const PcrIO& pcr, const char* tag, PattIndex patt) {
  const PcrValue v = pcr.get_flags_global(tag, patt);
  if (!v.is_number()) throw PcrError(std::string("The range flag ") + tag + " is not a number");
  return v.number();
}

/// The stored background table of a pattern, whatever Nba says, or null.
const PcrTable* stored_table(const PcrIO& pcr, PattIndex patt) {
  // The key includes the pattern, so each pattern has its own table. This store is separate from
  // the `background` member, which holds the sampled curve.
  return pcr.custom_pcr.get_if<PcrTable>(pcr.patt_key("background", patt));
}

}  // namespace

// Needs both a recognised Nba and a stored table. The form comes from Nba alone and is not
// compared with the table's shape. The table is a copy, so changes to it take effect only through
// replace_background.
std::optional<std::pair<PcrTable, BackgroundType>> PcrIO::get_background(PattIndex patt) const {
  const auto form = background_type_for_nba(nba_of(*this, patt));
  const PcrTable* table = stored_table(*this, patt);
  if (!form || !table) return std::nullopt;
  return std::make_pair(*table, *form);
}

// The shape is checked before anything is written, so a wrong table throws and leaves both Nba and
// the stored table as they were.
void PcrIO::replace_background(const PcrTable& table, PattIndex patt, BackgroundType form) {
  check_background_shape(table, form);
  PcrTable stored = table;
  stored.integer = form == BackgroundType::FOURIER;
  if (stored.integer)
    for (double& v : stored.values) v = std::round(v);
  // For points Nba is the row count itself, so 12 anchors store 12; the other two forms use fixed
  // codes.
  const int nba = form == BackgroundType::POINTS      ? static_cast<int>(table.rows)
                  : form == BackgroundType::CHEBYSHEV ? kNbaChebyshev
                                                      : kNbaFourier;
  // Nba and the table describe the same background and have to change together, or get_background
  // would pair a table with the wrong form.
  edit_flags_global("nba", nba, patt);
  custom_pcr.set(patt_key("background", patt), std::move(stored));
}

void PcrIO::remove_background(PattIndex patt) {
  edit_flags_global("nba", 0, patt);
  custom_pcr.erase(patt_key("background", patt));
}

void PcrIO::transform_anchor_to_cheb(int order, PattIndex patt) {
  if (order < 0 || order > kChebyshevMaxOrder)
    throw std::invalid_argument("Order of required chebyshev expansion exceed the maximum order (23)");
  const PcrTable* table = stored_table(*this, patt);
  // Only the column count decides here, not Nba; a table that does not hold anchors is left alone
  // without an error.
  if (!table || table->cols != 3) return;
  replace_background(anchor_rows_to_chebyshev(*table, order), patt, BackgroundType::CHEBYSHEV);
}

std::vector<std::vector<double>> PcrIO::expand_chebyshev_polinomial(const std::vector<double>& x, int n) {
  return qx::expand_chebyshev_polinomial(x, n);
}

std::vector<double> PcrIO::transform_cheb_to_background(const std::vector<double>& x, PattIndex patt) const {
  const PcrTable* table = stored_table(*this, patt);
  // An empty result means there is no Chebyshev table, which transform_cheb_to_anchor takes as
  // nothing to do.
  if (!table || background_type_for_shape(*table) != BackgroundType::CHEBYSHEV) return {};
  return chebyshev_table_values(*table, x);
}

void PcrIO::transform_cheb_to_anchor(const std::vector<double>& x, PattIndex patt, int npoints) {
  const std::vector<double> values = transform_cheb_to_background(x, patt);
  if (values.empty()) return;
  const auto idx = resample_indices(values.size(), npoints);
  // With fewer than two indices the unsigned subtraction below would wrap round to a huge row
  // count.
  if (idx.size() < 2) return;
  // The first and last samples are dropped. With 100 values and npoints 10 the indices are 0, 10,
  // ... 90, 99, which leaves nine anchors at 10 to 90. With npoints 3 they are 0, 33, 66, 99, and
  // the two remaining anchors make replace_background throw.
  PcrTable points(idx.size() - 2, 3);
  for (std::size_t k = 1; k + 1 < idx.size(); ++k) {
    points.at(k - 1, 0) = x[idx[k]];
    points.at(k - 1, 1) = values[idx[k]];
  }
  replace_background(points, patt, BackgroundType::POINTS);
}

void PcrIO::edit_background_code(bool refine, PattIndex patt) {
  auto background = get_background(patt);
  if (!background) return;
  auto& [table, form] = *background;
  // A pattern without excluded regions passes an empty table, so every point gets the requested
  // code.
  if (form == BackgroundType::POINTS) {
    set_point_codes(table, refine, get_excluded(patt).value_or(PcrTable()));
  } else if (form == BackgroundType::CHEBYSHEV) {
    set_chebyshev_codes(table, refine);
  } else {
    // The Fourier form has no code column, so there is nothing to switch.
    return;
  }
  replace_background(table, patt, form);
}

// The form is taken from the stored table's shape, not from Nba: the editors switch Nba to Fourier
// filtering first and then save the curve of the background that was in force before.
void PcrIO::save_background(PattIndex patt) {
  const std::vector<double> x = background_sample_positions(
      range_flag(*this, "thmin", patt), range_flag(*this, "step", patt), range_flag(*this, "thmax", patt));
  const PcrTable* table = stored_table(*this, patt);
  // Stays empty for a missing table or an unknown shape; an empty optional equals neither form
  // below, so no curve is computed.
  const auto form = table ? background_type_for_shape(*table) : std::nullopt;
  std::vector<double> y;
  if (form == BackgroundType::POINTS) {
    // Row numbers are sorted instead of the table, which stays in its stored order. Interpolation
    // needs ascending positions, and the stable sort keeps rows with equal positions in their
    // stored order.
    std::vector<std::size_t> order(table->rows);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return table->at(a, 0) < table->at(b, 0); });
    std::vector<double> xa, ya;
    for (std::size_t r : order) {
      xa.push_back(table->at(r, 0));
      ya.push_back(table->at(r, 1));
    }
    y = interpolate_anchor_points(xa, ya, x);
  } else if (form == BackgroundType::CHEBYSHEV && x.size() >= 2) {
    y = chebyshev_table_values(*table, x);
  }
  // Stays empty when no values were computed, and is still assigned below, so a curve from an
  // earlier call does not survive.
  PcrTable curve;
  if (!y.empty()) {
    curve = PcrTable(x.size(), 2);
    for (std::size_t i = 0; i < x.size(); ++i) {
      curve.at(i, 0) = x[i];
      curve.at(i, 1) = y[i];
    }
  }
  background[patt] = std::move(curve);
}

}  // namespace qx
