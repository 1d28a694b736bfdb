// Copy, cut and paste between the document and the clipboard.
#include "messages.h"
#include "wavfile.h"

void Twavefile::DoCopy() { RaiseMsg("wavfile.wavfile_not_available", "This operation is not available yet."); }
void Twavefile::DoCut() { RaiseMsg("wavfile.wavfile_not_available", "This operation is not available yet."); }
void Twavefile::DoPaste() { RaiseMsg("wavfile.wavfile_not_available", "This operation is not available yet."); }
