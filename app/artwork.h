// The wizard's pictures, drawn at run time: the vertical banner of the introduction page and
// the icon of an old dossier in the list.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace app {

QPixmap make_banner(int width, int height);
QIcon make_dossier_icon();

}  // namespace app
