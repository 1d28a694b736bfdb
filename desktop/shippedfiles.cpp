/*
 * Builds the two places a shipped file may stand, the executable's folder first and then
 * ../share/sonvarix/ beside it, each path cleaned; ShippedFile returns the first that exists.
 */
#include "desktop/shippedfiles.h"

#include <QDir>
#include <QFileInfo>

QStringList ShippedCandidates(const QString& RelativePath, const QString& ExecutableDir) {
  const QDir exeDir(ExecutableDir);
  return {QDir::cleanPath(exeDir.filePath(RelativePath)),
          QDir::cleanPath(exeDir.filePath(QStringLiteral("../share/sonvarix/") + RelativePath))};
}

QString ShippedFile(const QString& RelativePath, const QString& ExecutableDir) {
  for (const QString& candidate : ShippedCandidates(RelativePath, ExecutableDir)) {
    if (QFileInfo::exists(candidate)) return candidate;
  }
  return {};
}
