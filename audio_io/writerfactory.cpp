/*
 * Maps a save format to its writer; the caller owns the writer returned.
 */
#include "audio_io/writerfactory.h"

#include "audio_io/aiffwriter.h"
#include "audio_io/mp3writer.h"
#include "audio_io/wavwriter.h"

std::unique_ptr<TSaveWriter> TAudioWriterFactory::CreateWriter(TSaveFormat Format, const std::string& FileName) {
  switch (Format) {
    case TSaveFormat::MP3: return std::make_unique<TMP3Writer>(FileName);
    case TSaveFormat::AIFF: return std::make_unique<TAIFFWriter>(FileName);
    case TSaveFormat::WAV: break;
  }
  // WAV and any value the switch does not name both get the WAV writer.
  return std::make_unique<TWAVWriter>(FileName);
}
