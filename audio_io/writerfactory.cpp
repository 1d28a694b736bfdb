#include "writerfactory.h"

#include "aiffwriter.h"
#include "mp3writer.h"
#include "wavfile.h"
#include "wavwriter.h"

std::unique_ptr<TSaveWriter> TAudioWriterFactory::CreateWriter(int32_t Operation, const std::string& FileName) {
  switch (Operation) {
    case opSaveMP3: return std::make_unique<TMP3Writer>(FileName);
    case opSaveAIFF: return std::make_unique<TAIFFWriter>(FileName);
    default: return std::make_unique<TWAVWriter>(FileName);
  }
}
