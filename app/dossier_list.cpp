#include "app/dossier_list.h"

#include <QFile>
#include <algorithm>
#include <filesystem>
#include <system_error>

namespace app {

int ListeDossiers(const QString& folder, QStringList& names) {
  names.clear();
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(QFile::encodeName(folder).toStdString(), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const QString name = QFile::decodeName(QByteArray::fromStdString(it->path().filename()));
    if (name.endsWith(QLatin1String(".tvx"), Qt::CaseInsensitive)) names.append(name);
  }
  // The desktop lists a folder in name order; so does this list, whatever the file system.
  std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
    const int c = a.compare(b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
  });
  return static_cast<int>(names.size());
}

}  // namespace app
