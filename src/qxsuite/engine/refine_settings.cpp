/*
 * Reads the refinement options of a control file into RefineSettings and tells which slots belong
 * to the wide start. refine_settings takes its numbers by position from one parameter line and
 * looks through the fixglobal lines for the word that turns the wide start off.
 * refined_in_wide_start judges a slot by its site index and tag alone, without looking at that
 * switch.
 */
#include <algorithm>
#include <cctype>
#include <variant>

#include "qxfunctions/numtext.h"
#include "qxsuite/engine/refine.h"

namespace qxengine {

namespace {

// pos counts from 1. Position 0, a position past the end or a token that is no number gives the
// fallback, so a short line still yields complete settings.
double flag(const qx::TokenList& t, size_t pos, double fallback) {
  if (pos == 0 || pos > t.size()) return fallback;
  return qx::token_number(t[pos - 1]).value_or(fallback);
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// A word of the global FIX lines ("FIX wide_start") switches the wide start off.
bool wide_start_fixed(const qx::PcrIO& pcr) {
  for (const auto& [key, value] : pcr.custom_pcr) {
    if (key.rfind("fixglobal", 0) != 0) continue;
    const std::string* line = std::get_if<std::string>(&value);
    if (line == nullptr) continue;
    std::string text = *line;
    std::replace(text.begin(), text.end(), ',', ' ');
    for (const std::string& w : qx::split_ws(text))
      if (lower(w) == "wide_start") return true;
  }
  return false;
}

}  // namespace

bool refined_in_wide_start(const Slot& s) {
  if (s.site >= 0) return false;
  static const char* const tags[] = {"scale", "zero", "sycos", "sysin", "zeroph", "sycosph", "sysinph", "bkg",
                                     "cheb",  "a",    "b",     "c",     "alpha",  "beta",    "gamma"};
  return std::find(std::begin(tags), std::end(tags), s.tag) != std::end(tags);
}

RefineSettings refine_settings(const qx::PcrIO& pcr) {
  const bool multi = pcr.multipattern.value_or(false);
  const qx::TokenList& p4 = pcr.custom_pcr.get<qx::TokenList>(multi ? "params4global" : "params4");
  RefineSettings s;
  s.ncy = static_cast<int>(std::lround(flag(p4, 1, 0)));
  s.eps = flag(p4, 2, 0.1);
  s.r_at = flag(p4, 3, 1);
  s.r_an = flag(p4, 4, 1);
  s.r_pr = flag(p4, 5, 1);
  s.r_gl = flag(p4, 6, 1);
  s.wide_start = !wide_start_fixed(pcr);
  return s;
}

}  // namespace qxengine
