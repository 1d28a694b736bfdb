#pragma once
// The names the document works with are the file system's bytes; the window shows and
// edits them as text.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <string>

inline std::string FileNameBytes(const QString& Name) { return QFile::encodeName(Name).toStdString(); }
inline QString FileNameText(const std::string& Name) { return QFile::decodeName(QByteArray::fromStdString(Name)); }
