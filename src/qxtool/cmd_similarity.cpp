// qxtool similarity: powder-pattern similarity index of two CIF files.
#include <cstdio>

#include "dravon/similarity.h"
#include "qxtool/args.h"
#include "qxtool/command.h"

namespace qxtool {
namespace {

int run_similarity(const std::vector<std::string>& args) {
  // The three numbers come together or not at all, so three or four words are refused.
  if (args.size() != 2 && args.size() != 5)
    throw UsageError{"expected two CIF files and optionally NPOINTS WIDTH TTHMAX"};
  // These defaults stand when two files alone are given. NPOINTS is read as a real number, so
  // "2e3" is accepted as 2000.
  double points = 2000.0, width = 0.5, tth_max = 60.0;
  if (args.size() == 5) {
    points = parse_real(args[2], "NPOINTS");
    width = parse_real(args[3], "WIDTH");
    tth_max = parse_real(args[4], "TTHMAX");
  }
  std::printf("%.4f\n", dravon::simil_pow(args[0], args[1], points, width, tth_max).similarity);
  return kExitOk;
}

const CommandRegistrar registrar({"similarity", "similarity A.cif B.cif [NPOINTS WIDTH TTHMAX]",
                                  run_similarity});

}  // namespace
}  // namespace qxtool
