// The load worker: decodes FSourceName into the document's first snapshot.
#include "messages.h"
#include "wavfile.h"

void Twavefile::DoLoad() { RaiseMsg("wavfile.wavfile_not_available", "This operation is not available yet."); }
