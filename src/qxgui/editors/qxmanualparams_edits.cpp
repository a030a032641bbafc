// Edit handling of the manual parameter editor: count cells resize their blocks, check boxes switch
// optional blocks on and off, text lines write their values; every table edit ends with a rebuild.
#include <QRegularExpression>
#include <cmath>

#include "qxgui/editors/qxmanualparams.h"
#include "qxgui/models/custommodels_listtable.h"
#include "qxgui/widgets/dialogs.h"

namespace qxgui {
namespace {

using qx::PattIndex;
using qx::PcrIO;
using qx::PcrTable;

/// Pattern number at the end of a per-pattern table name ("table_params5_patt2" -> 2).
PattIndex pattern_of(const QString& name) {
  // Anchored to the end of the name, so digits elsewhere, such as the 5 in "table_params5", aren't
  // taken for a pattern number.
  static const QRegularExpression patt("_patt(\\d+)$");
  const auto match = patt.match(name);
  if (!match.hasMatch()) return std::nullopt;
  return match.captured(1).toInt();
}

/// A count cell's text as an integer; empty when it is not a whole number.
std::optional<int> count_of(const QString& text) {
  bool ok = false;
  // Read as a double so that "12.0" or "1e1" counts as whole, while "12.5" and blank text are
  // refused. The bound of 1e9 keeps the cast within the range of int.
  const double value = text.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(value) || value != std::floor(value) || std::abs(value) > 1e9)
    return std::nullopt;
  return static_cast<int>(value);
}

// The kind of background isn't read from the flag but told from the dimensions of the stored
// table; see shape_of().
enum class BackgroundShape { None, Points, Chebyshev, Fourier };

// Three columns mean points whatever the number of rows, 8 x 6 means Chebyshev and 1 x 2 means
// Fourier. A null pointer or any other size counts as no background, which apply_edit() treats as
// previous count 0.
BackgroundShape shape_of(const PcrTable* table) {
  if (!table) return BackgroundShape::None;
  if (table->cols == 3) return BackgroundShape::Points;
  if (table->rows == 8 && table->cols == 6) return BackgroundShape::Chebyshev;
  if (table->rows == 1 && table->cols == 2) return BackgroundShape::Fourier;
  return BackgroundShape::None;
}

// Throws on a flag that isn't numeric; the exception ends the edit and update_data() shows its
// message.
double range_value(const PcrIO& pcr, const char* tag, PattIndex patt) {
  const qx::PcrValue v = pcr.get_flags_global(tag, patt);
  if (!v.is_number()) throw qx::PcrError(std::string("The range flag ") + tag + " is not a number");
  return v.number();
}

/// Rows kept or zero rows appended up to `n`.
PcrTable resized(const PcrTable& table, int n) {
  // Going from 3 rows to 5 copies rows 0 to 2 and leaves rows 3 and 4 as constructed; going from 5
  // to 3 copies the first three and drops the rest.
  PcrTable out(static_cast<size_t>(n), table.cols, table.integer);
  for (size_t r = 0; r < out.rows && r < table.rows; ++r)
    for (size_t c = 0; c < table.cols; ++c) out.at(r, c) = table.at(r, c);
  return out;
}

}  // namespace

void ManualParams::update_data(ListTableModel* model, const QModelIndex& index, const QList<int>& roles) {
  if (!model || !index.isValid()) return;
  // Command texts still being typed are stored first, because the refresh at the end fills the
  // view from the control file and would otherwise overwrite them.
  set_command_to_pcr();
  qx::PcrIO* pcr = current_pcr();
  if (!pcr) return;
  // A check box and the value of the same cell arrive through the same signal; the first role
  // tells them apart.
  const bool check = !roles.isEmpty() && roles.first() == Qt::CheckStateRole;
  // After an exception the refresh below still runs, so the cells show what the control file
  // really holds.
  try {
    apply_edit(*pcr, *model, index, check);
  } catch (const std::exception& error) {
    critical(this, "Critical", "The edit could not be applied: " + QString::fromLocal8Bit(error.what()));
  }
  // The view follows once the edit is committed: it may reset the very model that reports the edit.
  refresh_view_later();
}

