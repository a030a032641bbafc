// qxtool cell: volume and lattice symmetry of six cell parameters.
#include <cstdio>

#include "dravon/cell.h"
#include "dravon/crystal.h"
#include "qxtool/args.h"
#include "qxtool/command.h"

namespace qxtool {
namespace {

int run_cell(const std::vector<std::string>& args) {
  // The words are used directly, without ArgList, so their order alone tells lengths from angles.
  if (args.size() != 6) throw UsageError{"expected six cell parameters"};
  const char* names[] = {"a", "b", "c", "alpha", "beta", "gamma"};
  double p[6];
  // The name goes into the error text: a bad fourth word is reported as "alpha: ... is not a
  // number".
  for (int i = 0; i < 6; ++i) p[i] = parse_real(args[i], names[i]);
  const dravon::Cell cell{p[0], p[1], p[2], p[3], p[4], p[5]};
  // Both results are computed before printing starts, so an exception from either leaves no
  // partial JSON.
  const double volume = dravon::get_crystal_volume(cell).volume;
  const dravon::CrystalFamilyInfo f = dravon::get_crystal_family(cell);
  std::printf(
      "{\"volume\": %.10g, \"crystal_family\": \"%s\", \"crystal_system\": \"%s\", \"holohedry\": "
      "\"%s\"}\n",
      volume, f.family_of_metric.c_str(), f.system_of_metric.c_str(), f.holohedry.c_str());
  return kExitOk;
}

const CommandRegistrar registrar({"cell", "cell a b c alpha beta gamma", run_cell});

}  // namespace
}  // namespace qxtool
