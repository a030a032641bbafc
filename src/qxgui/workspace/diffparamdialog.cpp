/*
 * Collects the pattern files of a job in numbered groups, together with the settings they were
 * measured with, and hands them over on OK. The form describes the files to be added next: adding
 * copies its values into the checked group once per file, so later edits do not reach files
 * already added. A resolution file can fill and lock parts of the form until it is released. The
 * records and their list widgets run in step, the list's number being the index in both. Every
 * change to the groups is followed by a check that allows OK only when they agree.
 */
#include "qxgui/workspace/diffparamdialog.h"

#include <QDir>
#include <QDoubleValidator>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QScrollArea>
#include <QTextStream>
#include <QVBoxLayout>
#include <cmath>
#include <exception>
#include <set>

#include "qxfunctions/patterns/io_diffraction_factory.h"
#include "qxgui/widgets/dialogs.h"
#include "qxgui/widgets/icons.h"
#include "qxgui/workspace/optionalilodialog.h"

namespace qxgui {

namespace {

// Wavelengths are kept as text so that the fields show them exactly as written. The null pair
// marks the manual entry at index 0, which must never reach setText() or stod() and is skipped by
// both users of the table.
struct Preset {
  const char* name;
  const char* wav1;
  const char* wav2;
};
const Preset kPresets[] = {{"Manual", nullptr, nullptr},          {"CuKa1/CuKa2", "1.54059", "1.54431"},
                           {"CrKa1/CrKa2", "2.28988", "2.29428"}, {"AgKa1/AgKa2", "0.55942", "0.56380"},
                           {"MoKa1/MoKa2", "0.70932", "0.71360"}, {"NiKa1/NiKa2", "1.65805", "1.66199"},
                           {"FeKa1/FeKa2", "1.93631", "1.94043"}, {"CoKa1/CoKa2", "1.78919", "1.79321"}};

// The order must match qx::pattern_formats(), because add_files() looks up the format key by the
// index in the combo box.
const char* kFormatNames[] = {"xys/xye/xy",    "free",          "socabim",  "xrdml",
                              "D1A/D2B (ILL)", "D1B/D20 (ILL)", "DMC (PSI)"};

// Indexed by the button ids that build_form() gives out.
const char* kRadiationKeys[] = {"xrd", "cw", "tof"};

struct GeometryButton {
  const char* text;
  const char* tip;
};
// Must stay in the order of geometry_keys(): a button's position here is its id and the index of
// its key there.
const GeometryButton kGeometryButtons[] = {
    {"DEBY", "Debye-Scherrer geometry (Ilo = -2 in the PCR file)"},
    {"BRAG", "Bragg-Brentano geometry (Ilo = 0 in the PCR file)"},
    {"SYNC",
     "Synchrotron Debye-Scherrer (Ilo = 3 in the PCR file). Loading the patterns in this geometry requires "
     "that you provide a value of the polarization"},
    {"PSD",
     "Flat plate PSD geometry with incident fixed angle (Ilo = 1 in the PCR file). Loading the patterns in "
     "this geometry requires that you provide a value of the angle in degrees"},
    {"TRMB", "Transmission bisecting geometry (Ilo = 2 in the PCR file)"},
    {"TRMF",
     "Transmission fixed geometry (Ilo = 4 in the PCR file). Loading the patterns in this geometry requires "
     "that you provide a value of the incident angle in degrees with respect to the sample normal"},
};

QLabel* bold(const QString& text) {
  auto* label = new QLabel(text);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  return label;
}

// The C locale fixes the decimal point as the separator on every desktop, as read_wavelength()
// parses with the same one. A validator still lets unfinished text such as "-" or an empty field
// stand, so the numbers are checked again on use.
QLineEdit* number_field() {
  auto* field = new QLineEdit;
  auto* validator = new QDoubleValidator(field);
  validator->setLocale(QLocale::c());
  validator->setNotation(QDoubleValidator::StandardNotation);
  field->setValidator(validator);
  return field;
}

// Gives the fewest digits that read back as the same double, so 0.5 is shown as "0.5".
QString shortest(double value) { return QString::number(value, 'g', QLocale::FloatingPointShortest); }

}  // namespace

// Pairs each geometry name with its Ilo number. build_form() uses the position to find the key,
// load_irf() the number to find the button.
const std::vector<GeometryKey>& geometry_keys() {
  static const std::vector<GeometryKey> keys = {{"deby", -2}, {"brag", 0}, {"sync", 3},
                                                {"psd", 1},   {"trmb", 2}, {"trmf", 4}};
  return keys;
}

DiffParamDialog::DiffParamDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Load Patterns");
  setModal(true);
  build_form();
  // Needs groups_layout_, so it can only follow build_form().
  add_group();
  lists.front()->check->setChecked(true);
  npatt_label->setText("NPATT: 1  ");
  preset_combo->setCurrentIndex(1);
  // setCurrentIndex() does not emit activated(), so the preset has to be applied by a call of its
  // own.
  choose_preset(1);
  run_health_check();
}

