// Workflow steps applied to control files.
#include "qxgui/protocols/workflow_step.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace qxgui {

namespace {

std::string text(const QString& s) { return s.toStdString(); }

// Codes of the six cell parameters; a "cell" row sets them all together.
const char* kCellCodes[] = {"acode", "bcode", "ccode", "alphacode", "betacode", "gammacode"};

/// True when the phase has a fraction in some pattern and it is below `limit` in every pattern.
bool below_everywhere(const qx::SumByPhase& fractions, const std::string& phase, double limit) {
  // Stays false if no pattern lists the phase, so the empty fractions of step 0 freeze nothing.
  bool seen = false;
  for (const auto& [pattern, phases] : fractions) {
    const auto it = phases.find(phase);
    if (it == phases.end()) continue;
    if (it->second >= limit) return false;
    seen = true;
  }
  return seen;
}

}  // namespace

// The digits are joined as text: code 12 with coefficient -0.5 becomes "12" + "0.5", hence -120.5,
// and with coefficient 1 it becomes 121. The sign is put back afterwards because it would
// otherwise end up inside the number.
double vary_code(const QString& code, const QString& coefficient) {
  if ((code.isEmpty() && coefficient.isEmpty()) || code == "PEQU") return 1.0;
  const double c = coefficient.toDouble();
  const double value = (QString::number(code.toInt()) + QString::number(std::fabs(c), 'g', 10)).toDouble();
  return c < 0 ? -value : value;
}

void apply_workflow_step(qx::PcrIO& pcr, const Json& step, const StepInputs& inputs) {
  // The edits below touch only what the step lists, so leftovers of the previous step would
  // otherwise stay in force.
  pcr.clear_fix_vary_commands();
  pcr.remove_restraint();
  pcr.remove_limits();
  QStringList cell_constrained;
  auto apply = [&](const QStringList& row, double code, bool vary) {
    // A row needs at least five texts: scope, parameter, phase, site and command. The relation and
    // coefficient behind them are optional.
    const QString scope = row[0], phase = row[2], site = row[3], command = row[4];
    // With a single pattern the index keeps its default; otherwise "Pattern 2" yields 2.
    qx::PattIndex patt;
    if (scope.contains("Pattern") && pcr.get_patt_num() > 1)
      patt = QString(scope).remove("Pattern").trimmed().toInt();
    const std::string id = text(phase);
    try {
      // Applies to VARY rows only. A phase at 0.6 % in every pattern gets the tiny scale and code
      // 0, one at 1.5 % only code 0, and one at 0.6 % in one pattern but 3 % in another is refined
      // as asked.
      if (vary && !phase.isEmpty() && pcr.check_phase_exists(id)) {
        if (command.contains("scale") && below_everywhere(inputs.fractions, id, kVanishingFraction))
          pcr.edit_profile_phase(id, "scale", 1e-05, patt);
        if (below_everywhere(inputs.fractions, id, kMinRefinedFraction) &&
            !inputs.profile_matching.contains(phase))
          code = 0.0;
      }
      if (command != parameter_command(row[1]))
        throw std::runtime_error("the command does not belong to the parameter");
      // The filled columns choose the target: neither phase nor site means a global parameter, a
      // phase alone a profile parameter, both a site parameter. Rows whose phase or site label is
      // not in the file are passed over without an error.
      if (phase.isEmpty() && site.isEmpty()) {
        if (command.contains("backgd"))
          pcr.edit_background_code(vary, patt);
        else
          pcr.edit_shifts_global(text(command), code, patt);
      } else if (!phase.isEmpty() && pcr.check_phase_exists(id) && site.isEmpty()) {
        if (command.contains("cell")) {
          for (const char* tag : kCellCodes) pcr.edit_profile_phase(id, tag, code, patt);
          // Remembers the phase once, however many of its cell rows carry a relation, so the
          // command below is added a single time.
          if (vary && row.size() > 5 && !row[5].isEmpty() && !cell_constrained.contains(phase))
            cell_constrained << phase;
        } else {
          pcr.edit_profile_phase(id, text(command), code, patt);
        }
      } else if (!phase.isEmpty() && pcr.check_phase_exists(id)) {
        const auto labels = pcr.read_site_labels(id);
        if (std::find(labels.begin(), labels.end(), text(site)) != labels.end())
          pcr.edit_site_phase(id, text(site), code, text(command));
      }
    } catch (const std::exception& error) {
      // Prefixes the cause with the row's path, so the message leads back to the row in the
      // workflow.
      throw std::runtime_error(text(QString("%1 > %2%3%4 (%5): %6")
                                        .arg(scope, row[1], phase.isEmpty() ? "" : " > " + phase,
                                             site.isEmpty() ? "" : " > " + site, command, error.what())));
    }
  };
  for (const auto& [key, row] : step.at("VARY").items()) {
    const QStringList texts = row_texts(row);
    apply(texts, vary_code(texts.value(5), texts.value(6)), true);
  }
  for (const QString& phase : cell_constrained) pcr.add_phase_commands(text(phase), "PEQU_pat cell");
  // Runs after VARY, so a parameter listed in both ends up fixed.
  for (const auto& [key, row] : step.at("FIX").items()) apply(row_texts(row), 0.0, false);

  int restraint_number = 0;
  for (const auto& [key, block] : step.items()) {
    const QString name = QString::fromStdString(key);
    if (name.contains("Linear Restraint")) {
      QString value, sigma;
      qx::TokenList codes;
      // Counts every row of the block, including value and sigma, hence the "- 2" below: four rows
      // make a restraint of two terms.
      int rows = 0;
      for (const auto& [row_name, row] : block.items()) {
        const QStringList texts = row_texts(row);
        ++rows;
        if (QString::fromStdString(row_name).contains("value"))
          value = texts.last();
        else if (QString::fromStdString(row_name).contains("sigma"))
          sigma = texts.last();
        else if (QString::fromStdString(row_name).contains(">")) {
          // Each term contributes two entries, the row's last text first and then the one before
          // it.
          codes.push_back(text(texts.last()));
          codes.push_back(text(texts.value(texts.size() - 2)));
        }
      }
      if (!codes.empty()) {
        qx::Restraint restraint;
        // The number rises only for restraints actually added, so a block without terms leaves no
        // gap in the names.
        restraint.values = {"Restraint" + std::to_string(++restraint_number), std::to_string(rows - 2),
                            text(value), text(sigma)};
        restraint.coeff = codes;
        pcr.add_restraint(restraint);
      }
    } else if (name.contains("Parameter Limit")) {
      QString code, low, high, boundary;
      for (const auto& [row_name, row] : block.items()) {
        const QStringList texts = row_texts(row);
        const QString n = QString::fromStdString(row_name);
        if (n.contains(">"))
          code = texts.value(texts.size() - 2);
        else if (n.contains("Low"))
          low = texts.last();
        else if (n.contains("High"))
          high = texts.last();
        else if (n.contains("Boundary"))
          boundary = texts.last();
      }
      // A limit block without a parameter row has no code to attach to and is skipped.
      if (!code.isEmpty()) pcr.add_limits({text(code), text(low), text(high), "0.0000", text(boundary)});
    }
  }
  const QString elements = inputs.fix_elements.trimmed();
  // Runs over the phases in the file rather than those named in the step, so phases without any
  // row get the command too.
  if (!elements.isEmpty())
    for (const std::string& id : pcr.read_ids()) pcr.add_phase_commands(id, text(elements));
}

}  // namespace qxgui
