/*
 * Picks the first non-empty of TEMP, TMP and TMPDIR, else the cache location made with mkpath, and
 * ends it with a separator.
 */
#include "engine/tempfolder.h"

#include <QDir>
#include <QStandardPaths>
#include <cstdlib>

std::string DefaultTempFolder() {
  std::string folder;
  for (const char* name : {"TEMP", "TMP", "TMPDIR"}) {
    const char* value = std::getenv(name);
    if (value && *value) {
      folder = value;
      break;
    }
  }
  if (folder.empty()) {
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (!cache.isEmpty() && QDir().mkpath(cache)) folder = QDir::toNativeSeparators(cache).toStdString();
  }
  // Example: TMPDIR=/tmp becomes "/tmp/"; a value already ending in a separator is kept as is.
  if (!folder.empty() && folder.back() != '/' && folder.back() != QDir::separator().toLatin1()) {
    folder += QDir::separator().toLatin1();
  }
  return folder;
}