void DiffParamDialog::build_form() {
  auto* outer = new QVBoxLayout(this);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  outer->addWidget(scroll);
  auto* body = new QWidget;
  scroll->setWidget(body);
  auto* column = new QVBoxLayout(body);
  auto* form = new QFormLayout;
  column->addLayout(form);

  pattern_combo = new QComboBox;
  pattern_combo->setEditable(false);
  pattern_combo->setMinimumWidth(300);
  browse_patterns = new QPushButton("Browse");
  from_buf = new QCheckBox("From (.buf)");
  auto* row = new QHBoxLayout;
  row->addWidget(pattern_combo, 1);
  row->addWidget(browse_patterns);
  row->addWidget(from_buf);
  form->addRow(bold("Pattern File"), row);

  format_combo = new QComboBox;
  for (const char* name : kFormatNames) format_combo->addItem(name);
  form->addRow(bold("File Format (.*)"), format_combo);

  irf_field = new QLineEdit;
  irf_field->setClearButtonEnabled(true);
  irf_field->setPlaceholderText("none (optional)");
  browse_irf = new QPushButton("Browse");
  row = new QHBoxLayout;
  row->addWidget(irf_field, 1);
  row->addWidget(browse_irf);
  form->addRow(bold("IRF File"), row);

  res_combo = new QComboBox;
  res_combo->addItems({"1", "-1", "2", "3", "4", "8"});
  form->addRow(bold("Format (Res)"), res_combo);

  wav1 = number_field();
  wav2 = number_field();
  ratio = number_field();
  preset_combo = new QComboBox;
  for (const Preset& p : kPresets) preset_combo->addItem(p.name);
  row = new QHBoxLayout;
  row->addWidget(new QLabel("Wav1:"));
  row->addWidget(wav1);
  row->addWidget(new QLabel("Wav2:"));
  row->addWidget(wav2);
  row->addWidget(new QLabel("Ratio:"));
  row->addWidget(ratio);
  row->addWidget(preset_combo);
  form->addRow(bold("Wavelength (A)"), row);

  radiation_group_ = new QButtonGroup(this);
  row = new QHBoxLayout;
  int id = 0;
  // Ids run 0, 1, 2 in the order of kRadiationKeys.
  for (const char* text : {"X-Rays", "CW (Neutrons)", "TOF (Neutrons)"}) {
    auto* button = new QRadioButton(text);
    radiation_group_->addButton(button, id++);
    radiation_buttons << button;
    row->addWidget(button);
  }
  radiation_buttons[0]->setChecked(true);
  // The hidden button still takes id 2, so ids and keys stay matched.
  radiation_buttons[2]->hide();
  row->addStretch(1);
  form->addRow(bold("Radiation"), row);

  geometry_group_ = new QButtonGroup(this);
  row = new QHBoxLayout;
  id = 0;
  for (const auto& g : kGeometryButtons) {
    auto* button = new QRadioButton(g.text);
    button->setToolTip(g.tip);
    geometry_group_->addButton(button, id++);
    geometry_buttons << button;
    row->addWidget(button);
  }
  // Laboratory diffractometers are mostly Bragg-Brentano, and the batch commands assume it too.
  geometry_buttons[1]->setChecked(true);
  row->addStretch(1);
  form->addRow(bold("Geometry"), row);

  npatt_label = new QLabel;
  minus_button = new QToolButton;
  minus_button->setIcon(icon("fa5s.minus"));
  plus_button = new QToolButton;
  plus_button->setIcon(icon("fa5s.plus"));
  row = new QHBoxLayout;
  row->addWidget(npatt_label);
  row->addWidget(minus_button);
  row->addWidget(plus_button);
  row->addStretch(1);
  form->addRow(bold("Options"), row);

  add_files_button = new QPushButton("Add Files");
  clear_files_button = new QPushButton("Clear Files");
  row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(add_files_button);
  row->addWidget(clear_files_button);
  row->addStretch(1);
  column->addLayout(row);

  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  column->addWidget(line);
  auto* strip_area = new QScrollArea;
  strip_area->setWidgetResizable(true);
  strip_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  strip_area->setMinimumHeight(200);
  auto* strip = new QWidget;
  groups_layout_ = new QHBoxLayout(strip);
  groups_layout_->setSpacing(7);
  // The stretch stays the last item and pushes the groups to the left; add_group() inserts in
  // front of it.
  groups_layout_->addStretch(1);
  strip_area->setWidget(strip);
  column->addWidget(strip_area, 1);

  ok_button = new QPushButton("OK");
  cancel_button = new QPushButton("Cancel");
  health_label = new QLabel;
  health_label->setObjectName("health_label");
  health_label->setWordWrap(true);
  health_label->setAlignment(Qt::AlignCenter);
  column->addWidget(health_label);
  row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(ok_button);
  row->addWidget(cancel_button);
  row->addStretch(1);
  column->addLayout(row);
  resize(900, 640);

  connect(browse_patterns, &QPushButton::clicked, this, &DiffParamDialog::browse_pattern_files);
  connect(browse_irf, &QPushButton::clicked, this, &DiffParamDialog::browse_irf_file);
  // activated() reports only the user's choice, so sync_preset() can change the shown entry
  // without calling choose_preset() again.
  connect(preset_combo, &QComboBox::activated, this, &DiffParamDialog::choose_preset);
  // idClicked comes from a click, also one made by click(), but not from setChecked(). Code that
  // wants radiation_ to follow must therefore click the button; the same holds for the geometry
  // group.
  connect(radiation_group_, &QButtonGroup::idClicked, this, &DiffParamDialog::set_radiation_from_button);
  connect(geometry_group_, &QButtonGroup::idClicked, this,
          [this](int index) { geometry_ = geometry_keys()[index].key; });
  // Emptying the field, by the clear button or by hand, gives up the resolution file and its
  // locks.
  connect(irf_field, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (text.trimmed().isEmpty()) release_irf();
  });
  // Runs on every text change, those made by the program included.
  connect(wav1, &QLineEdit::textChanged, this, &DiffParamDialog::sync_preset);
  connect(wav2, &QLineEdit::textChanged, this, &DiffParamDialog::sync_preset);
  connect(plus_button, &QToolButton::clicked, this, &DiffParamDialog::plus);
  connect(minus_button, &QToolButton::clicked, this, &DiffParamDialog::minus);
  connect(add_files_button, &QPushButton::clicked, this, &DiffParamDialog::add_files);
  connect(clear_files_button, &QPushButton::clicked, this, &DiffParamDialog::clear_files);
  connect(ok_button, &QPushButton::clicked, this, [this] {
    // The result is copied only here, so Cancel leaves output_ as it was.
    output_ = records_;
    accept();
  });
  connect(cancel_button, &QPushButton::clicked, this, &QDialog::reject);
}

