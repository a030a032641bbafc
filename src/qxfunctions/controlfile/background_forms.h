// Background forms of a control file: the form chosen by Nba and the pure conversions between forms.
#pragma once

#include <optional>
#include <vector>

#include "qxfunctions/controlfile/pcr.h"

namespace qx {

inline constexpr int kChebyshevSlots = 24;
inline constexpr int kChebyshevMaxOrder = kChebyshevSlots - 1;
inline constexpr int kNbaChebyshev = -5;
inline constexpr int kNbaFourier = -2;

/// The form announced by an Nba flag: > 2 points, -5 Chebyshev, -2 Fourier filtering, else none.
std::optional<BackgroundType> background_type_for_nba(int nba);

/// The form a stored table has by its shape: 3 columns points, 8 x 6 Chebyshev, 1 x 2 Fourier.
std::optional<BackgroundType> background_type_for_shape(const PcrTable& table);

/// "POINTS", "CHEBYSHEV" or "FOURIER".
const char* background_type_name(BackgroundType form);

/// Throws std::invalid_argument("Wrong shape of for background type <FORM>") unless the table fits the
/// form: 3 columns and at least 3 rows for points, exactly 8 x 6 for Chebyshev, exactly 1 x 2 for
/// Fourier filtering.
void check_background_shape(const PcrTable& table, BackgroundType form);

/// Lays up to 24 coefficients out as the 8 x 6 table: coefficient j in row 2*(j/6), column j%6;
/// the odd rows hold the refinement codes (all 0 here).
PcrTable chebyshev_table_from_coefficients(const std::vector<double>& coefficients);

/// The 24 coefficient slots of an 8 x 6 Chebyshev table, in order.
std::vector<double> chebyshev_coefficients_from_table(const PcrTable& table);

/// Anchor points (position, intensity, code) -> 8 x 6 Chebyshev table of the given order, positions
/// normalised by the first and last anchor. Throws std::invalid_argument for an order outside 0..23,
/// fewer than two anchors or anchors whose first and last positions coincide.
PcrTable anchor_rows_to_chebyshev(const PcrTable& points, int order);

/// Background of an 8 x 6 Chebyshev table at x, normalised by the first and last x.
std::vector<double> chebyshev_table_values(const PcrTable& table, const std::vector<double>& x);

/// Indices of every step-th value (step = count / points, at least 1) starting at 0, ending with the
/// last index exactly once. Throws std::invalid_argument when points < 1.
std::vector<std::size_t> resample_indices(std::size_t count, int points);

/// Linear interpolation through (xa, ya), ascending xa; flat beyond the first and last anchor.
std::vector<double> interpolate_anchor_points(const std::vector<double>& xa, const std::vector<double>& ya,
                                              const std::vector<double>& x);

/// x = thmin + k * step for k = 0, 1, ... up to thmax (thmax included when it lies on the grid, within a
/// small rounding tolerance). Empty when step <= 0 or thmax < thmin.
std::vector<double> background_sample_positions(double thmin, double step, double thmax);

/// Refinement codes of anchor points: 1 everywhere except anchors with low <= position < high for an
/// excluded region (low, high), which get 0; refine off gives 0 everywhere.
void set_point_codes(PcrTable& points, bool refine, const PcrTable& excluded);

/// Refinement codes of a Chebyshev table: 1 for every slot up to the last coefficient with
/// |c| > 1e-10, 0 after it; refine off gives 0 everywhere.
void set_chebyshev_codes(PcrTable& table, bool refine);

}  // namespace qx
