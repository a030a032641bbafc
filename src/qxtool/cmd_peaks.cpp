// qxtool peaks: background, then peaks with Kα2 partners removed, optionally exported as .aps.
#include <cstdio>
#include <filesystem>

#include "qxfunctions/patterns/io_diffraction_factory.h"
#include "qxfunctions/text/text_lines.h"
#include "qxtool/command.h"
#include "qxtool/pattern_commands.h"

namespace qxtool {
namespace {

int run_peaks(const std::vector<std::string>& argv) {
  const ArgList args(argv);
  const double alpha = args.real("alpha", 1.0);
  const int width = args.integer("width", 3);
  // Without --wavelength these zeros are what the signal receives below, replacing whatever
  // loading had put there.
  std::array<double, 3> wavelength{0.0, 0.0, 0.0};
  std::vector<std::string> files = args.positional();
  if (args.has("wavelength")) {
    // The option takes every following word; words after the three numbers are positional.
    const auto values = args.values("wavelength");
    size_t numbers = 0;
    while (numbers < 3 && numbers < values.size() && qx::parse_real(values[numbers])) ++numbers;
    // The count stops at the first word that is not a number, so "1.54 x 0.5" counts one and is
    // refused.
    if (numbers < 3) throw UsageError{"--wavelength needs three numbers: L1 L2 RATIO"};
    // Dereferencing needs no test because the loop above has parsed these same three words.
    for (size_t k = 0; k < 3; ++k) wavelength[k] = *qx::parse_real(values[k]);
    files.insert(files.begin(), values.begin() + 3, values.end());
  }
  // The check has to follow the merge: in "--wavelength 1.54 1.544 0.5 scan.dat" the file name
  // comes out of the option's values, and the positional list alone would be empty.
  if (files.size() != 1) throw UsageError{"expected exactly one FILE"};
  qx::DiffractionSignal signal = load_pattern(files.front(), args);
  signal.wavelength = wavelength;
  estimate_background(signal, args);
  signal.get_peaks_intens(alpha, width);
  // Must follow get_peaks_intens, because the rows below pair entry k with peak k.
  const std::vector<double> background = signal.get_background_in_peak_pos();

  std::string rows;
  for (Eigen::Index k = 0; k < signal.peaks.rows(); ++k)
    rows += format("%.6f %.6f %.6f\n", signal.peaks(k, 0), signal.peaks(k, 1),
                   background[static_cast<size_t>(k)]);
  // The export holds three header lines starting with "!" and then the same rows that go to
  // standard output. It is written first, so an exception there leaves nothing printed.
  if (const auto aps = args.value("aps")) {
    std::string file = "! Data File: " + std::filesystem::absolute(signal.filename).string() + "\n";
    file += "! Format: " + std::to_string(*qx::instrument_code(signal.fmt)) + " - " + signal.fmt + "\n";
    file += "! peak_position     peak_intensity    peak_background\n";
    write_file_atomically(*aps, file + rows);
  }
  std::fwrite(rows.data(), 1, rows.size(), stdout);
  return kExitOk;
}

const CommandRegistrar registrar{
    {"peaks",
     "peaks --format KEY [--log-p -1.5] [--log-lambda 7.0] [--alpha 1.0] [--width 3] [--wavelength L1 L2 R] "
     "[--aps OUT] FILE",
     run_peaks}};

}  // namespace
}  // namespace qxtool
