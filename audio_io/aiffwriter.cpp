/*
 * Writes an AIFF file in three steps. Open checks the format and writes a header with zero
 * placeholders for the FORM size, the frame count and the SSND size, keeping their file offsets.
 * Write reverses each sample's bytes and counts samples. Close writes the three sizes at those
 * offsets. The sample rate goes into COMM as the 80-bit extended number built by WriteExtended.
 */
#include "audio_io/aiffwriter.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "engine/messages.h"

TAIFFWriter::TAIFFWriter(std::string FileName) : TAudioWriter(std::move(FileName)) {}

TAIFFWriter::~TAIFFWriter() { CloseQuietly(); }

// Format tag 1 accepts 8 to 32 bits and tag 3 accepts 32 or 64 bits. Any other depth of these tags
// falls through to the bit-depth error, and any other tag raises the format error.
TSampleType TAIFFWriter::GetSampleType(const TWaveFormatEx& Format) {
  const uint16_t bits = Format.wBitsPerSample;
  if (Format.wFormatTag == 1) {
    switch (bits) {
      case 8: return stPCM8;
      case 16: return stPCM16;
      case 24: return stPCM24;
      case 32: return stPCM32;
    }
  } else if (Format.wFormatTag == 3) {
    if (bits == 32) return stFloat32;
    if (bits == 64) return stFloat64;
  } else {
    RaiseMsg("aiffwriter.aiff_encoder_unsupported_fmt",
             "AIFF supports only PCM and IEEE float formats");
  }
  throw EError(Msg("aiffwriter.aiff_encoder_unsupported_bits", "Unsupported bit depth: ") +
               std::to_string(bits));
}

// Rate's top set bit becomes the mantissa's explicit bit 63, and the exponent is biased by 16383.
// For example, 44100 (0xAC44, 16 bits) gives e = 15 and exponent 16398 = 0x400E, so the bytes are
// 40 0E AC 44 followed by six zeros.
std::array<uint8_t, 10> TAIFFWriter::WriteExtended(uint32_t Rate) {
  std::array<uint8_t, 10> out{};
  // Without this return, bit_width(0) would make e = -1.
  if (Rate == 0) return out;
  const int e = std::bit_width(Rate) - 1;
  const uint16_t exponent = static_cast<uint16_t>(e + 16383);
  const uint64_t mantissa = uint64_t{Rate} << (63 - e);
  out[0] = static_cast<uint8_t>(exponent >> 8);
  out[1] = static_cast<uint8_t>(exponent & 0xFF);
  for (int i = 0; i < 8; ++i) out[2 + i] = static_cast<uint8_t>(mantissa >> (56 - 8 * i));
  return out;
}

void TAIFFWriter::Open(const TWaveFormatEx& Format, const TMP3Settings* /*EncoderSettings*/) {
  FFormat = Format;
  FSampleType = GetSampleType(FFormat);
  // For the depths GetSampleType accepts this equals bits / 8: 1, 2, 3, 4 or 8.
  FBytesPerSample = FFormat.wBitsPerSample / 8 + (FFormat.wBitsPerSample % 8 != 0 ? 1 : 0);
  // No channels would leave the frame count of Close undefined.
  if (FFormat.nChannels == 0 || FFormat.nChannels * FBytesPerSample != FFormat.nBlockAlign)
    RaiseMsg("aiffwriter.aiff_encoder_unsupported_align", "Invalid BlockAlign value");
  CreateStream();
  try {
    WriteHeader();
  } catch (...) {
    // Any error from closing is swallowed, so the caller sees the header's own error.
    try {
      TAudioWriter::Close();
    } catch (...) {
    }
    throw;
  }
}

void TAIFFWriter::WriteHeader() {
  std::string h;
  h += "FORM";
  FFormSizePos = static_cast<int64_t>(h.size());
  PutBE32(h, 0);
  h += "AIFF";
  h += "COMM";
  // COMM size 18 = channels 2 + frames 4 + bits 2 + rate 10.
  PutBE32(h, 18);
  PutBE16(h, FFormat.nChannels);
  FFramesPos = static_cast<int64_t>(h.size());
  PutBE32(h, 0);
  PutBE16(h, FFormat.wBitsPerSample);
  const auto rate = WriteExtended(FFormat.nSamplesPerSec);
  h.append(reinterpret_cast<const char*>(rate.data()), rate.size());
  h += "SSND";
  FSsndSizePos = static_cast<int64_t>(h.size());
  PutBE32(h, 0);  // size
  PutBE32(h, 0);  // offset
  PutBE32(h, 0);  // block size
  // 54: FORM 8, AIFF 4, COMM 26, SSND header 16.
  FDataStart = static_cast<int64_t>(h.size());
  WriteStream(h.data(), h.size());
}

int64_t TAIFFWriter::Write(const void* Buffer, uint32_t Count) {
  if (Buffer == nullptr || Count == 0) return 0;
  if (FStream < 0 || FClosed) return -1;
  const uint32_t n = Count / static_cast<uint32_t>(FBytesPerSample);
  // 8-bit samples are written as they come. Wider ones are copied and each sample's bytes
  // reversed, so a 16-bit 0x1234 stored as 34 12 is written as 12 34.
  if (FSampleType == stPCM8) {
    WriteStream(Buffer, Count);
  } else {
    const auto* src = static_cast<const uint8_t*>(Buffer);
    std::vector<uint8_t> swapped(src, src + Count);
    for (uint32_t i = 0; i < n; ++i) {
      auto* sample = swapped.data() + size_t{i} * FBytesPerSample;
      std::reverse(sample, sample + FBytesPerSample);
    }
    WriteStream(swapped.data(), swapped.size());
  }
  FSampleCount += n;
  return Count;
}

void TAIFFWriter::Close() {
  // A second Close, or one without a stream, does nothing.
  if (Closed() || FStream < 0) return;
  CloseAfter([this] {
    const int64_t end = static_cast<int64_t>(StreamPosition());
    std::string v;
    // The SSND size counts its offset and block-size fields plus the data, and the FORM size is
    // the file minus its first 8 bytes. For example, with 1000 data bytes, end = 1054 gives SSND
    // 1008 and FORM 1046.
    PutBE32(v, static_cast<uint32_t>(end - FDataStart + 8));
    WriteStreamAt(static_cast<uint64_t>(FSsndSizePos), v.data(), 4);
    v.clear();
    // For example, 2000 stereo samples give 1000 frames.
    PutBE32(v, static_cast<uint32_t>(FSampleCount / FFormat.nChannels));
    WriteStreamAt(static_cast<uint64_t>(FFramesPos), v.data(), 4);
    v.clear();
    PutBE32(v, static_cast<uint32_t>(end - 8));
    WriteStreamAt(static_cast<uint64_t>(FFormSizePos), v.data(), 4);
  });
}
