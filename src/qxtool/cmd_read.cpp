// qxtool read: prints a pattern file as "x intensity" rows.
#include <cstdio>

#include "qxtool/command.h"
#include "qxtool/pattern_commands.h"

namespace qxtool {
namespace {

int run_read(const std::vector<std::string>& argv) {
  const ArgList args(argv);
  const qx::DiffractionSignal signal = load_pattern(single_file(args), args);
  std::string out;
  for (Eigen::Index i = 0; i < signal.diffraction.rows(); ++i)
    out += format("%.10g %.10g\n", signal.diffraction(i, 0), signal.diffraction(i, 1));
  std::fwrite(out.data(), 1, out.size(), stdout);
  return kExitOk;
}

const CommandRegistrar registrar{{"read", "read --format KEY FILE", run_read}};

}  // namespace
}  // namespace qxtool
