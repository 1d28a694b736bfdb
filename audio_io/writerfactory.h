// Makes the audio file writer of a document's save: MP3, AIFF or WAV by the save's
// operation.
#pragma once

#include "savewriter.h"

class TAudioWriterFactory : public TSaveWriterFactory {
public:
  std::unique_ptr<TSaveWriter> CreateWriter(int32_t Operation, const std::string& FileName) override;
};
