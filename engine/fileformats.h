// The kinds of file the program opens and saves, each as one table that every place
// offering or choosing a format reads: FFmpeg's list of demuxers, the Open and Save
// dialogs' filters, the default extension and the engine's choice of writer.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// ---- Writing

// The kinds of file a save writes.
enum class TSaveFormat { MP3, WAV, AIFF };

// A format a save writes: its extension (lower case) and its name in the save dialog's
// filter.
struct TSaveFormatInfo {
  TSaveFormat Format;
  const char* Extension;
  const char* FilterName;
};

// Every format a save writes, in the order of the save dialog's filter; the first is
// the default.
inline constexpr std::array<TSaveFormatInfo, 3> SaveFormats = {{
    {TSaveFormat::WAV, ".wav", "WAV"},
    {TSaveFormat::MP3, ".mp3", "MP3"},
    {TSaveFormat::AIFF, ".aiff", "AIFF"},
}};

// The format written for Extension (".wav"; compared as given), or none.
constexpr std::optional<TSaveFormat> SaveFormatFor(std::string_view Extension) {
  for (const TSaveFormatInfo& info : SaveFormats) {
    if (Extension == info.Extension) return info.Format;
  }
  return std::nullopt;
}

// ---- Reading

// Up to three names of one kind; the unused places are empty.
using TFormatNames = std::array<std::string_view, 3>;

// A format the program opens: its name, the extensions (lower case) under which the Open
// dialog's filter offers it, FFmpeg's demuxers that read it, and the MIME types for which
// the desktop entry offers the program. A format without extensions or MIME types is
// opened when a file of it is named (typed into the Open dialog, dropped, given on the
// command line) but offered neither by the filter nor to the desktop.
struct TReadFormatInfo {
  std::string_view Name;
  TFormatNames Extensions;
  TFormatNames Demuxers;
  TFormatNames MimeTypes;
};

// Every format the program opens, those the Open dialog's filter offers first, in its
// order. FFmpeg probes a file for any of these demuxers and refuses it as anything else.
inline constexpr std::array<TReadFormatInfo, 13> ReadFormats = {{
    {"MP3", {".mp3"}, {"mp3"}, {"audio/mpeg"}},
    {"WAV", {".wav"}, {"wav"}, {"audio/x-wav", "audio/wav", "audio/vnd.wave"}},
    {"WMA", {".wma"}, {"asf"}, {"audio/x-ms-wma"}},
    {"AIFF", {".aif", ".aiff"}, {"aiff"}, {"audio/x-aiff", "audio/aiff"}},
    {"Wave64", {}, {"w64"}, {}},
    {"Ogg", {}, {"ogg"}, {}},
    {"FLAC", {}, {"flac"}, {}},
    {"M4A", {}, {"mov"}, {}},
    {"Matroska", {}, {"matroska"}, {}},
    {"AAC", {}, {"aac"}, {}},
    {"AC-3", {}, {"ac3"}, {}},
    {"AU", {}, {"au"}, {}},
    {"CAF", {}, {"caf"}, {}},
}};

// Every demuxer of ReadFormats separated by commas, as FFmpeg's format whitelist takes
// them ("mp3,wav,asf,...").
std::string ReadDemuxerList();

// The patterns of the Open dialog's filter entries: every offered extension together,
// then each offered format's own, in table order ("*.mp3;*.wav;*.wma;*.aif;*.aiff",
// "*.mp3", "*.wav", "*.wma", "*.aif;*.aiff").
std::vector<std::string> OpenFilterPatterns();
