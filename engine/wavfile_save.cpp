// The save workers: the document or a range of it written through an audio writer.
#include "messages.h"
#include "wavfile.h"

bool Twavefile::StartSave() { return false; }

void Twavefile::DoSave() { RaiseMsg("wavfile.wavfile_not_available", "This operation is not available yet."); }
