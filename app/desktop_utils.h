// Small desktop utilities: the system version test, the file version of an executable and
// the temporary-file namer.
#pragma once

#include <QString>
#include <QStringView>

#include "platform/version_info.h"

namespace app {

// True when the operating system's major version is above 5.
bool EstVistaOuPlus();
// The major number of an operating-system release text such as "6.1.0-18-amd64"; 0 when
// the text does not start with one.
int release_major(QStringView release);

// The file version stamped into the executable at path; 0.0.0.0 when it has none.
platform::FileVersion LitVersionFichier(const QString& path);

// Creates a new empty file in the user's temporary folder whose name starts with (at most
// three characters of) prefix, and answers its full path. Throws std::system_error when the
// temporary folder takes no new file.
QString NomFichierTemp(const QString& prefix);

}  // namespace app