// Finds the case by table name and column, and returns as soon as one has handled the edit. The
// model has already written the new value into the control file, so a count flag holds the typed
// number while its block still has the old size. Each count case therefore takes the old count
// from the block itself, and a refused value is undone by writing that count back.
void ManualParams::apply_edit(qx::PcrIO& pcr, const ListTableModel& model, const QModelIndex& index,
                              bool check) {
  const bool multi = pcr.multipattern.value_or(false);
  const QString name = model.get_name().text;
  const int column = index.column();
  const int row = index.row();
  const QString text = model.data(index, Qt::EditRole).toString();
  const bool checked = check && model.data(index, Qt::CheckStateRole).toInt() == Qt::Checked;

  // Copied rows.
  if ((name == "table_npatt" || name == "table_wpatt") && column >= 1 && !check) {
    // Column 0 isn't part of the list, so column 1 maps to element 0. A column beyond the end of
    // the list is ignored.
    auto& list = pcr.custom_pcr.get<qx::TokenList>(name == "table_npatt" ? "npatt" : "wpatt");
    if (column - 1 < static_cast<int>(list.size()))
      list[static_cast<size_t>(column - 1)] = text.toStdString();
    return;
  }

  // Counts of the flag lines: column by layout.
  const bool flags1 = (!multi && name == "table_params1") || (multi && name == "table_params1_pattern");
  // With several patterns the table has one row per pattern, so the row is the pattern number. Row
  // 2 then gives the key suffix "patt2", as in "backgroundpatt2"; a single-pattern file uses the
  // bare key.
  const PattIndex patt_row = multi ? PattIndex(row) : std::nullopt;
  const std::string key_suffix = multi ? "patt" + std::to_string(row) : "";

  auto refuse = [&](const QString& message, auto set_back) {
    critical(this, "Critical", message);
    set_back();
  };
  // Does the checks shared by all count cells. An empty result means the user has been told and
  // the old count restored, so callers just return. Negative numbers pass, because Nba uses -2 and
  // -5; the other counts refuse them on their own.
  auto counted = [&](const char* flag_name, auto set_back) -> std::optional<int> {
    const auto n = count_of(text);
    if (!n) {
      refuse(QString("The value of %1 must be a whole number").arg(flag_name), set_back);
      return std::nullopt;
    }
    if (*n > kMaxBlockCount) {
      refuse(QString("The value of %1 is too large (at most %2)").arg(flag_name).arg(kMaxBlockCount),
             set_back);
      return std::nullopt;
    }
    return n;
  };

  if (flags1 && !check && column == (multi ? 2 : 3)) {  // Nba
    auto* stored = pcr.custom_pcr.get_if<PcrTable>("background" + key_suffix);
    const BackgroundShape shape = shape_of(stored);
    // The count that matches the stored table: 17 points give 17, a Chebyshev table gives -5, a
    // Fourier table -2 and no known table 0.
    const int previous = shape == BackgroundShape::Points      ? static_cast<int>(stored->rows)
                         : shape == BackgroundShape::Chebyshev ? -5
                         : shape == BackgroundShape::Fourier   ? -2
                                                               : 0;
    auto set_back = [&] { pcr.edit_flags_global("nba", previous, patt_row); };
    const auto n = counted("Nba", set_back);
    if (!n) return;
    // Typing 20 creates 20 rows of three columns and typing 0 changes nothing; 1, 2 and the
    // negative codes are refused, since there is no data to convert.
    if (shape == BackgroundShape::None) {
      // No stored background to convert: only an empty set of points can be started.
      if (*n > 2) {
        pcr.replace_background(PcrTable(static_cast<size_t>(*n), 3), patt_row, qx::BackgroundType::POINTS);
      } else if (*n != previous) {
        refuse("Value of Nba parameter not implemented", set_back);
      }
      return;
    }
    // Handled ahead of the switch because points and Chebyshev convert in the same way.
    if (*n == -2 && shape != BackgroundShape::Fourier) {
      const double thmin = range_value(pcr, "thmin", patt_row);
      const double thmax = range_value(pcr, "thmax", patt_row);
      const double step = range_value(pcr, "step", patt_row);
      // The window is a fifth of the number of steps in the range, cut to an integer: 10 to 110 in
      // steps of 0.5 gives 100 / 2.5 = 40.
      const int window = static_cast<int>((thmax - thmin) / (step * 5));
      // Must come before the replacement, while the old background is still the stored one.
      pcr.save_background(patt_row);
      PcrTable fourier(1, 2, true);
      fourier.at(0, 0) = window;
      fourier.at(0, 1) = 1;
      pcr.replace_background(fourier, patt_row, qx::BackgroundType::FOURIER);
      return;
    }
    switch (shape) {
      case BackgroundShape::Points:
        // Another count above 2 resizes the table and keeps the leading points, -5 converts to
        // Chebyshev and the unchanged count does nothing. What is left, such as 0 or 2, is
        // refused.
        if (*n > 2 && *n != previous) {
          pcr.replace_background(resized(*stored, *n), patt_row, qx::BackgroundType::POINTS);
        } else if (*n == -5) {
          pcr.transform_anchor_to_cheb(6, patt_row);
        } else if (*n != previous) {
          refuse("Value of Nba parameter not implemented", set_back);
        }
        return;
      case BackgroundShape::Chebyshev:
        if (*n > 2) {
          const double thmin = range_value(pcr, "thmin", patt_row);
          const double thmax = range_value(pcr, "thmax", patt_row);
          const double step = range_value(pcr, "step", patt_row);
          std::vector<double> x;
          // Builds the positions at which the polynomial is turned into points: 10 to 12 in steps
          // of 0.5 gives 10, 10.5, 11 and 11.5, without the upper end. The test on `step` keeps a
          // zero or negative step from looping without end.
          for (int i = 0; step > 0 && thmin + i * step < thmax; ++i) x.push_back(thmin + i * step);
          pcr.transform_cheb_to_anchor(x, patt_row);
        } else if (*n != -5) {
          refuse("Value of Nba parameter not implemented", set_back);
        }
        return;
      // This shape has no way back: any number but -2 is refused and the flag returns to -2.
      case BackgroundShape::Fourier:
        if (*n != -2)
          refuse("PCR is set with fourier filtered background, can't transform to any other mode", set_back);
        return;
      case BackgroundShape::None:
        return;
    }
  }

  if (flags1 && !check && column == (multi ? 3 : 4)) {  // Nex
    // The stored regions, whatever the flag (already holding the new count) says.
    const PcrTable* excluded = pcr.custom_pcr.get_if<PcrTable>("exclude" + key_suffix);
    auto set_back = [&] {
      pcr.edit_flags_global("nex", excluded ? static_cast<int>(excluded->rows) : 0, patt_row);
    };
    const auto n = counted("Nex", set_back);
    if (!n) return;
    if (*n < 0) return refuse("Can't have negative Nex value", set_back);
    if (*n == 0) {
      if (excluded) pcr.remove_excluded(patt_row);
      return;
    }
    // Regions already entered are kept up to the new count; a first set starts with two columns
    // per region. resized() returns a new table, so the argument doesn't alias the stored one
    // being replaced.
    pcr.replace_excluded(excluded ? resized(*excluded, *n) : PcrTable(static_cast<size_t>(*n), 2), patt_row);
    return;
  }

  const bool nre_cell = !check && ((!multi && name == "table_params1" && column == 13) ||
                                   (multi && name == "table_params1_global" && column == 3));
  if (nre_cell) {
    // Counted from the stored limits, not from the flag, which already holds the typed number.
    const int m = pcr.count_limits();
    auto set_back = [&] { pcr.edit_flags_global("nre", m); };
    const auto n = counted("Nre", set_back);
    if (!n) return;
    if (*n < 0) return refuse("Can't have negative Nre value", set_back);
    if (*n == 0) return pcr.remove_limits();
    // At most one of the two loops runs. From 2 to 4 the first adds two default entries; from 4 to
    // 2 the second removes two.
    for (int i = m; i < *n; ++i) pcr.add_limits({"299", "0.0000", "1.0000", "0.0000", "0"});
    for (int i = *n; i < m; ++i) pcr.remove_limits_one();
    return;
  }

  const bool nli_cell = !check && ((!multi && name == "table_params2" && column == 8) ||
                                   (multi && name == "table_params2_global" && column == 2));
  if (nli_cell) {
    const int m = pcr.count_restraint();
    auto set_back = [&] { pcr.edit_flags_global("nli", m); };
    const auto n = counted("NLI", set_back);
    if (!n) return;
    if (*n < 0) return refuse("Can't have negative NLI value", set_back);
    if (*n == 0) return pcr.remove_restraint();
    // The name takes the index of the new entry: with two restraints present and 3 typed,
    // "Restraint2" is added.
    for (int i = m; i < *n; ++i) {
      pcr.add_restraint(
          {{"Restraint" + std::to_string(i), "2", "0.0000", "0.0000"}, {"1.0000", "299", "1.0000", "298"}});
    }
    for (int i = *n; i < m; ++i) pcr.remove_restraint_one();
    return;
  }

  // The "more" tables are excluded by name because they share the prefix of the tables meant here.
  if (check && name.startsWith("table_params5") && !name.startsWith("table_params5more") && column == 8) {
    const PattIndex patt = multi ? pattern_of(name) : std::nullopt;
    if (checked) {
      pcr.replace_zero_more(patt);
    } else {
      pcr.remove_zero_more(patt);
    }
    return;
  }

  // Phase tables carry the phase position.
  const int k = model.get_name().index;
  // Tables that belong to no phase have a negative index and end here. The check against the phase
  // count below protects the lookup of the id.
  if (k < 0) return;
  const std::vector<std::string> ids = pcr.read_ids();
  if (k >= static_cast<int>(ids.size())) return;
  const std::string& id = ids[static_cast<size_t>(k)];
  // The two bvs toggles below are taken only for a phase that has sites.
  const bool sites = pcr.count_site_phase(id) > 0;
  auto toggle = [&](auto on, auto off) { checked ? on() : off(); };

  const bool phase_flags = name == "table_phparams1global_single" || name == "table_phparams1global_multi";
  // The check box sits in column 9 in the table for several patterns and in column 14 in the
  // single-pattern table.
  if (phase_flags && check && column == (multi ? 9 : 14)) {
    return toggle([&] { pcr.add_phase_more(id); }, [&] { pcr.remove_phase_more(id); });
  }
  if (phase_flags && !check && column == 0) {  // Nat
    const int m = pcr.count_site_phase(id);
    auto set_back = [&] { pcr.edit_flags_phase(id, "nat", m); };
    const auto n = counted("Nat", set_back);
    if (!n) return;
    if (*n < 0) return refuse("Can't have negative Nat value", set_back);
    if (*n == 0) return pcr.remove_sites(id);
    // A copy taken before any removal, so the indexes stay right while the phase shrinks. Going
    // from 4 sites to 2 removes the sites labelled labels[2] and labels[3].
    const std::vector<std::string> labels = pcr.read_site_labels(id);
    if (*n < m) {
      for (size_t j = static_cast<size_t>(*n); j < labels.size(); ++j) {
        pcr.remove_site_phase(id, labels[j]);
        // Done after each single removal, so the atom keys are in order again before the next
        // label is looked up.
        pcr.reformat_atom_keys(id);
      }
    } else if (*n > m) {
      // Numbering goes on from the number of labels that contain an "X": with "Fe" and "X1"
      // present, the next site becomes "X2".
      int number = static_cast<int>(std::count_if(
          labels.begin(), labels.end(), [](const std::string& l) { return l.find('X') != l.npos; }));
      for (int i = m; i < *n; ++i) pcr.add_site_phase(id, "X" + std::to_string(++number));
    }
    return;
  }
  // From here on only check boxes have an effect; a plain value needs no more than the store done
  // by the model.
  if (!check) return;
  if (name == "table_phparams1more" && column == 1 && sites) {
    return toggle([&] { pcr.add_bvs(id); }, [&] { pcr.remove_bvs(id); });
  }
  // Applies to single-pattern files. With several patterns the shifts are switched per pattern, in
  // the "table_phparams1_1_patt" tables below.
  if (name == "table_phparams1more" && column == 12 && !multi) {
    return toggle([&] { pcr.add_phshifts(id); }, [&] { pcr.remove_phshifts(id); });
  }
  if (name == "table_phbvs" && column == 2 && sites) {
    return toggle([&] { pcr.add_bvs_ions(id); }, [&] { pcr.remove_bvs_ions(id); });
  }
  if (name.startsWith("table_phparams1_1_patt") && column == 4) {
    // The digits after the prefix are the pattern: "table_phparams1_1_patt2" gives 2.
    const PattIndex patt = name.mid(QString("table_phparams1_1_patt").size()).toInt();
    return toggle([&] { pcr.add_phshifts(id, patt); }, [&] { pcr.remove_phshifts(id, patt); });
  }
  if (name == "table_phatoms" && column == 9) {
    // The site is addressed by its label, taken from column 0 of the row that was checked.
    const std::string label = model.value(row, 0).toString().toStdString();
    return toggle([&] { pcr.add_anisotropic_site(id, label); },
                  [&] { pcr.remove_anisotropic_site(id, label); });
  }
  // For the two profile tables below, whose names end in the pattern number when the file has
  // several patterns. Their check box counts in the first row only.
  const PattIndex patt = multi ? pattern_of(name) : std::nullopt;
  if (name.startsWith("table_phprof1") && row == 0 && column == 6) {
    return toggle([&] { pcr.add_strain_model(id, patt); }, [&] { pcr.remove_strain_model(id, patt); });
  }
  if (name.startsWith("table_phprof2") && row == 0 && column == 7) {
    return toggle([&] { pcr.add_size_model(id, patt); }, [&] { pcr.remove_size_model(id, patt); });
  }
}

