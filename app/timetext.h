// The texts of times and frame numbers that the window shows and reads back: the
// cursor display, the status panel and the two selection edits with their input masks.
#pragma once

#include <QString>
#include <array>
#include <cstdint>

// How the window shows and reads a position: as a time to the millisecond or as a
// frame number. The values are those the settings store as selectiontype.
enum class TTimeFormat : int32_t { Milliseconds = 0, Samples = 1 };

// The format a stored selectiontype names; anything but 1 is milliseconds.
TTimeFormat TimeFormatOf(int32_t SelectionType);
// The mask of the selection edits in Format for a document of Length frames at
// SampleRate (see TimeEditMask).
QString SelectionEditMask(TTimeFormat Format, uint32_t Length, uint32_t SampleRate);
// Frames as a selection edit under Mask shows them in Format: the frame number in all
// its digits (FramesText), or their time at SampleRate, the minutes filling the mask's
// digits (MaskedTimeText).
QString PositionText(TTimeFormat Format, uint32_t Frames, uint32_t SampleRate, const QString& Mask);
// The position, in frames at SampleRate, that a selection edit's display text gives in
// Format: a frame number as typed, or a time (TimeTextToMs) at its nearest frame. A
// position past Length (the document's) is Length, and so is a time at or past
// Length's own time: that time, rounded to the millisecond, reads back a few frames
// short of the end where a millisecond spans several frames. Raises EError for a text
// that gives no position (StrToInt, TimeTextToMs).
uint32_t TextToPosition(TTimeFormat Format, const QString& Text, uint32_t SampleRate, uint32_t Length);
// A position as the status bar shows it in Format: the frame number as it is, or the
// time Ms (MsToTimeText).
QString PanelPositionText(TTimeFormat Format, uint32_t Frames, uint32_t Ms);

// Minutes, seconds and milliseconds as "mmm:ss.zzz"; the minutes take more digits when
// they need them.
QString MsToTimeText(uint32_t Ms);
// The reverse, for a time as a selection edit shows it, "m:s.f": each part may hold
// blanks (a position of the mask left empty), which are no digits, and a part without
// digits is 0; the minutes and seconds take any number of digits (seconds not limited
// to 59), and f is a decimal fraction of a second (".5" is 500 ms, ".05" is 50 ms).
// Raises EError, its text saying what is wrong with Text, for a text without the ":"
// and a "." after it, a part that holds anything else, minutes or seconds beyond the
// 32-bit range, or minutes and a fraction without seconds ("2  :  .5", what typing
// "2.5" leaves, which means seconds); a sum beyond the 32-bit range gives the largest
// value.
uint32_t TimeTextToMs(const QString& Text);
// Text as a decimal number within the signed 32-bit range, digits only; raises EError
// saying why for anything else (no digits, other characters, a larger number).
int32_t StrToInt(const QString& Text);
// The millisecond mask of the selection edits for a document of LengthMs: the
// milliseconds entry of SelectionEditMasks, its minutes widened to as many digits as the
// length needs.
QString TimeEditMask(uint32_t LengthMs);
// Ms as a selection edit under Mask shows it: the minutes fill the mask's digits.
QString MaskedTimeText(uint32_t Ms, const QString& Mask);
// Whether Mask is a millisecond mask (it holds the minutes' colon).
bool IsTimeMask(const QString& Mask);
// A frame number for the selection edits in the samples format: all twelve digits of
// the mask, zero-padded, so no position is left blank.
QString FramesText(uint32_t Frames);
// Text without the characters of code 32 and below at either end.
QString TrimControls(const QString& Text);

// The masks of the selection edits, by TTimeFormat: the samples' as it is, the
// milliseconds' as the narrowest, for documents under 1000 minutes, that TimeEditMask
// widens for longer ones.
extern const std::array<const char*, 2> SelectionEditMasks;
