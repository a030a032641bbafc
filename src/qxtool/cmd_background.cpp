// qxtool background: asymmetric least-squares background of a pattern, optionally exported as .bgr.
#include <cstdio>

#include "qxtool/command.h"
#include "qxtool/pattern_commands.h"

namespace qxtool {
namespace {

int run_background(const std::vector<std::string>& argv) {
  const ArgList args(argv);
  const int anchors = args.integer("anchors", 30);
  qx::DiffractionSignal signal = load_pattern(single_file(args), args);
  // The upper limit belongs to the loaded signal, so this check has to follow load_pattern.
  if (anchors < 1 || anchors > signal.max_anchor_points)
    throw UsageError{"--anchors must be between 1 and " + std::to_string(signal.max_anchor_points)};
  estimate_background(signal, args);
  signal.get_anchor_points(anchors);

  if (const auto bgr = args.value("bgr")) {
    // Anchor points without the first and the last one.
    std::string file;
    // Counting from 1 while i + 1 is below the row count drops both end points: 30 rows give 28
    // lines, and two rows or fewer give an empty file.
    for (Eigen::Index i = 1; i + 1 < signal.anchor_points.rows(); ++i)
      file += format("%.18e %.18e\n", signal.anchor_points(i, 0), signal.anchor_points(i, 1));
    // The export comes before the printing, so an exception thrown here leaves standard output
    // empty.
    write_file_atomically(*bgr, file);
  }
  std::string out;
  // The third column is taken by row number, so the background must hold a value for each row of
  // the pattern.
  for (Eigen::Index i = 0; i < signal.diffraction.rows(); ++i)
    out += format("%.10g %.10g %.10g\n", signal.diffraction(i, 0), signal.diffraction(i, 1),
                  signal.background[static_cast<size_t>(i)]);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return kExitOk;
}

const CommandRegistrar registrar{
    {"background",
     "background --format KEY [--log-p -1.5] [--log-lambda 7.0] [--anchors 30] [--bgr OUT] FILE",
     run_background}};

}  // namespace
}  // namespace qxtool
