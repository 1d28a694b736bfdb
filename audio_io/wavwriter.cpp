/*
 * Writes WAVE files by deferring the header to the first Write (or to Close when no block came)
 * and patching both size fields once the data length is known. Open checks the format and creates
 * the file; WriteHeader picks the plain or extensible layout and records that choice in
 * FFormat.wFormatTag; Close reads the choice back through Extensible() to find where the size
 * fields lie.
 */
#include "audio_io/wavwriter.h"

#include <cstdio>

#include "engine/largefile.h"
#include "engine/messages.h"

namespace {

// Twelve RIFF bytes, an 8-byte fmt chunk header with a 16-byte body, and an 8-byte data chunk
// header.
constexpr uint32_t PlainHeaderSize = WavHeaderSize;  // the snapshot's header form
// The same layout with a 40-byte fmt body: 12 + 8 + 40 + 8.
constexpr uint32_t ExtensibleHeaderSize = 68;

// KSDATAFORMAT_SUBTYPE_PCM and _IEEE_FLOAT as a GUID is stored in a file.
constexpr unsigned char SubtypePcm[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                          0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr unsigned char SubtypeFloat[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                            0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

}  // namespace

TWAVWriter::TWAVWriter(std::string FileName) : TAudioWriter(std::move(FileName)) {}

TWAVWriter::~TWAVWriter() { CloseQuietly(); }

// Tags 1 and 0xFFFE accept 8, 16, 24 or 32 bits and tag 3 accepts 32 or 64; anything else raises
// EError. For example, tag 2 reports "wFormatTag=0002".
TSampleType TWAVWriter::GetSampleType(const TWaveFormatEx& Format) {
  const uint16_t tag = Format.wFormatTag;
  const uint16_t bits = Format.wBitsPerSample;
  if (tag == 1 || tag == 0xFFFE) {
    switch (bits) {
      case 8: return stPCM8;
      case 16: return stPCM16;
      case 24: return stPCM24;
      case 32: return stPCM32;
      default:
        throw EError(Msg("wavwriter.wav_encoder_unsupported_pcm", "Unsupported PCM: ") +
                     std::to_string(bits) + " bits");
    }
  }
  if (tag == 3 && bits == 32) return stFloat32;
  if (tag == 3 && bits == 64) return stFloat64;
  char hex[8];
  std::snprintf(hex, sizeof hex, "%04X", tag);
  throw EError(Msg("wavwriter.wav_encoder_unsupported_fmt", "Sample format not supported: wFormatTag=") +
               hex + ", Bits=" + std::to_string(bits));
}

// Indexed by the sample type's enum value.
uint8_t TWAVWriter::BytesPerSample(TSampleType SampleType) {
  static constexpr uint8_t Bytes[] = {1, 2, 3, 4, 4, 8};
  return Bytes[SampleType];
}

void TWAVWriter::Open(const TWaveFormatEx& Format, const TMP3Settings* /*EncoderSettings*/) {
  FFormat = Format;
  FSampleType = GetSampleType(FFormat);
  FBytesPerSample = BytesPerSample(FSampleType);
  // For example, stereo 24-bit needs nBlockAlign 2 * 3 = 6; any other value is refused before the
  // file is created.
  const uint32_t expected = uint32_t{FFormat.nChannels} * FBytesPerSample;
  if (expected != FFormat.nBlockAlign)
    throw EError(Msg("wavwriter.wav_encoder_unsupported_align", "Wrong nBlockAlign, expected:") +
                 std::to_string(expected));
  CreateStream();
}

void TWAVWriter::WriteHeader() {
  // Whichever layout is chosen is stored back into wFormatTag, so Extensible() answers for the
  // header actually written.
  const bool extensible = FFormat.wFormatTag == 0xFFFE || FFormat.wBitsPerSample > 16 ||
                          FFormat.nChannels > 2 || FSampleType == stFloat32 ||
                          FSampleType == stFloat64;
  FFormat.wFormatTag = extensible ? 0xFFFE : 1;

  std::string h;
  h.reserve(ExtensibleHeaderSize);
  h += "RIFF";
  PutLE32(h, 0);
  h += "WAVE";
  h += "fmt ";
  // The fmt body size must match the header size that Close uses to find the size fields.
  PutLE32(h, extensible ? 40 : 16);
  PutLE16(h, FFormat.wFormatTag);
  PutLE16(h, FFormat.nChannels);
  PutLE32(h, FFormat.nSamplesPerSec);
  PutLE32(h, FFormat.nAvgBytesPerSec);
  PutLE16(h, FFormat.nBlockAlign);
  PutLE16(h, FFormat.wBitsPerSample);
  if (extensible) {
    PutLE16(h, 22);                      // cbSize
    PutLE16(h, FFormat.wBitsPerSample);  // valid bits
    PutLE32(h, 0);                       // channel mask: no speaker positions
    const bool isFloat = FSampleType == stFloat32 || FSampleType == stFloat64;
    h.append(reinterpret_cast<const char*>(isFloat ? SubtypeFloat : SubtypePcm), 16);
  }
  h += "data";
  PutLE32(h, 0);
  WriteStream(h.data(), h.size());
  FHeaderWritten = true;
  FDataBytes = 0;
}

// Returns -1 after close, or for a null buffer with bytes to write; otherwise all Count bytes are
// taken.
int64_t TWAVWriter::Write(const void* Buffer, uint32_t Count) {
  if (FClosed || (Buffer == nullptr && Count > 0)) return -1;
  if (!FHeaderWritten) WriteHeader();
  WriteStream(Buffer, Count);
  FDataBytes += Count;
  return Count;
}

void TWAVWriter::Close() {
  if (Closed()) return;
  CloseAfter([this] {
    if (!FHeaderWritten) WriteHeader();
    // The header is written by now, so Extensible() reflects its layout.
    const uint32_t headerSize = Extensible() ? ExtensibleHeaderSize : PlainHeaderSize;
    std::string size;
    // The RIFF size excludes the "RIFF" tag and its own field: 1000 data bytes under the plain
    // header give 1000 + 44 - 8 = 1036.
    PutLE32(size, FDataBytes + headerSize - 8);
    WriteStreamAt(4, size.data(), 4);
    size.clear();
    PutLE32(size, FDataBytes);
    // The data size field is the last 4 bytes of either header: offset 40 for plain, 64 for
    // extensible.
    WriteStreamAt(headerSize - 4, size.data(), 4);
  });
}
