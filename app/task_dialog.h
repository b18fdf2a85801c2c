// The program's task dialog: a window title, a large main instruction, a body text, hidden
// details shown on demand, an optional footer, an icon and either one OK button or Yes and No.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

namespace app {

// Result codes, as the callers test them.
inline constexpr int kIdOk = 1;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

enum class TaskIcon { kError, kQuestion };
enum class FooterIcon { kNone, kWarning, kQuestion, kError, kInformation, kShield };
enum class TaskButtons { kOk, kYesNo };

struct TaskDialogSettings {
  QString title;
  QString instruction;
  QString content;
  QString expanded_text;
  bool expanded_by_default = false;
  QString footer;
  FooterIcon footer_icon = FooterIcon::kNone;
  TaskIcon icon = TaskIcon::kError;
  TaskButtons buttons = TaskButtons::kOk;
};

class TaskDialog : public QDialog {
  Q_OBJECT

 public:
  TaskDialog(const TaskDialogSettings& settings, QWidget* owner);

  const TaskDialogSettings& settings() const { return settings_; }
  bool IsExpanded() const { return expanded_; }
  void SetExpanded(bool expanded);
  // The button that answers the given result code, or null.
  QPushButton* Button(int result) const;

 protected:
  void reject() override;

 private:
  QPushButton* AddButton(const QString& caption, int result);

  TaskDialogSettings settings_;
  bool expanded_ = false;
  QPushButton* expand_control_ = nullptr;
  QLabel* expanded_label_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* yes_ = nullptr;
  QPushButton* no_ = nullptr;
  QWidget* button_row_ = nullptr;
};

}  // namespace app
