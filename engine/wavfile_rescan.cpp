// The peak rescan: the overview and peak levels of the current snapshot, built by the
// same TFilter the load feeds, so both give one form of overview for the same samples.
#include <algorithm>
#include <vector>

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
    std::vector<int16_t> buffer(std::min<uint64_t>(total, ScanChunkSamples));
    for (uint64_t done = 0; done < total;) {
      const auto at = static_cast<uint32_t>(done);
      const auto count = static_cast<uint32_t>(std::min<uint64_t>(total - done, ScanChunkSamples));
      storage->ReadExactly(buffer.data(), at, count);  // a store cut short: its bounds error
      filter.Write(buffer.data(), 2 * int64_t{count});
      done += count;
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
