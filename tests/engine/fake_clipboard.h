// A clipboard held in memory for the document's tests. The test thread sets it up and
// reads it back while the document's worker uses it, so every member is locked.
#pragma once

#include <mutex>
#include <optional>

#include "engine/waveclipboard.h"

class TFakeClipboard : public TWaveClipboard {
public:
  bool HasWaveData() override {
    std::lock_guard guard(FLock);
    return FPayload.has_value();
  }
  bool ReadWaveData(std::vector<uint8_t>& Payload) override {
    std::lock_guard guard(FLock);
    if (!FPayload || FFailRead) return false;
    Payload = *FPayload;
    return true;
  }
  bool WriteWaveData(std::span<const uint8_t> Payload) override {
    std::lock_guard guard(FLock);
    if (FFailWrite) return false;
    FPayload.emplace(Payload.begin(), Payload.end());
    return true;
  }

  // Offers Payload, or nothing.
  void Offer(std::optional<std::vector<uint8_t>> Payload) {
    std::lock_guard guard(FLock);
    FPayload = std::move(Payload);
  }
  std::optional<std::vector<uint8_t>> Payload() const {
    std::lock_guard guard(FLock);
    return FPayload;
  }
  // The format stays offered, but reading it fails (as when the clipboard changes
  // between the test and the read).
  void FailRead(bool Fail) {
    std::lock_guard guard(FLock);
    FFailRead = Fail;
  }
  void FailWrite(bool Fail) {
    std::lock_guard guard(FLock);
    FFailWrite = Fail;
  }

private:
  mutable std::mutex FLock;
  std::optional<std::vector<uint8_t>> FPayload;
  bool FFailRead = false;
  bool FFailWrite = false;
};
