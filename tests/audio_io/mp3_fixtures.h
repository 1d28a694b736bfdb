// The MP3 fixtures, with the damaged streams the decoding tests read made from the VBR
// fixture at run time rather than kept as near-copies of it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "testdir.h"

// A damaged copy of mp3-mpeg1-vbr.mp3: cut to Length bytes (0: whole), then Patch
// written over it from byte Offset.
struct TMp3Variant {
  const char* Name;
  size_t Length;
  size_t Offset;
  std::vector<uint8_t> Patch;
};

// The stream cut in the middle of a frame; with a damaged stretch inside a frame's main
// data (it decodes to other samples); with a frame whose side information is broken
// (the decoder refuses it and gives nothing for it).
inline const std::vector<TMp3Variant>& Mp3Variants() {
  static const std::vector<TMp3Variant> variants = {
      {"mp3-cut.mp3", 40001, 0, {}},
      {"mp3-damaged.mp3", 0, 30050,
       {0xde, 0xad, 0xbe, 0xef, 0x55, 0xaa, 0x00, 0xff, 0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0}},
      {"mp3-broken-frame.mp3", 0, 24985, std::vector<uint8_t>(12, 0xff)},
  };
  return variants;
}

// The path of the MP3 fixture Name: a file of the fixtures folder, or one of
// Mp3Variants, written on first use into a folder that lasts as long as the test program.
inline std::string Mp3Fixture(std::string_view Name) {
  const std::string fixtures = std::string(SONVARIX_FIXTURES) + "/";
  const auto& variants = Mp3Variants();
  const auto variant =
      std::find_if(variants.begin(), variants.end(), [Name](const TMp3Variant& V) { return Name == V.Name; });
  if (variant == variants.end()) return fixtures + std::string(Name);
  static const TTestDir folder;
  const std::string file = folder.File(variant->Name);
  if (!std::filesystem::exists(file)) {
    std::vector<uint8_t> bytes = ReadFileBytes(fixtures + "mp3-mpeg1-vbr.mp3");
    if (variant->Length != 0) bytes.resize(std::min(bytes.size(), variant->Length));
    if (variant->Offset + variant->Patch.size() > bytes.size()) throw std::logic_error("a patch past the stream");
    std::copy(variant->Patch.begin(), variant->Patch.end(), bytes.begin() + static_cast<ptrdiff_t>(variant->Offset));
    WriteFileBytes(file, bytes);
  }
  return file;
}