void DiffParamDialog::set_radiation_from_button(int index) { radiation_ = kRadiationKeys[index]; }

// The number is the count before the new record, which makes it the index of that record and of
// its list.
void DiffParamDialog::add_group() {
  const int number = static_cast<int>(records_.size());
  records_.append(PatternGroup{});
  auto* list = new PatternList(number);
  lists << list;
  groups_layout_->insertWidget(groups_layout_->count() - 1, list);
  // The captured number stays valid because groups are removed only from the end. clicked()
  // ignores setChecked(), so check_group() does not call itself through it.
  connect(list->check, &QCheckBox::clicked, this, [this, number] { check_group(number); });
}

// Makes the check boxes act like radio buttons: clicking the checked one again leaves it checked.
void DiffParamDialog::check_group(int number) {
  for (auto* list : lists) list->check->setChecked(list->number() == number);
}

// The new group is empty, so the check disables OK until files are added to it.
void DiffParamDialog::plus() {
  add_group();
  npatt_label->setText(QString("NPATT: %1  ").arg(records_.size()));
  run_health_check();
}

// One group is always kept. If the removed one was checked, none is afterwards, and add_files()
// asks the user to check one.
void DiffParamDialog::minus() {
  if (records_.size() > 1) {
    records_.removeLast();
    delete lists.takeLast();
    npatt_label->setText(QString("NPATT: %1  ").arg(records_.size()));
  }
  run_health_check();
}

