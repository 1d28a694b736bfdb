/*
 * Turns the ReadFormats table into FFmpeg's comma-separated demuxer list and the Open dialog's
 * filter patterns, skipping the empty places of each name array.
 */
#include "engine/fileformats.h"

namespace {

// Names joined by Separator, the empty places left out.
void Join(std::string& Out, const TFormatNames& Names, std::string_view Prefix, char Separator) {
  for (std::string_view name : Names) {
    if (name.empty()) continue;
    if (!Out.empty()) Out += Separator;
    Out += Prefix;
    Out += name;
  }
}

}  // namespace

std::string ReadDemuxerList() {
  std::string list;
  for (const TReadFormatInfo& format : ReadFormats) Join(list, format.Demuxers, "", ',');
  return list;
}

std::vector<std::string> OpenFilterPatterns() {
  std::string all;
  // One empty slot is reserved so the combined pattern can go first once every format's own
  // pattern is known.
  std::vector<std::string> patterns(1);
  for (const TReadFormatInfo& format : ReadFormats) {
    std::string own;
    Join(own, format.Extensions, "*", ';');
    // Formats without extensions get no filter entry of their own.
    if (own.empty()) continue;
    all += all.empty() ? own : ";" + own;
    patterns.push_back(std::move(own));
  }
  patterns.front() = std::move(all);
  return patterns;
}
