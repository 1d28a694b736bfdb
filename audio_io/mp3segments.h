// Decoding an MP3 stream in segments on several threads, with output identical to one
// decoder run over the whole stream.
//
// The stream's packets are indexed once (their place in the file, not their bytes).
// Each segment then gets a decoder of its own, which is first fed some frames before
// the segment (pre-roll, output thrown away) so that it reaches the segment's first
// frame in the same state as a decoder that has seen everything before it. The frames
// of layer III borrow bytes from earlier frames (the bit reservoir, main_data_begin),
// and the synthesis and overlap state spans one or two frames, so the pre-roll each
// segment needs follows from the frame headers in a well-formed stream. A frame that
// asks for more of the reservoir than the decoder holds leaves a state that depends on
// frames further back, so the pre-roll is not taken on trust: every seam is proven. The
// segment before a seam decodes on past it, and its output there must equal, sample
// for sample, the first frames of the segment after it; a seam that differs has its
// later segment decoded again from further back, and one that still differs makes the
// whole decode fall back to one decoder. Every packet's output length is predicted
// from its header and the encoder-delay side data, so each segment writes its samples
// straight into the snapshot at a known place; any difference between the prediction
// and the decoder's output makes the whole decode fall back to one decoder.
//
// Everything here runs on the load's worker thread and on decoding threads it starts
// and joins before returning.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/cache.h"

struct AVFormatContext;
struct AVCodec;

// What one MPEG audio frame header says.
struct TMpaHeader {
  int32_t Version = 0;  // 1 for MPEG-1, 2 for MPEG-2, 25 for MPEG-2.5
  int32_t Layer = 0;
  int32_t SampleRate = 0;    // Hz
  int32_t Channels = 0;
  int32_t BitRate = 0;       // kbit/s; 0 for free format
  int32_t FrameBytes = 0;    // header included; 0 for free format
  int32_t FrameSamples = 0;  // samples per channel
  int32_t SideInfoBytes = 0;  // layer III side information after the header and CRC
  bool Crc = false;
  bool Lsf() const { return Version != 1; }
};

// Reads the 4-byte header Header (big-endian order). False when it is no valid
// header: no sync, a reserved version, layer, bit rate or sample rate.
bool ParseMpaHeader(uint32_t Header, TMpaHeader& Out);

// What the decoder makes of one packet of a layer III stream, as far as the decoding in
// segments needs it. The decoder skips leading zero bytes and ignores a packet that is
// not a frame (an ID3v1 tag, tag data read as packets).
struct TMp3PacketFacts {
  bool Frame = false;       // a valid layer III frame header was found
  TMpaHeader Header;
  int32_t MainDataBegin = 0;  // bytes the frame's main data begins before its own payload
  int32_t PayloadBytes = 0;   // bytes after header, CRC and side information
};
// False when the packet holds a frame header of another layer or of free format: a
// stream with such packets is not decoded in segments.
bool InspectMp3Packet(const uint8_t* Data, int32_t Bytes, TMp3PacketFacts& Out);

// Frame counts of the pre-roll rule, over the stream's decodable frames in order.
// Reach[x]: how many frames before x its main data begins in (0 when it begins in its
// own payload): the fewest frames just before x whose payloads together hold
// MainDataBegin[x] bytes. A frame whose reach goes past the first frame gets x + 1.
std::vector<int32_t> ReservoirReach(const std::vector<int32_t>& MainDataBegin, const std::vector<int32_t>& PayloadBytes);
// Need[x]: the frames a fresh decoder must have been fed before x for x to come out as
// in one decode: its own reach; the previous frame must come out right (its synthesis
// and overlap state carries into x); for MPEG-2 and 2.5, whose frames hold a single
// granule, the one before that too.
std::vector<int32_t> PreRollNeed(const std::vector<int32_t>& Reach, bool Lsf);
// The frames to feed before frame Boundary so that every frame from Boundary on comes
// out as in one decode: the largest Need[Boundary + k] - k over the frames that follow,
// at most Boundary (a decoder started at the first frame is the one decode).
int32_t PreRollFor(const std::vector<int32_t>& Need, int64_t Boundary);

// How a decode in segments is to be made. The defaults choose everything; tests set
// the segments and the boundaries themselves.
struct TSegmentOptions {
  bool Enabled = true;
  int32_t Threads = 0;   // 0: the processors this process may run on, at most 8
  int32_t Segments = 0;  // 0: chosen from the frame count and the threads
  // Packet indexes where segments begin (after 0), overriding Segments. A boundary
  // inside the encoder-delay skip is refused: the decode then falls back.
  std::vector<int64_t> Boundaries;
  // Tests only: the output predicted for this packet is taken as one sample more, so its
  // segment's check fails.
  int64_t ForcedMismatchPacket = -1;
  // Tests only: the seam before the segment of this number (from 0) never agrees, so
  // that segment is decoded again until the decode falls back.
  int32_t ForcedSeamMismatch = -1;
};

// What a decode in segments did.
struct TSegmentReport {
  bool Tried = false;   // the stream was indexed
  bool Used = false;    // the snapshot came from the segments
  int32_t Segments = 0;
  int32_t Threads = 0;
  int32_t Redone = 0;    // segments decoded again because their seam differed
  std::string Fallback;  // why the segments were not used (empty when they were)
};

// Where a decode in segments writes: the snapshot descriptor (written at
// HeaderBytes + sample offset), a fresh filter that receives the overview and peaks,
// the progress the main thread reads.
struct TSegmentedTarget {
  int OutFd = -1;
  int64_t HeaderBytes = 0;
  TFilter* Filter = nullptr;
  std::atomic<int32_t>* Progress = nullptr;
  // Output of this many bytes or more is left to the single decoder, which stops at
  // the limit as it always does.
  int64_t SizeLimit = 0;
  TSegmentOptions Options;
  // Results.
  int64_t DecodedBytes = 0;
  TSegmentReport Report;
};

// Decodes the MP3 stream StreamIndex of Format (opened on FileName, not yet read) with
// the decoder Codec in segments into Target. True when the snapshot's samples, its
// overview and its peaks are complete. False when the stream is not MP3, when a check
// fails or when it is not worth it; nothing of Target but the report then counts, and
// Target.Report.Tried tells whether Format was read (it must then be opened again for a
// decode from the start). Raises EError when writing the snapshot fails. OnPacket, when
// set, is called after every packet the demuxer delivers (the source's guard against
// reading without end counts from there).
bool DecodeMp3Segments(AVFormatContext* Format, int StreamIndex, const AVCodec* Codec, const std::string& FileName,
                       TSegmentedTarget& Target, const std::function<void()>& OnPacket = {});