// The ratio goes back to 0.5 for the manual entry too, while its wavelengths stay as typed.
void DiffParamDialog::choose_preset(int index) {
  ratio->setText("0.5");
  if (index <= 0 || index >= static_cast<int>(std::size(kPresets))) return;
  // Each setText() that changes a field runs sync_preset(), which can show "Manual" while only the
  // first wavelength is new. The last line therefore sets the chosen entry again.
  wav1->setText(kPresets[index].wav1);
  wav2->setText(kPresets[index].wav2);
  preset_combo->setCurrentIndex(index);
}

// Shows the preset whose two wavelengths match the fields, or "Manual" when none does or a field
// holds no number. The limit is half a unit of the fifth decimal: 1.540591 still counts as
// 1.54059, 1.54060 does not.
void DiffParamDialog::sync_preset() {
  const auto same = [](const QLineEdit* field, const char* text) {
    bool ok = false;
    const double value = QLocale::c().toDouble(field->text().trimmed(), &ok);
    return ok && std::abs(value - std::stod(text)) < 5e-6;
  };
  int match = 0;
  for (int i = 1; i < static_cast<int>(std::size(kPresets)); ++i) {
    if (same(wav1, kPresets[i].wav1) && same(wav2, kPresets[i].wav2)) match = i;
  }
  preset_combo->setCurrentIndex(match);
}

// Keeps the list and the combo box equal. The box only displays the files; add_files() takes the
// whole list, not the selected entry.
void DiffParamDialog::set_chosen_files(const QStringList& files) {
  chosen_files_ = files;
  pattern_combo->clear();
  pattern_combo->addItems(files);
}

void DiffParamDialog::browse_pattern_files() {
  // The old choice is dropped first, so cancelling the file dialog leaves no files chosen.
  set_chosen_files({});
  const bool buf = from_buf->isChecked();
  const QStringList picked =
      open_file_names(this, "Open Files", QDir::currentPath(), buf ? "BUF Files (*.buf)" : "All Files (*.*)");
  QStringList files;
  for (const QString& path : picked) {
    if (buf) {
      files << files_from_buf(QDir::toNativeSeparators(path));
    } else {
      files << QDir::toNativeSeparators(path);
    }
  }
  set_chosen_files(files);
}

// Reads one file name per line, skipping blank lines. Missing files are gathered into a single
// warning and the others are still returned; an unreadable list gives an empty result.
QStringList DiffParamDialog::files_from_buf(const QString& buf_path) {
  QFile file(buf_path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    warning(this, "Warning", "The BUF file (" + buf_path + ") could not be read: " + file.errorString());
    return {};
  }
  const QDir folder = QFileInfo(buf_path).dir();
  QStringList taken, missing;
  QTextStream in(&file);
  while (!in.atEnd()) {
    const QString line = in.readLine().trimmed();
    if (line.isEmpty()) continue;
    // A name is tried as it stands first, so absolute paths and those relative to the working
    // directory win. Otherwise it is taken relative to the list's own folder: "run1.xy" in
    // /data/job.buf becomes /data/run1.xy.
    if (QFileInfo::exists(line)) {
      taken << line;
      continue;
    }
    const QString joined = QDir::toNativeSeparators(folder.filePath(line));
    if (QFileInfo::exists(joined)) {
      taken << joined;
    } else {
      missing << joined;
    }
  }
  if (!missing.isEmpty()) {
    QString text =
        "In BUF file (" + buf_path + ") the following files don't exist and they will be ignored:\n";
    for (const QString& path : missing) text += "\n - " + path + "\n";
    warning(this, "Warning", text);
  }
  return taken;
}

void DiffParamDialog::browse_irf_file() {
  const QString path = open_file_name(this, "Open File", QDir::currentPath(), "IRF files (*.irf)");
  if (path.isEmpty()) return;
  irf_field->setText(QDir::toNativeSeparators(path));
  load_irf(irf_field->text());
}

