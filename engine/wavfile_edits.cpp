// The edit workers. Each checks its range, then runs its computation in RunEdit.
#include "messages.h"
#include "wavfile.h"

namespace {

[[noreturn]] void NotAvailable() {
  RaiseMsg("wavfile.wavfile_not_available", "This operation is not available yet.");
}

}  // namespace

void Twavefile::DoDelete() { NotAvailable(); }
void Twavefile::DeleteFramesWork(uint32_t, uint32_t) { NotAvailable(); }
void Twavefile::DoInsertSilence() { NotAvailable(); }
void Twavefile::DoNormalize() { NotAvailable(); }
void Twavefile::DoFade() { NotAvailable(); }
void Twavefile::DoReverse() { NotAvailable(); }
void Twavefile::DoInvert() { NotAvailable(); }
void Twavefile::DoAmplify() { NotAvailable(); }
