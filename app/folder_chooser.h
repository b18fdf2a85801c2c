// The folder chooser of the wizard: a drop-down list holding the current folder and the
// folders above it, plus an entry that opens a folder dialog.
#pragma once

#include <QComboBox>
#include <QString>

namespace app {

class FolderChooser : public QComboBox {
  Q_OBJECT

 public:
  explicit FolderChooser(QWidget* parent = nullptr);

  QString Path() const { return path_; }
  // Shows folder as the current one without announcing a change.
  void SetPath(const QString& folder);
  // The user's choice of folder: shows it and announces the change.
  void ChooseFolder(const QString& folder);

 signals:
  void PathChanged(const QString& folder);

 private:
  void OnActivated(int index);
  void BrowseForFolder();

  QString path_;
};

}  // namespace app
