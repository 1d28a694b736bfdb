// A DecodeSource that plays a script: each data request takes the next step (samples,
// a zero-byte answer, or a failure code); after the script, either the end is reported
// or, in Endless mode, full batches of a constant sample follow for ever. The test
// keeps a shared pointer to the state to set it up and to look at the calls made.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio_io/decodesource.h"

struct TFakeStep {
  std::vector<float> Samples;  // delivered when Code is DecodeOk
  int32_t Code = DecodeOk;     // otherwise the request fails with this code
};

struct TFakeState {
  bool InitOk = true;
  int32_t OpenCode = DecodeOk;  // DecodeOk opens, anything else fails with that code
  bool InfoOk = true;
  TDecodeInfo Info{2, 16};
  float Freq = 44100.0f;
  std::vector<TFakeStep> Steps;
  // After the script: end by a failure with DecodeEnded (false), or end by
  // IsActive turning false as soon as the last step was taken (true).
  bool EndByInactive = false;
  bool Endless = false;
  float EndlessSample = 0.25f;
  int64_t Length = -1;
  // When set, the position reported after each request instead of the bytes delivered.
  std::vector<int64_t> Positions;

  // When set, its value is recorded at every data request (the decoder's progress).
  const std::atomic<int32_t>* Watch = nullptr;

  // What the decoder did.
  std::vector<int32_t> Seen;
  std::string OpenedName;
  int Requests = 0;
  int Closes = 0;
  int64_t Delivered = 0;
};

class TFakeDecodeSource final : public DecodeSource {
public:
  explicit TFakeDecodeSource(std::shared_ptr<TFakeState> State) : F(std::move(State)) {}

  bool Init() override { return F->InitOk; }
  bool Open(const std::string& FileName) override {
    F->OpenedName = FileName;
    FError = F->OpenCode;
    FOpen = F->OpenCode == DecodeOk;
    return FOpen;
  }
  bool GetInfo(TDecodeInfo& Info) override {
    if (!F->InfoOk) return false;
    Info = F->Info;
    return true;
  }
  float GetFreq() override { return F->Freq; }
  bool IsActive() override {
    if (!FOpen) return false;
    return F->Endless || !F->EndByInactive || FNext < F->Steps.size();
  }
  int32_t GetData(float* Buffer, int32_t Bytes) override {
    ++F->Requests;
    if (F->Watch) F->Seen.push_back(F->Watch->load());
    if (FNext < F->Steps.size()) {
      const TFakeStep& step = F->Steps[FNext++];
      if (step.Code != DecodeOk) {
        FError = step.Code;
        return -1;
      }
      const size_t n = std::min(step.Samples.size(), static_cast<size_t>(Bytes / 4));
      if (n > 0) std::memcpy(Buffer, step.Samples.data(), n * 4);
      F->Delivered += static_cast<int64_t>(n) * 4;
      return static_cast<int32_t>(n * 4);
    }
    if (F->Endless) {
      const int32_t n = Bytes / 4;
      std::fill(Buffer, Buffer + n, F->EndlessSample);
      F->Delivered += static_cast<int64_t>(n) * 4;
      return n * 4;
    }
    FError = DecodeEnded;
    return -1;
  }
  int32_t ErrorCode() override { return FError; }
  int64_t GetPosition() override {
    const size_t k = static_cast<size_t>(F->Requests);
    if (k > 0 && k <= F->Positions.size()) return F->Positions[k - 1];
    return F->Delivered;
  }
  int64_t GetLength() override { return F->Length; }
  void Close() override {
    ++F->Closes;
    FOpen = false;
  }

private:
  std::shared_ptr<TFakeState> F;
  size_t FNext = 0;
  bool FOpen = false;
  int32_t FError = DecodeOk;
};
