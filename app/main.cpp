// The program's entry: the hint window, the application object, the wizard as main form,
// then the message loop until the wizard closes.
#include <QApplication>

#include "app/french_qt_texts.h"
#include "app/main_form.h"
#include "app/shadowed_hint_window.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  app::install_shadowed_hints(application);
  app::FrenchQtTexts french;
  QApplication::installTranslator(&french);
  // The wizard decides when the program ends, not the last window that happens to close.
  QApplication::setQuitOnLastWindowClosed(false);

  app::TfMain fMain;
  QObject::connect(&fMain, &app::TfMain::FormClosed, &application, &QCoreApplication::quit,
                   Qt::QueuedConnection);
  fMain.show();
  return QApplication::exec();
}
