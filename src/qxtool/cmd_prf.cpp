// qxtool prf: prints the fields of an engine profile file as JSON.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "qxfunctions/outputs/prfio.h"
#include "qxtool/args.h"
#include "qxtool/command.h"
#include "qxtool/json_out.h"

namespace qxtool {
namespace {

std::string number(double v) { return json_number(v); }

// Writes the matrix as an array of row arrays, a row to a line. A matrix without rows becomes "[]"
// on one line, so the result is valid JSON for an empty excluded list too.
std::string matrix(const Eigen::MatrixXd& m) {
  std::string out = "[";
  for (Eigen::Index i = 0; i < m.rows(); ++i) {
    out += i ? ",\n  [" : "\n  [";
    for (Eigen::Index j = 0; j < m.cols(); ++j) out += (j ? "," : "") + number(m(i, j));
    out += "]";
  }
  return out + (m.rows() ? "\n ]" : "]");
}

int run(const std::vector<std::string>& args) {
  ArgList list(args);
  if (list.positional().size() != 1) throw UsageError{"expected one .prf file"};
  const std::filesystem::path file = list.positional()[0];
  // The reader gets the folder and the bare name, not the suffix: "run/job.prf" gives "run" and
  // "job", and so would "run/job.txt".
  qx::PrfIO prf(file.parent_path().string(), file.stem().string());
  // The fields used below are taken from the object after this call, so it must stay ahead of the
  // text building.
  prf.read_data();
  std::string out = "{\n \"jobpath\": " + json_text(prf.jobpath) + ",\n \"jobid\": " + json_text(prf.jobid) +
                    ",\n \"nphase\": " + std::to_string(prf.nphase) +
                    ",\n \"zerovalue\": " + number(prf.zerovalue) +
                    ",\n \"excluded\": " + matrix(prf.excluded) +
                    ",\n \"patterns\": " + matrix(prf.patterns) + ",\n \"reflections\": [";
  for (std::size_t i = 0; i < prf.reflections.size(); ++i) {
    const qx::PrfReflection& r = prf.reflections[i];
    // The explicit std::string is needed because two character pointers cannot be added; it turns
    // the rest of the chain into string concatenation.
    out += std::string(i ? "," : "") + "\n  {\"x\": " + number(r.x) + ", \"h\": " + std::to_string(r.h) +
           ", \"k\": " + std::to_string(r.k) + ", \"l\": " + std::to_string(r.l) +
           ", \"ph\": " + std::to_string(r.ph) + "}";
  }
  // Closes both the reflection array and the outer object; an empty list keeps its brackets
  // together.
  out += prf.reflections.empty() ? "]\n}\n" : "\n ]\n}\n";
  std::fputs(out.c_str(), stdout);
  return kExitOk;
}

const CommandRegistrar kRegistrar(
    {"prf", "prf FILE.prf                 profile, excluded regions and reflections as JSON", run});

}  // namespace
}  // namespace qxtool
