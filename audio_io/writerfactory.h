// Makes the audio file writer of a document's save: one writer for each TSaveFormat.
#pragma once

#include "engine/savewriter.h"

class TAudioWriterFactory : public TSaveWriterFactory {
public:
  std::unique_ptr<TSaveWriter> CreateWriter(TSaveFormat Format, const std::string& FileName) override;
};
