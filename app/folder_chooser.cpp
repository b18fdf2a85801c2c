/*
 * Keeps a combo box listing one folder and each folder above it, followed by an entry that opens a
 * folder dialog. SetPath rebuilds the list silently and records the path in path_. ChooseFolder
 * does the same and then emits PathChanged. A user pick goes through OnActivated: the browse entry
 * opens the dialog, and any other entry becomes the new folder unless it is already the current
 * one.
 */
#include "app/folder_chooser.h"

#include <QDir>
#include <QFileDialog>
#include <QStyle>

#include "app/dialog_seam.h"

namespace app {

namespace {
// Item data role that marks the browse entry. It is kept apart from Qt::UserRole, where each
// folder entry stores its own path.
constexpr int kBrowseRole = Qt::UserRole + 1;
}

FolderChooser::FolderChooser(QWidget* parent) : QComboBox(parent) {
  setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  setMinimumContentsLength(20);
  connect(this, &QComboBox::activated, this, &FolderChooser::OnActivated);
}

void FolderChooser::SetPath(const QString& folder) {
  path_ = folder;
  // Blocks signals so that clear() and the rebuilt entries do not fire activation or index changes
  // while the list is remade.
  const QSignalBlocker quiet(this);
  clear();
  // The folder and those above it, top first, then the way to any other folder.
  QStringList chain;
  if (!folder.isEmpty()) {
    QString current = QDir::cleanPath(folder);
    chain.prepend(current);
    // Climbs with QFileInfo::path until the result stops changing at a root or becomes '.', which
    // ends a relative path. For example, '/home/u' gives '/', '/home', '/home/u'.
    while (true) {
      const QString up = QFileInfo(current).path();
      if (up == current || up == QLatin1String(".")) break;
      chain.prepend(up);
      current = up;
    }
  }
  const QIcon folder_icon = style()->standardIcon(QStyle::SP_DirIcon);
  for (const QString& step : chain) addItem(folder_icon, QDir::toNativeSeparators(step), step);
  addItem(style()->standardIcon(QStyle::SP_DirOpenIcon), QStringLiteral("Autre répertoire..."));
  setItemData(count() - 1, true, kBrowseRole);
  // Selects the folder's own entry, the last of the chain. With an empty path nothing is selected
  // and only the browse entry exists.
  setCurrentIndex(chain.isEmpty() ? -1 : static_cast<int>(chain.size()) - 1);
  setToolTip(folder);
}

void FolderChooser::ChooseFolder(const QString& folder) {
  SetPath(folder);
  emit PathChanged(folder);
}

void FolderChooser::OnActivated(int index) {
  if (itemData(index, kBrowseRole).toBool()) {
    BrowseForFolder();
    return;
  }
  const QString folder = itemData(index).toString();
  // Picking the folder already shown announces nothing.
  if (folder != path_) ChooseFolder(folder);
}

void FolderChooser::BrowseForFolder() {
  QFileDialog dialog(window(), QStringLiteral("Choisissez le répertoire des dossiers"), path_);
  dialog.setObjectName(QStringLiteral("FolderDialog"));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
  dialog.setLabelText(QFileDialog::Accept, QStringLiteral("&Choisir"));
  dialog.setLabelText(QFileDialog::Reject, QStringLiteral("Annuler"));
  const bool chosen =
      dialog_seam().Run(dialog) == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
  if (chosen) {
    ChooseFolder(dialog.selectedFiles().first());
  } else {
    // Activating the browse entry left that entry current, so rebuilding from path_ puts the
    // folder's entry back.
    SetPath(path_);  // back to the current folder's entry
  }
}

}  // namespace app
