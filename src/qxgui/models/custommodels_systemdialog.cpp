// Folder list dialog.
#include "qxgui/models/custommodels_systemdialog.h"

#include <QDir>
#include <QVBoxLayout>

#include "qxgui/widgets/dialogs.h"

namespace qxgui {

// Collects folders in a list widget and hands them out only after OK. A non-empty choice replaces
// the items, and accept() copies their texts into output_, which get_output() returns.
SystemDialog::SystemDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Choose Directories");
  auto* layout = new QVBoxLayout(this);
  list_folders = new QListWidget(this);
  list_folders->setObjectName("list_folders");
  button_choose = new QPushButton("Choose Directories", this);
  button_choose->setObjectName("button_choose");
  buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(list_folders);
  layout->addWidget(button_choose);
  layout->addWidget(buttons);
  connect(button_choose, &QPushButton::clicked, this, &SystemDialog::choose_directories);
  connect(buttons, &QDialogButtonBox::accepted, this, &SystemDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &SystemDialog::reject);
}

void SystemDialog::choose_directories() {
  const QStringList chosen = existing_directories(this, "Choose Directories", QDir::currentPath());
  if (chosen.isEmpty()) return;
  list_folders->clear();
  list_folders->addItems(chosen);
}

void SystemDialog::accept() {
  QStringList folders;
  for (int i = 0; i < list_folders->count(); ++i) folders << list_folders->item(i)->text();
  // Set before QDialog::accept(), which emits accepted(), so a receiver already finds the folders.
  // OK with an empty list gives an empty QStringList, not nullopt.
  output_ = folders;
  QDialog::accept();
}

void SystemDialog::reject() {
  // Drops the folders of an earlier OK when the same dialog is shown again and cancelled.
  output_.reset();
  QDialog::reject();
}

}  // namespace qxgui