// Applies the settings a resolution file holds and locks their fields, so they cannot drift from
// the file. Settings it lacks are unlocked, which also lifts the locks of a file loaded before.
bool DiffParamDialog::load_irf(const QString& path) {
  qx::IrfIO irf;
  try {
    // Reading goes into a local object, so a failure returns before any field or last_irf_ has
    // changed.
    if (!QFileInfo(path).isFile()) throw std::runtime_error("Not a readable file: " + path.toStdString());
    irf = qx::IrfIO(path.toStdString());
  } catch (const std::exception& error) {
    critical(this, "Error", QString("Error reading the IRF file:\n\n ") + error.what());
    return false;
  }
  if (!irf.warnings.empty()) {
    QStringList lines;
    for (const std::string& w : irf.warnings) lines << QString::fromStdString(w);
    warning(
        this, "Warning",
        "The resolution file " + path + " has lines this application does not know:\n\n" + lines.join("\n"));
  }
  if (irf.res) {
    const int at = res_combo->findText(QString::number(*irf.res));
    if (at >= 0) res_combo->setCurrentIndex(at);
  }
  res_combo->setEnabled(!irf.res);
  if (irf.jobt) {
    // Values 1 and 3 select the constant-wavelength neutron button, any other the X-ray button.
    const int button = (*irf.jobt == 1 || *irf.jobt == 3) ? 1 : 0;
    radiation_buttons[button]->setEnabled(true);  // a locked button ignores clicks
    radiation_buttons[button]->click();
  }
  // Locking comes after the click, which a disabled button would ignore.
  for (auto* b : radiation_buttons) b->setEnabled(!irf.jobt);
  if (irf.ilo) {
    const auto& keys = geometry_keys();
    for (std::size_t i = 0; i < keys.size(); ++i) {
      // Ilo 3, for example, is found at index 2 and clicks SYNC, which also sets geometry_.
      if (keys[i].ilo != *irf.ilo) continue;
      geometry_buttons[static_cast<int>(i)]->setEnabled(true);
      geometry_buttons[static_cast<int>(i)]->click();
    }
  }
  for (auto* b : geometry_buttons) b->setEnabled(!irf.ilo);
  if (irf.wave) {
    // Saved only once: with a second file loaded over the first, the fields already hold the first
    // file's values, and the user's own would be lost.
    if (!wavelength_before_irf_) wavelength_before_irf_ = {wav1->text(), wav2->text(), ratio->text()};
    wav1->setText(shortest((*irf.wave)[0]));
    wav2->setText(shortest((*irf.wave)[1]));
    ratio->setText(shortest((*irf.wave)[2]));
  }
  for (QWidget* w : std::initializer_list<QWidget*>{wav1, wav2, ratio, preset_combo})
    w->setEnabled(!irf.wave);
  // Kept because add_files() takes the optional Ilo value from it.
  last_irf_ = irf;
  return true;
}

// Unlocks everything and brings back the wavelengths from before the file. Res, radiation and
// geometry keep the file's values but can be changed again.
void DiffParamDialog::release_irf() {
  last_irf_.reset();
  res_combo->setEnabled(true);
  for (auto* b : radiation_buttons) b->setEnabled(true);
  for (auto* b : geometry_buttons) b->setEnabled(true);
  for (QWidget* w : std::initializer_list<QWidget*>{wav1, wav2, ratio, preset_combo}) w->setEnabled(true);
  if (wavelength_before_irf_) {
    wav1->setText((*wavelength_before_irf_)[0]);
    wav2->setText((*wavelength_before_irf_)[1]);
    ratio->setText((*wavelength_before_irf_)[2]);
    // Emptied so that the next file with a wavelength saves the fields anew.
    wavelength_before_irf_.reset();
  }
}

// Gives the values in the order Wav1, Wav2, Ratio, which health_problem() relies on for its
// messages. A single field without a finite number voids all three.
std::optional<std::array<double, 3>> DiffParamDialog::read_wavelength() {
  std::array<double, 3> values{};
  QLineEdit* fields[] = {wav1, wav2, ratio};
  for (int i = 0; i < 3; ++i) {
    bool ok = false;
    values[i] = QLocale::c().toDouble(fields[i]->text().trimmed(), &ok);
    if (!ok || !std::isfinite(values[i])) return std::nullopt;
  }
  return values;
}

