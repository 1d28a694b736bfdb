// The peak rescan: the overview and peak levels of the current snapshot, built by the
// same TFilter the load feeds, so both give one form of overview for the same samples.
#include <algorithm>

#include "messages.h"
#include "wavfile.h"

namespace {

// Samples handed to the filter per write: whole 512-frame blocks of 8 channels.
constexpr uint32_t ScanChunkSamples = 64u * OverviewBlockFrames * MaxChannels;

}  // namespace

void Twavefile::DoScanPeaks() {
  try {
    FProgress = 0;
    const std::shared_ptr<TLargeFile> storage = Storage();
    const uint32_t channels = FChannels;
    const uint64_t frames = FLength;
    const uint64_t total = frames * channels;
    // Percent per 512-frame block; a document shorter than one block still counts as one.
    const uint64_t blocks = std::max<uint64_t>(frames / OverviewBlockFrames, 1);
    TFilter filter(static_cast<int32_t>(channels));
    if (total > 0 && !storage) RaiseMsg("largefile.largefile_source_nil", "Source file is nil");
    for (uint64_t done = 0; done < total;) {
      const auto at = static_cast<uint32_t>(done);
      const auto span = storage->ReadSpan(at, static_cast<uint32_t>(std::min<uint64_t>(total - done, ScanChunkSamples)));
      if (span.empty()) storage->GetSample(at);  // past the store's end: its bounds error
      filter.Write(span.data(), static_cast<int64_t>(span.size_bytes()));
      done += span.size();
      FProgress = static_cast<int32_t>(std::min<uint64_t>(done / channels / OverviewBlockFrames * 100 / blocks, 100));
    }
    // Built aside and published whole: the view keeps drawing the old overview until now.
    PublishOverview(TakePeaks(filter));
    FProgress = 0;
  } catch (...) {
    FProgress = 0;
    throw;
  }
}
