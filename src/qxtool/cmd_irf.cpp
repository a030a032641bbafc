// qxtool irf: prints the fields of a resolution file as one JSON object.
#include <charconv>
#include <cstdio>
#include <optional>

#include "qxfunctions/patterns/irf_io.h"
#include "qxtool/command.h"
#include "qxtool/json_out.h"
#include "qxtool/pattern_commands.h"

namespace qxtool {
namespace {

// Prints one resolution file as a single JSON object on stdout. run_irf() lets qx::IrfIO parse the
// file, passes the reader's warnings to stderr so that they stay out of the JSON, and joins the
// fields in a fixed order, each turned into text by json().
std::string number(double v) { return json_number(v); }

// An empty optional becomes null, so its key still appears in the object. The branches need if
// constexpr because v->type and v->size() compile only for some T; the last one takes whatever has
// size() and indexing.
template <typename T>
std::string json(const std::optional<T>& v) {
  if (!v) return "null";
  if constexpr (std::is_same_v<T, int>)
    return std::to_string(*v);
  else if constexpr (std::is_same_v<T, double>)
    return number(*v);
  else if constexpr (std::is_same_v<T, qx::IrfProfile>)
    return "[" + std::to_string(v->type) + ", " + number(v->values[0]) + ", " + number(v->values[1]) + ", " +
           number(v->values[2]) + "]";
  else {
    std::string out = "[";
    for (size_t k = 0; k < v->size(); ++k) out += (k ? ", " : "") + number((*v)[k]);
    return out + "]";
  }
}

int run_irf(const std::vector<std::string>& argv) {
  const ArgList args(argv);
  const qx::IrfIO irf(single_file(args));
  for (const std::string& w : irf.warnings)
    std::fprintf(stderr, "warning: %s: %s\n", irf.irf_url.c_str(), w.c_str());
  const std::string out =
      "{\"res\": " + json(irf.res) + ", \"jobt\": " + json(irf.jobt) + ", \"wave\": " + json(irf.wave) +
      ", \"thrg\": " + json(irf.thrg) + ", \"prof\": " + json(irf.prof) + ", \"cthm\": " + json(irf.cthm) +
      ", \"asym\": " + json(irf.asym) + ", \"rkk\": " + json(irf.rkk) + ", \"ilo\": " + json(irf.ilo) +
      ", \"optional_ilo\": " + json(irf.optional_ilo) + "}\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return kExitOk;
}

const CommandRegistrar registrar{{"irf", "irf FILE", run_irf}};

}  // namespace
}  // namespace qxtool
