// Other programs the audio tests read their files back with.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <optional>

// Runs Program with Args (no shell); nullopt when it cannot be found.
inline std::optional<QByteArray> RunTool(const char* Program, const QStringList& Args) {
  const QString path = QStandardPaths::findExecutable(Program);
  if (path.isEmpty()) return std::nullopt;
  QProcess p;
  p.start(path, Args);
  if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    ADD_FAILURE() << Program << " failed: " << p.readAllStandardError().toStdString();
    return QByteArray();
  }
  return p.readAllStandardOutput();
}