void ManualParams::update_text(const QString& object_name, const QString& text) {
  qx::PcrIO* pcr = current_pcr();
  if (!pcr) return;
  // The part before the first underscore names the field, and trailing digits are its number:
  // "cations2" becomes kind "cations" with n = 2, while "irf" has no digits and gets n = -1.
  const QString head = object_name.split('_').first();
  static const QRegularExpression numbered("^([a-z]+?)(\\d+)$");
  const auto match = numbered.match(head);
  const QString kind = match.hasMatch() ? match.captured(1) : head;
  const int n = match.hasMatch() ? match.captured(2).toInt() : -1;
  const std::string value = text.toStdString();
  const bool multi = pcr->multipattern.value_or(false);
  try {
    if (kind == "namepatt" && multi) {
      pcr->replace_names(value, n);
    } else if (kind == "irfpatt" && multi) {
      pcr->replace_irf(value, n);
    } else if (kind == "irf" && !multi) {
      pcr->replace_irf(value);
    } else if (kind == "cations" || kind == "anions") {
      const std::vector<std::string> ids = pcr->read_ids();
      // Here the number is a phase position; one outside the current phases is ignored.
      if (n < 0 || n >= static_cast<int>(ids.size())) return;
      const std::string& id = ids[static_cast<size_t>(n)];
      // Either table may be absent from the view, which gives null, so both signal loops test the
      // pointer.
      ListTableModel* atoms = view_model("table_phatoms", n);
      ListTableModel* ions = view_model("table_phbvsions", n);
      // The species column follows the ions; the models refresh without reporting an edit.
      for (ListTableModel* m : {atoms, ions})
        if (m) emit m->layoutAboutToBeChanged();
      if (kind == "cations") {
        pcr->replace_bvs_cations(id, value);
      } else {
        pcr->replace_bvs_anions(id, value);
      }
      // Runs after the ions are replaced, since it brings the species in line with them, and
      // before layoutChanged() makes the tables read their values again.
      pcr->set_correct_spc(id);
      for (ListTableModel* m : {atoms, ions})
        if (m) emit m->layoutChanged();
    } else if (kind == "limval") {
      pcr->replace_limits(n, value);
    } else if (kind == "resval") {
      pcr->replace_restraint_vals(n, value);
    } else if (kind == "rescoeff") {
      pcr->replace_restraint_coeff(n, value);
    }
  } catch (const std::exception&) {
    // A half-typed line may not read yet; the control file keeps its last good value.
  }
}

}  // namespace qxgui
