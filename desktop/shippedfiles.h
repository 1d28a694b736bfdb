// Files the program ships beside itself (the help, the translations): looked up in the
// executable's own folder first, then in ../share/sonvarix/ relative to it, where an
// installation puts them.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

// The places RelativePath may stand, in the order they are searched.
QStringList ShippedCandidates(const QString& RelativePath,
                              const QString& ExecutableDir = QCoreApplication::applicationDirPath());

// The first candidate that exists (a file or a folder), or "" when none does.
QString ShippedFile(const QString& RelativePath,
                    const QString& ExecutableDir = QCoreApplication::applicationDirPath());
