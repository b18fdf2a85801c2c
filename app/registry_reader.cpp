/*
 * Reads string values of the user's registry store through platform::Registry. When the value is
 * missing, the "Personal" shell folder falls back to the desktop's documents folder, and anything
 * else falls back to the caller's default.
 */
#include "app/registry_reader.h"

#include <QFile>

#include "platform/registry.h"
#include "platform/user_dirs.h"

namespace app {

namespace {

bool is_personal_folder(const QString& key_path, const QString& value_name) {
  QString key = key_path;
  while (key.startsWith(QLatin1Char('\\'))) key.remove(0, 1);
  // Skipping the leading backslash of kCleShellFolders and of key_path means both "\Software\…"
  // and "Software\…" match, whatever their case.
  return key.compare(QLatin1String(kCleShellFolders + 1), Qt::CaseInsensitive) == 0 &&
         value_name.compare(QLatin1String("Personal"), Qt::CaseInsensitive) == 0;
}

}  // namespace

QString LitRegistre(const QString& key_path, const QString& value_name,
                    const QString& default_value) {
  const platform::Registry store;
  if (const auto value = store.read_string(key_path.toStdString(), value_name.toStdString())) {
    return QString::fromStdString(*value);
  }
  if (is_personal_folder(key_path, value_name)) {
    const auto documents = platform::documents_folder();
    // An empty documents path falls through to default_value.
    if (!documents.empty()) return QFile::decodeName(QByteArray::fromStdString(documents.string()));
  }
  return default_value;
}

}  // namespace app