// Every check and question comes before the first change to the group, so leaving early adds
// nothing. Files are appended: pressing the button twice adds them twice.
void DiffParamDialog::add_files() {
  int target = -1;
  for (auto* list : lists) {
    if (list->check->isChecked()) target = list->number();
  }
  if (target < 0) {
    warning(this, "Add Files", "Check the pattern group the files go to, then add them again.");
    return;
  }
  if (chosen_files_.isEmpty()) {
    warning(this, "Add Files", "Choose the pattern files first (Browse).");
    return;
  }
  const auto wavelength = read_wavelength();
  if (!wavelength) {
    warning(this, "Add Files", "The fields \"Wav1:\", \"Wav2:\" and \"Ratio:\" must each hold a number.");
    return;
  }
  std::optional<double> option;
  // A value from the resolution file takes precedence over asking. Otherwise only the three
  // geometries that need one open the dialog, and cancelling it cancels the adding. The answer
  // applies to all files of this round.
  if (last_irf_ && last_irf_->optional_ilo) {
    option = last_irf_->optional_ilo;
  } else if (geometry_ == "sync" || geometry_ == "psd" || geometry_ == "trmf") {
    option = OptionalIloDialog::ask(geometry_, this);
    if (!option) return;
  }
  PatternGroup& g = records_[target];
  const QString fmt = qx::pattern_formats()[format_combo->currentIndex()].key;
  for (const QString& path : chosen_files_) {
    // Each file adds one entry to every list, so the same index describes the same file in all of
    // them.
    g.patterns << path;
    g.irf << irf_field->text();
    g.fmt << fmt;
    g.res << res_combo->currentText();
    g.wavelength << *wavelength;
    g.radiation << radiation_;
    g.geometry << geometry_;
    g.option_ilo << option;
  }
  lists[target]->refresh(g);
  run_health_check();
}

// Empties the groups but keeps their number and the checked one.
void DiffParamDialog::clear_files() {
  for (int i = 0; i < records_.size(); ++i) {
    records_[i] = PatternGroup{};
    lists[i]->refresh(records_[i]);
  }
  // Starting over: the resolution file goes too, so its locks do not outlive the files.
  irf_field->clear();
  // clear() emits textChanged only if the field held text, so the release is also called directly.
  // A second call changes nothing more.
  release_irf();
  run_health_check();
}

// Returns the first problem found, going through the groups in order, or an empty string when OK
// may be pressed.
QString DiffParamDialog::health_problem() const {
  if (records_.isEmpty()) return "Add a pattern group (+).";
  const int files = records_.front().size();
  for (int i = 0; i < records_.size(); ++i) {
    const PatternGroup& g = records_[i];
    const QString group = QString("Pattern Group #%1").arg(i);
    // Must come before the wavelength test, whose front() needs at least one entry.
    if (g.empty()) return group + " has no files: check it and press \"Add Files\".";
    if (!g.lists_aligned()) return group + " is inconsistent: press \"Clear Files\" and add the files again.";
    // Group 0 sets the number: with 3 files there, a group with 2 is reported.
    if (g.size() != files)
      return QString("Every group must hold the same number of files (group #0 has %1, group #%2 has %3).")
          .arg(files)
          .arg(i)
          .arg(g.size());
    for (const QString& path : g.patterns) {
      if (!QFileInfo(path).isFile()) return group + ": the pattern file " + path + " does not exist.";
    }
    // An empty IRF path means the group has no resolution file.
    for (const QString& path : g.irf) {
      if (!path.isEmpty() && !QFileInfo(path).isFile())
        return group + ": the IRF file " + path + " does not exist.";
    }
    // Components may differ by 0.01 at most (a hair of rounding slack so 0.01 itself passes).
    static const char* kComponent[] = {"Wav1", "Wav2", "Ratio"};
    // Compares the smallest and largest value of each component within the group, so 1.54 and 1.55
    // pass and 1.54 and 1.56 do not.
    for (int c = 0; c < 3; ++c) {
      double lo = g.wavelength.front()[c], hi = lo;
      for (const auto& w : g.wavelength) {
        lo = std::min(lo, w[c]);
        hi = std::max(hi, w[c]);
      }
      if (hi - lo > 0.01 + 1e-9)
        return group + QString(": the files' %1 values differ by more than 0.01 (%2 to %3).")
                           .arg(kComponent[c])
                           .arg(shortest(lo), shortest(hi));
    }
    // A set keeps each value once, so more than one element means the files differ.
    if (std::set<QString>(g.radiation.begin(), g.radiation.end()).size() > 1)
      return group + " mixes radiations; a group holds one radiation.";
    if (std::set<QString>(g.geometry.begin(), g.geometry.end()).size() > 1)
      return group + " mixes geometries; a group holds one geometry.";
  }
  return {};
}

// An empty problem enables OK and clears both the tool tip and the message; otherwise both give
// the reason OK is disabled.
void DiffParamDialog::run_health_check() {
  const QString problem = health_problem();
  ok_button->setEnabled(problem.isEmpty());
  ok_button->setToolTip(problem);
  health_label->setText(problem);
  cancel_button->setEnabled(true);
}

}  // namespace qxgui
