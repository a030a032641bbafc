// Linear restraints and parameter limits of a control file, checked and turned into engine terms.
#include <cmath>
#include <string>
#include <vector>

#include "qxfunctions/numtext.h"
#include "qxsuite/engine/calculate.h"
#include "qxsuite/engine/params.h"

namespace qxengine {
namespace {

/// Number of entries a counter flag ("nli", "nre") announces; 0 when the file has no such flag.
int counter(const qx::PcrIO& pcr, const char* tag, const char* what) {
  qx::PcrValue v;
  try {
    v = pcr.get_flags_global(tag);
  } catch (const std::exception&) {
    return 0;
  }
  if (!v.is_int() || v.as_int() < 0)
    throw EngineError(std::string("ERROR: bad number of ") + what + " '" + v.text() + "'");
  return static_cast<int>(v.as_int());
}

[[noreturn]] void bad(const char* what, int k, const std::string& why) {
  throw EngineError(std::string("ERROR: bad ") + what + " " + std::to_string(k + 1) + ": " + why);
}

double number(const qx::TokenList& t, std::size_t i, const char* what, int k, const char* name) {
  if (i >= t.size()) bad(what, k, std::string("missing ") + name);
  std::optional<double> v = qx::token_number(t[i]);
  if (!v) bad(what, k, std::string(name) + " '" + t[i] + "' is not a number");
  return *v;
}

/// The parameter number a restraint or limit line names. The application writes the number itself
/// (298, sometimes as a real, 298.0); a value of 1000 or more is a full refinement code 10p + m
/// (2981.0 for parameter 298, multiplier 1.0), of which only p counts. Parameter numbers stay
/// below 1000, and a code of a parameter below 100 cannot be told from a parameter number, so
/// values under 1000 are always parameter numbers and must be whole.
int parameter_number(const qx::TokenList& t, std::size_t i, const char* what, int k) {
  const double c = number(t, i, what, k, "parameter code");
  const double a = std::fabs(c);
  double p = 0;
  if (a >= 1000)
    p = std::floor(a / 10);
  else if (c >= 1 && a == std::floor(a))
    p = a;
  else
    bad(what, k, "'" + t[i] + "' names no parameter");
  if (p > 1e8) bad(what, k, "'" + t[i] + "' names no parameter");
  return static_cast<int>(p);
}

}  // namespace

std::vector<LinearRestraint> read_restraints(const qx::PcrIO& pcr) {
  const char* what = "restraint";
  const int n = counter(pcr, "nli", "restraints");
  std::vector<LinearRestraint> out;
  for (int k = 0; k < n; ++k) {
    const qx::Restraint* r = pcr.custom_pcr.get_if<qx::Restraint>("restraint" + std::to_string(k));
    if (!r) bad(what, k, "the line is missing");
    // values: name, number of terms, value, sigma.
    const qx::TokenList& v = r->values;
    if (v.empty()) bad(what, k, "missing name");
    LinearRestraint lr;
    lr.name = v[0];
    const double nterms = number(v, 1, what, k, "number of terms");
    lr.value = number(v, 2, what, k, "value");
    lr.sigma = number(v, 3, what, k, "sigma");
    if (nterms < 1 || nterms != std::floor(nterms) || nterms > 1e6)
      bad(what, k, "number of terms '" + v[1] + "' is not a positive whole number");
    if (!(lr.sigma > 0)) bad(what, k, "sigma '" + v[3] + "' is not positive");
    // coeff: coefficient, parameter code, coefficient, parameter code, ...
    const qx::TokenList& c = r->coeff;
    const auto terms = static_cast<std::size_t>(nterms);
    if (c.size() != 2 * terms)
      bad(what, k,
          std::to_string(terms) + " terms announced, " + std::to_string(c.size()) +
              " coefficient/code tokens given");
    for (std::size_t j = 0; j < terms; ++j) {
      const double coeff = number(c, 2 * j, what, k, "coefficient");
      lr.terms.emplace_back(coeff, parameter_number(c, 2 * j + 1, what, k));
    }
    out.push_back(std::move(lr));
  }
  return out;
}

std::vector<ParameterLimit> read_limits(const qx::PcrIO& pcr) {
  const char* what = "limit";
  const int n = counter(pcr, "nre", "limits");
  std::vector<ParameterLimit> out;
  for (int k = 0; k < n; ++k) {
    // code, low, high, step, boundary; words after them (a comment) are ignored.
    const qx::TokenList* t = pcr.custom_pcr.get_if<qx::TokenList>("limits" + std::to_string(k));
    if (!t) bad(what, k, "the line is missing");
    ParameterLimit lim;
    lim.parameter = parameter_number(*t, 0, what, k);
    lim.low = number(*t, 1, what, k, "low bound");
    lim.high = number(*t, 2, what, k, "high bound");
    lim.step = number(*t, 3, what, k, "step");
    const double boundary = number(*t, 4, what, k, "boundary");
    if (lim.low > lim.high) bad(what, k, "low bound " + (*t)[1] + " is above high bound " + (*t)[2]);
    if (boundary != 0 && boundary != 1) bad(what, k, "boundary '" + (*t)[4] + "' is neither 0 nor 1");
    lim.boundary = static_cast<int>(boundary);
    out.push_back(lim);
  }
  return out;
}

}  // namespace qxengine
