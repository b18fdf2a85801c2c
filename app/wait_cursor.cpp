/*
 * Counts nested wait-cursor requests and pushes Qt's override cursor only when the count rises
 * from zero, popping it only when the count returns to zero.
 */
#include "app/wait_cursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace app {

namespace {
// Process-wide, used on the user-interface thread only.
int wait_requests = 0;
bool wait_cursor_shown = false;
}  // namespace

void Sablier(bool on) {
  wait_requests += on ? 1 : -1;
  // Clamping lets a later "on" still show the cursor.
  if (wait_requests < 0) wait_requests = 0;
  const bool want = wait_requests > 0;
  if (want == wait_cursor_shown) return;
  if (want) {
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  } else {
    QGuiApplication::restoreOverrideCursor();
  }
  wait_cursor_shown = want;
}

int sablier_depth() {
  return wait_requests;
}

}  // namespace app
