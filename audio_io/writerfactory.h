// Makes the audio file writer of a document's save: MP3, AIFF or WAV by the save's
// format.
#pragma once

#include "engine/savewriter.h"

class TAudioWriterFactory : public TSaveWriterFactory {
public:
  std::unique_ptr<TSaveWriter> CreateWriter(TSaveFormat Format, const std::string& FileName) override;
};
