/*
 * Fills a SearchSettings either one label at a time or from the panel's text fields in one go, and
 * holds two stateless helpers for scoring a candidate and recognising numbered files. The label
 * route goes through one shared table that pairs each label with a setter and a range, so the list
 * of known labels, the checks and the assignment can't drift apart. The panel route bypasses that
 * table and falls back to the existing value wherever a field doesn't hold a finite number.
 */
#include "qxgui/protocols/search_settings.h"

#include <QLineEdit>
#include <cmath>
#include <functional>
#include <map>

#include "qxgui/protocols/qxsearchparams.h"

namespace qxgui {
namespace {

/// Where each label's value goes, with its accepted range.
struct Field {
  // Integer settings also arrive as double; their setters cast, so the whole-number check has to
  // come first.
  std::function<void(SearchSettings&, double)> set;
  double low, high;
  bool integer = false;
};

// Built on first use and then shared. Being a map, it also gives labels() its sorted order.
const std::map<QString, Field>& fields() {
  static const std::map<QString, Field> table = [] {
    std::map<QString, Field> t;
    constexpr double kBig = 1e300;
    // The setters outlive this lambda, so they capture the member pointer by value; one body then
    // serves both the scan and the quantification settings.
    auto step = [&t](const QString& prefix, SearchStepSettings SearchSettings::*part) {
      t[prefix + "NCY"] = {[part](SearchSettings& s, double v) { (s.*part).ncy = static_cast<int>(v); }, 1,
                           100, true};
      t[prefix + "Ste"] = {[part](SearchSettings& s, double v) { (s.*part).ste = static_cast<int>(v); }, 1,
                           100, true};
      t[prefix + "R_at"] = {[part](SearchSettings& s, double v) { (s.*part).rat = v; }, -kBig, kBig};
      t[prefix + "R_an"] = {[part](SearchSettings& s, double v) { (s.*part).ran = v; }, -kBig, kBig};
      t[prefix + "R_pr"] = {[part](SearchSettings& s, double v) { (s.*part).rpr = v; }, -kBig, kBig};
      t[prefix + "R_gl"] = {[part](SearchSettings& s, double v) { (s.*part).rgl = v; }, -kBig, kBig};
      t[prefix + "f_R0"] = {[part](SearchSettings& s, double v) { (s.*part).r0 = v; }, -kBig, kBig};
      t[prefix + "f_R1"] = {[part](SearchSettings& s, double v) { (s.*part).r1 = v; }, -kBig, kBig};
      t[prefix + "f_R2"] = {[part](SearchSettings& s, double v) { (s.*part).r2 = v; }, -kBig, kBig};
    };
    step("scan.", &SearchSettings::scan);
    step("quan.", &SearchSettings::quantification);
    t["scan.f_S1"] = {[](SearchSettings& s, double v) { s.s1 = v; }, -kBig, kBig};
    t["quan.f_S0"] = {[](SearchSettings& s, double v) { s.s0 = v; }, -kBig, kBig};
    t["FoM_a"] = {[](SearchSettings& s, double v) { s.fom_a = v; }, -kBig, kBig};
    t["FoM_b"] = {[](SearchSettings& s, double v) { s.fom_b = v; }, -kBig, kBig};
    t["FoM_c"] = {[](SearchSettings& s, double v) { s.fom_c = v; }, -kBig, kBig};
    t["FoM_d"] = {[](SearchSettings& s, double v) { s.fom_d = v; }, -kBig, kBig};
    t["Similarity"] = {[](SearchSettings& s, double v) { s.similarity = v; }, 0.0, 100.0};
    // Copies the finished entry, so it must follow the "Similarity" line. Both spellings appear in
    // labels().
    t["Similarity Index"] = t["Similarity"];  // the panel's own label
    return t;
  }();
  return table;
}

double number(const QLineEdit* field, double fallback) {
  bool ok = false;
  const double v = field->text().toDouble(&ok);
  return ok && std::isfinite(v) ? v : fallback;
}

void read_step(SearchStepSettings& s, const QLineEdit* ncy, const QLineEdit* ste, const QLineEdit* rat,
               const QLineEdit* ran, const QLineEdit* rpr, const QLineEdit* rgl, const QLineEdit* r0,
               const QLineEdit* r1, const QLineEdit* r2) {
  s.ncy = static_cast<int>(number(ncy, s.ncy));
  s.ste = static_cast<int>(number(ste, s.ste));
  s.rat = number(rat, s.rat);
  s.ran = number(ran, s.ran);
  s.rpr = number(rpr, s.rpr);
  s.rgl = number(rgl, s.rgl);
  s.r0 = number(r0, s.r0);
  s.r1 = number(r1, s.r1);
  s.r2 = number(r2, s.r2);
}

}  // namespace

QStringList SearchSettings::labels() {
  QStringList out;
  for (const auto& [label, field] : fields()) out << label;
  return out;
}

// On failure nothing is changed, and the reason is written only if error is non-null.
bool SearchSettings::set(const QString& label, const QString& value, QString* error) {
  const auto it = fields().find(label);
  if (it == fields().end()) {
    if (error) *error = "unknown search parameter '" + label + "' (known: " + labels().join(", ") + ")";
    return false;
  }
  bool ok = false;
  const double v = value.toDouble(&ok);
  const Field& f = it->second;
  // Both bounds are inclusive: for an NCY label 1 and 100 pass, while 0, 101 and 2.5 are refused.
  if (!ok || !std::isfinite(v) || v < f.low || v > f.high || (f.integer && v != std::floor(v))) {
    if (error) *error = "the value '" + value + "' does not fit the search parameter '" + label + "'";
    return false;
  }
  f.set(*this, v);
  return true;
}

// Starts from a default SearchSettings, so an empty or unreadable field keeps its default.
SearchSettings settings_from_panel(const SearchParams& p) {
  SearchSettings s;
  read_step(s.scan, p.scan_ncy, p.scan_ste, p.scan_rat, p.scan_ran, p.scan_rpr, p.scan_rgl, p.scan_r0,
            p.scan_r1, p.scan_r2);
  read_step(s.quantification, p.quan_ncy, p.quan_ste, p.quan_rat, p.quan_ran, p.quan_rpr, p.quan_rgl,
            p.quan_r0, p.quan_r1, p.quan_r2);
  s.s1 = number(p.scan_s1, s.s1);
  s.s0 = number(p.quan_s0, s.s0);
  s.fom_a = number(p.fom_a, s.fom_a);
  s.fom_b = number(p.fom_b, s.fom_b);
  s.fom_c = number(p.fom_c, s.fom_c);
  s.fom_d = number(p.fom_d, s.fom_d);
  s.similarity = number(p.degelder, s.similarity);
  return s;
}

// For positive volumes the V0 factor turns the difference of reciprocals into a relative change,
// |V0/Vf - 1|: V0 = 100 and Vf = 125 give 0.2. Neither volume may be zero.
double lute_fom(double a, double b, double c, double d, double R, double V0, double Vf, double f,
                std::optional<double> D, std::optional<double> eps) {
  constexpr double dt = 20.0;
  // About 0.0251, so the strain term drops out for eps below roughly 251.
  const double eps_max = 0.02 * std::sqrt(M_PI * 0.5);
  double size = 1.0;
  // A missing D, or one above 20, zeroes c and removes the size term. With c = 1 and D = 10 the
  // divisor grows by 0.1.
  if (D) {
    size = *D;
    if (size > dt) c = 0.0;
  } else {
    c = 0.0;
  }
  double strain = 1.0;
  if (eps) {
    strain = *eps;
    if (strain * 0.0001 < eps_max) d = 0.0;
  } else {
    d = 0.0;
  }
  return (1.0 / (R + a * V0 * std::abs(1.0 / Vf - 1.0 / V0)) + b * (100.0 - f)) * 1.0 /
         (1.0 + c / size + d * strain);
}

// The job identifier goes first because its own digits would otherwise be counted. With jobid
// "LaB6" and 7 phases, "LaB69_x.prf" leaves "9" before the underscore and matches, while
// "LaB63_x.prf" leaves "3" and doesn't.
bool search_leftover(const QString& name, const QString& jobid, int phases) {
  QString rest = name;
  rest.remove(jobid);
  const QString head = rest.contains('_') ? rest.left(rest.indexOf('_')) : rest;
  QString digits;
  for (const QChar ch : head) {
    if (ch.isDigit()) digits += ch;
  }
  if (digits.isEmpty() || head.contains(".mvk")) return false;
  bool ok = false;
  const qlonglong number = digits.toLongLong(&ok);
  // A digit run too long for 64 bits fails to convert and counts as no match.
  return ok && number > phases;
}

}  // namespace qxgui
