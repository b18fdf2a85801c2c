// ListeDossiers: the old dossiers of a folder, the entries whose name matches "*.tvx".
#pragma once

#include <QString>
#include <QStringList>

namespace app {

// Clears names, then adds the name of every entry of folder (files and sub-folders alike)
// whose name ends in ".tvx" without regard to case, in name order. Answers the number added;
// a folder that cannot be read gives none.
int ListeDossiers(const QString& folder, QStringList& names);

}  // namespace app
