#include "app/timetext.h"

#include <algorithm>

#include "engine/messages.h"
#include "view/waveview.h"

// Optional digits with Qt's blank, a space: a position the user has not filled stays
// blank, so a partly typed edit reads only the digits typed (with 0 as the blank, a
// typed 0 and an empty position would be one character).
const std::array<const char*, 2> SelectionEditMasks = {"999:99.999", "999999999999"};

namespace {

// The digit positions before the ":" of a millisecond mask; 3 for any other mask.
int MinuteDigits(const QString& Mask) {
  const qsizetype colon = Mask.indexOf(QLatin1Char(':'));
  return colon > 0 ? static_cast<int>(colon) : 3;
}

bool IsDigits(const QString& Text) {
  return std::all_of(Text.begin(), Text.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

// Why a text is no whole number in the signed 32-bit range.
enum class TNumberFault { None, Empty, NotDigits, TooLarge };

// Text, digits alone, as Value; toInt alone would pass blanks at either end and a sign.
TNumberFault ReadNumber(const QString& Text, int32_t& Value) {
  if (Text.isEmpty()) return TNumberFault::Empty;
  if (!IsDigits(Text)) return TNumberFault::NotDigits;
  bool ok = false;
  Value = Text.toInt(&ok, 10);
  return ok ? TNumberFault::None : TNumberFault::TooLarge;
}

// A field of a time as the edit shows it, without the mask's blanks: a position the
// user skipped (typing ":" or "." jumps past the rest of a field) holds no digit.
QString FieldDigits(const QString& Field) {
  QString digits = Field;
  digits.remove(QLatin1Char(' '));
  return digits;
}

// The minutes or the seconds of the time Text, from their Digits; no digits is 0. A
// number beyond 32 bits is refused with the message RangeId, RangeText.
int64_t WholeField(const QString& Digits, const QString& Text, std::string_view RangeId, std::string_view RangeText) {
  int32_t value = 0;
  const TNumberFault fault = ReadNumber(Digits, value);
  if (fault == TNumberFault::TooLarge) RaiseMsg(RangeId, RangeText, {Text.toStdString()});
  return fault == TNumberFault::None ? value : 0;
}

}  // namespace

int32_t StrToInt(const QString& Text) {
  int32_t value = 0;
  switch (ReadNumber(Text, value)) {
    case TNumberFault::None: break;
    case TNumberFault::Empty: RaiseMsg("main.samplesempty", "no number was typed.");
    case TNumberFault::NotDigits:
      RaiseMsg("main.samplesnotdigits", "\"%s\" holds characters other than digits.", {Text.toStdString()});
    case TNumberFault::TooLarge: RaiseMsg("main.samplesrange", "\"%s\" is too large.", {Text.toStdString()});
  }
  return value;
}

QString MsToTimeText(uint32_t Ms) {
  return QString::asprintf("%.3u:%.2u.%.3u", Ms / 60000, Ms % 60000 / 1000, Ms % 1000);
}

QString PanelPositionText(TTimeFormat Format, uint32_t Frames, uint32_t Ms) {
  return Format == TTimeFormat::Samples ? QString::number(Frames) : MsToTimeText(Ms);
}

uint32_t TimeTextToMs(const QString& Text) {
  const std::string typed = Text.toStdString();
  const qsizetype colon = Text.indexOf(QLatin1Char(':'));
  const qsizetype dot = colon < 0 ? -1 : Text.indexOf(QLatin1Char('.'), colon + 1);
  // One ":" and one "." after it, or the fields cannot be told apart.
  if (dot < 0 || Text.count(QLatin1Char(':')) != 1 || Text.count(QLatin1Char('.')) != 1) {
    RaiseMsg("main.timeseparators", "\"%s\" needs one \":\" and one \".\" after it.", {typed});
  }
  const QString minuteDigits = FieldDigits(Text.left(colon));
  const QString secondDigits = FieldDigits(Text.mid(colon + 1, dot - colon - 1));
  const QString fractionDigits = FieldDigits(Text.mid(dot + 1));
  if (!IsDigits(minuteDigits) || !IsDigits(secondDigits) || !IsDigits(fractionDigits)) {
    RaiseMsg("main.timenotdigits", "\"%s\" holds characters other than digits, \":\" and \".\".", {typed});
  }
  // A point typed right after the first digits jumps the mask past the seconds: "2.5"
  // shows as 2 minutes and half a second, though whoever typed it meant seconds. The two
  // cannot be told apart, so such a time is refused rather than read two minutes long.
  if (!minuteDigits.isEmpty() && secondDigits.isEmpty() && !fractionDigits.isEmpty()) {
    RaiseMsg("main.timenoseconds", "\"%s\" has no seconds before the point.", {typed});
  }
  const int64_t minutes = WholeField(minuteDigits, Text, "main.timeminutesrange", "\"%s\" has too many minutes.");
  const int64_t seconds = WholeField(secondDigits, Text, "main.timesecondsrange", "\"%s\" has too many seconds.");
  // The digits after the point, a decimal fraction of a second, in milliseconds (".5" is
  // 500, ".05" is 50); digits finer than a millisecond, which the mask never holds, are
  // dropped.
  const int64_t ms = fractionDigits.left(3).leftJustified(3, QLatin1Char('0')).toInt();
  const int64_t total = ms + seconds * 1000 + minutes * 60000;
  return total > int64_t{UINT32_MAX} ? UINT32_MAX : static_cast<uint32_t>(total);
}

QString TimeEditMask(uint32_t LengthMs) {
  // The milliseconds entry of SelectionEditMasks, with a minute digit more in front for
  // each the length needs beyond its three.
  const QString narrowest = QString::fromLatin1(SelectionEditMasks[0]);
  const int digits = static_cast<int>(QString::number(LengthMs / 60000).size());
  return QString(std::max(0, digits - MinuteDigits(narrowest)), QLatin1Char('9')) + narrowest;
}

QString MaskedTimeText(uint32_t Ms, const QString& Mask) {
  // The mask fills its positions from the left: a shorter minutes field would shift
  // the digits into the wrong places.
  const QString text = MsToTimeText(Ms);
  const int digits = MinuteDigits(Mask);
  const qsizetype minutes = text.indexOf(QLatin1Char(':'));
  return minutes < digits ? QString(digits - minutes, QLatin1Char('0')) + text : text;
}

bool IsTimeMask(const QString& Mask) { return Mask.contains(QLatin1Char(':')); }

QString FramesText(uint32_t Frames) { return QStringLiteral("%1").arg(Frames, 12, 10, QLatin1Char('0')); }

QString TrimControls(const QString& Text) {
  qsizetype first = 0, last = Text.size();
  while (first < last && Text[first].unicode() <= 32) ++first;
  while (last > first && Text[last - 1].unicode() <= 32) --last;
  return Text.mid(first, last - first);
}

TTimeFormat TimeFormatOf(int32_t SelectionType) {
  return SelectionType == 1 ? TTimeFormat::Samples : TTimeFormat::Milliseconds;
}

QString SelectionEditMask(TTimeFormat Format, uint32_t Length, uint32_t SampleRate) {
  if (Format == TTimeFormat::Samples) return QString::fromLatin1(SelectionEditMasks[1]);
  return TimeEditMask(FramesToMsAt(Length, SampleRate));
}

QString PositionText(TTimeFormat Format, uint32_t Frames, uint32_t SampleRate, const QString& Mask) {
  if (Format == TTimeFormat::Samples) return FramesText(Frames);
  return MaskedTimeText(FramesToMsAt(Frames, SampleRate), Mask);
}

uint32_t TextToPosition(TTimeFormat Format, const QString& Text, uint32_t SampleRate, uint32_t Length) {
  const QString text = TrimControls(Text);
  if (Format == TTimeFormat::Samples) return std::min(static_cast<uint32_t>(StrToInt(text)), Length);
  const uint32_t ms = TimeTextToMs(text);
  const uint32_t frames = MsToFramesAt(ms, SampleRate);
  if (frames >= Length || ms >= FramesToMsAt(Length, SampleRate)) return Length;
  return frames;
}
