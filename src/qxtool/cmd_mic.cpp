// qxtool mic: prints the width table and the averages of a microstructure file as JSON.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "qxfunctions/outputs/micio.h"
#include "qxtool/args.h"
#include "qxtool/command.h"
#include "qxtool/json_out.h"

namespace qxtool {
namespace {

std::string number(double v) { return json_number(v); }

// Gives a two-element array in the order of the pair, or null when the file data holds no average,
// so the "size" and "strain" keys are present either way.
std::string average(const std::optional<std::pair<double, double>>& a) {
  return a ? "[" + number(a->first) + ", " + number(a->second) + "]" : "null";
}

int run(const std::vector<std::string>& args) {
  ArgList list(args);
  if (list.positional().size() != 1) throw UsageError{"expected one .mic file"};
  const qx::MicData d = qx::read_mic_file(list.positional()[0]);
  std::string out = "{\n \"widths\": [";
  for (Eigen::Index i = 0; i < d.widths.rows(); ++i) {
    // The separator precedes the row: the first row gets a line break alone, later ones a comma as
    // well, which avoids a trailing comma.
    out += i ? ",\n  [" : "\n  [";
    for (Eigen::Index j = 0; j < d.widths.cols(); ++j) out += (j ? "," : "") + number(d.widths(i, j));
    out += "]";
  }
  // With no rows the bracket closes on the same line, giving "widths": []; otherwise it goes on a
  // line of its own.
  out += d.widths.rows() ? "\n ]" : "]";
  out += ",\n \"size\": " + average(d.size) + ",\n \"strain\": " + average(d.strain) + "\n}\n";
  std::fputs(out.c_str(), stdout);
  return kExitOk;
}

const CommandRegistrar kRegistrar(
    {"mic", "mic FILE.mic                 width table, average size and strain as JSON", run});

}  // namespace
}  // namespace qxtool
