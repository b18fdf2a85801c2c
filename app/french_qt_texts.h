// French texts for the toolkit's own dialogs and menus (file dialog, standard buttons, edit
// menus), so that every text of the program is French whatever the machine's language.
#pragma once

#include <QTranslator>

namespace app {

class FrenchQtTexts : public QTranslator {
 public:
  using QTranslator::QTranslator;
  QString translate(const char* context, const char* source_text,
                    const char* disambiguation = nullptr, int n = -1) const override;
  bool isEmpty() const override { return false; }
};

}  // namespace app
