// qxtool hkl: allowed reflections of a space group between two sinθ/λ limits.
#include <cmath>
#include <cstdio>

#include "dravon/reflections.h"
#include "qxtool/args.h"
#include "qxtool/command.h"

namespace qxtool {
namespace {

/// Index triples searched at most (about 50 million: a few hundred MB of work space).
constexpr double kMaxIndexBox = 5e7;

int run_hkl(const std::vector<std::string>& args) {
  const ArgList list(args);
  if (!list.positional().empty())
    throw UsageError{"unexpected argument '" + list.positional().front() +
                     "' (quote a symbol with blanks: --sg \"F d -3 m\")"};
  const std::vector<std::string> cell_text = list.values("cell");
  if (cell_text.size() != 6) throw UsageError{"--cell needs six values"};
  double p[6];
  for (int i = 0; i < 6; ++i) p[i] = parse_real(cell_text[i], "--cell");
  const std::string symbol = list.required("sg");
  const double smin = list.real("smin", 0.0);
  const double smax = parse_real(list.required("smax"), "--smax");
  // The index box searched grows with (smax * cell edge)^3; refuse what no memory could hold.
  double box = 1.0;
  for (int i = 0; i < 3; ++i) box *= 2.0 * std::ceil(2.0 * smax * std::fabs(p[i])) + 1.0;
  if (!std::isfinite(box) || box > kMaxIndexBox)
    throw UsageError{"--smax " + list.required("smax") + " gives too many reflections for this cell"};
  const dravon::ReflectionList r = dravon::gen_hkl({p[0], p[1], p[2], p[3], p[4], p[5]}, symbol, smin, smax);
  for (size_t i = 0; i < r.size(); ++i)
    std::printf("%4d %4d %4d %4d %.6f\n", r.miller[i][0], r.miller[i][1], r.miller[i][2], r.multiplicity[i],
                r.sin_theta_over_lambda[i]);
  return kExitOk;
}

const CommandRegistrar registrar({"hkl", "hkl --cell a b c alpha beta gamma --sg SYMBOL [--smin S] --smax S",
                                  run_hkl});

}  // namespace
}  // namespace qxtool
