/*
 * Wraps uname and the platform library, converting paths between QString and the local 8-bit
 * encoding.
 */
#include "app/desktop_utils.h"

#include <sys/utsname.h>

#include <QFile>

#include "platform/temp_file.h"

namespace app {

int release_major(QStringView release) {
  int major = 0;
  qsizetype i = 0;
  // Digits are read up to the first non-digit, so "6.1.0" gives 6. The cap stops the number from
  // growing past 100000 before the next digit is added.
  for (; i < release.size() && release[i].isDigit() && major < 100000; ++i) {
    major = major * 10 + release[i].digitValue();
  }
  return i == 0 ? 0 : major;
}

bool EstVistaOuPlus() {
  utsname name{};
  if (::uname(&name) != 0) return false;
  return release_major(QString::fromLatin1(name.release)) > 5;
}

platform::FileVersion LitVersionFichier(const QString& path) {
  return platform::read_file_version(QFile::encodeName(path).toStdString());
}

QString NomFichierTemp(const QString& prefix) {
  const auto path = platform::create_temp_file(prefix.toStdString());
  return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

}  // namespace app
