// qxtool sum: the result map of an engine summary file as JSON.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "qxfunctions/controlfile/pcr.h"
#include "qxfunctions/outputs/sumio.h"
#include "qxtool/args.h"
#include "qxtool/command.h"
#include "qxtool/json_out.h"

namespace qxtool {
namespace {

// Joins a summary file with the control file it belongs to and prints the refined values as a JSON
// array on stdout. run() loads the control file first, because SumIO::parse_all_info() needs that
// model to read the summary. The array text is built in full before it is printed, and failures go
// to stderr with kExitError, leaving stdout empty.
std::string number(double v) { return json_number(v); }

int run(const std::vector<std::string>& args) {
  ArgList list(args);
  if (list.positional().size() != 1) throw UsageError{"expected one .sum file"};
  const std::filesystem::path sum_file = list.positional()[0];
  const std::filesystem::path pcr_file = list.required("pcr");
  qx::PcrIO pcr(pcr_file.parent_path().string(), pcr_file.stem().string());
  if (!pcr.read_custom_pcr()) {
    std::fprintf(stderr, "The control file %s cannot be read (%s)\n", pcr_file.string().c_str(),
                 pcr.read_error.c_str());
    return kExitError;
  }
  const qx::SumIO sum(sum_file.parent_path().string(), sum_file.stem().string());
  std::string why;
  const qx::SumResults results = sum.parse_all_info(pcr, &why);
  if (results.empty()) {
    // The three %s build the second line: with no reason it reads "J.sum: no values found", with
    // the reason "x" it reads "J.sum, x".
    std::fprintf(stderr, "Failed at reading .sum file, no outputs will be plotted.\n%s%s%s\n",
                 sum_file.string().c_str(), why.empty() ? "" : ", ",
                 why.empty() ? ": no values found" : why.c_str());
    return kExitError;
  }
  std::string out = "[";
  bool first = true;
  for (const auto& [key, value] : results) {
    // The separator goes before each entry, so no comma follows the last one.
    out += first ? "\n" : ",\n";
    first = false;
    out += " {\"key\": [";
    for (std::size_t i = 0; i < key.size(); ++i) out += (i ? ", " : "") + json_text(key[i]);
    out += "], \"value\": [" + number(value.first) + ", " + number(value.second) + "]}";
  }
  out += "\n]\n";
  std::fputs(out.c_str(), stdout);
  return kExitOk;
}

const CommandRegistrar kRegistrar(
    {"sum", "sum J.sum --pcr J.pcr         refined values and uncertainties of a summary file as JSON", run});

}  // namespace
}  // namespace qxtool
