// The peak rescan: the overview and peak levels of the current snapshot, built by the
// same TFilter the load feeds, so both give one form of overview for the same samples.
#include <algorithm>
#include <vector>

#include "engine/messages.h"
#include "engine/wavfile.h"

namespace {

// 512-frame blocks read from the store at a time.
constexpr uint32_t ScanChunkBlocks = 64;

}  // namespace

void Twavefile::ScanPeaks() {
  try {
    FProgress = 0;
    // The store with its own length and format, taken together.
    const TDocumentState state = State();
    const uint32_t channels = state.Channels;
    const uint64_t frames = state.Length;
    const uint64_t total = frames * channels;
    // Percent per 512-frame block; a document shorter than one block still counts as one.
    const uint64_t blocks = std::max<uint64_t>(frames / OverviewBlockFrames, 1);
    const uint64_t blockSamples = uint64_t{OverviewBlockFrames} * std::max<uint32_t>(channels, 1);
    TFilter filter(static_cast<int32_t>(channels));
    if (total > 0 && !state.Storage) RaiseSourceNil();
    const uint64_t chunkSamples = std::min<uint64_t>(total, ScanChunkBlocks * blockSamples);
    std::vector<int16_t> buffer(chunkSamples);
    for (uint64_t done = 0; done < total;) {
      const auto at = static_cast<uint32_t>(done);
      const auto count = static_cast<uint32_t>(std::min<uint64_t>(total - done, chunkSamples));
      state.Storage->ReadExactly(buffer.data(), at, count);  // a store cut short: its bounds error
      // Handed to the filter block by block, each block's progress written as it starts.
      for (uint64_t from = 0; from < count;) {
        const uint64_t pos = done + from;
        const uint64_t piece = std::min(count - from, blockSamples - pos % blockSamples);
        if (pos % blockSamples == 0) {
          FProgress = static_cast<int32_t>(std::min<uint64_t>(pos / blockSamples * 100 / blocks, 100));
        }
        filter.Write(buffer.data() + from, static_cast<int64_t>(piece) * 2);
        from += piece;
      }
      done += count;
    }
    // Built aside and published whole: the view keeps drawing the old overview until now.
    PublishOverview(TakePeaks(filter));
    FProgress = 0;
  } catch (...) {
    FProgress = 0;
    throw;
  }
}

void Twavefile::DoScanPeaks(const TOperationRequest&) { ScanPeaks(); }
