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

[[noreturn]] void InvalidInteger(const QString& Text) {
  throw EError("\"" + Text.toStdString() + "\" is an invalid integer");
}

// A field of a time as the edit shows it, without the mask's blanks: a position the
// user skipped (typing ":" or "." jumps past the rest of a field) holds no digit.
QString FieldDigits(const QString& Field) {
  QString digits = Field;
  digits.remove(QLatin1Char(' '));
  return digits;
}

// The minutes or the seconds; a field without digits is 0.
int64_t WholeField(const QString& Field) {
  const QString digits = FieldDigits(Field);
  return digits.isEmpty() ? 0 : StrToInt(digits);
}

// The digits after the point, a decimal fraction of a second, in milliseconds (".5" is
// 500, ".05" is 50); digits finer than a millisecond, which the mask never holds, are
// dropped.
int64_t FractionField(const QString& Field) {
  const QString digits = FieldDigits(Field);
  if (!IsDigits(digits)) InvalidInteger(Field);
  return digits.left(3).leftJustified(3, QLatin1Char('0')).toInt();
}

}  // namespace

int32_t StrToInt(const QString& Text) {
  // toInt alone would pass blanks at either end and a sign.
  bool ok = false;
  const int value = !Text.isEmpty() && IsDigits(Text) ? Text.toInt(&ok, 10) : 0;
  if (!ok) InvalidInteger(Text);
  return value;
}

QString MsToTimeText(uint32_t Ms) {
  return QString::asprintf("%.3u:%.2u.%.3u", Ms / 60000, Ms % 60000 / 1000, Ms % 1000);
}

QString PanelPositionText(TTimeFormat Format, uint32_t Frames, uint32_t Ms) {
  return Format == TTimeFormat::Samples ? QString::number(Frames) : MsToTimeText(Ms);
}

uint32_t TimeTextToMs(const QString& Text) {
  const qsizetype colon = Text.indexOf(QLatin1Char(':'));
  if (colon < 0) InvalidInteger(Text);
  const int64_t minutes = WholeField(Text.left(colon));
  const QString rest = Text.mid(colon + 1);
  const qsizetype dot = rest.indexOf(QLatin1Char('.'));
  if (dot < 0) InvalidInteger(rest);
  const int64_t seconds = WholeField(rest.left(dot));
  const int64_t ms = FractionField(rest.mid(dot + 1));
  // A point typed right after the first digits jumps the mask past the seconds: "2.5"
  // shows as 2 minutes and half a second, though whoever typed it meant seconds. The two
  // cannot be told apart, so such a time is refused rather than read two minutes long.
  if (!FieldDigits(Text.left(colon)).isEmpty() && FieldDigits(rest.left(dot)).isEmpty() &&
      !FieldDigits(rest.mid(dot + 1)).isEmpty()) {
    InvalidInteger(rest.left(dot));
  }
  const int64_t total = ms + seconds * 1000 + minutes * 60000;
  return total > int64_t{UINT32_MAX} ? UINT32_MAX : static_cast<uint32_t>(total);
}

QString TimeEditMask(uint32_t LengthMs) {
  const int digits = std::max<int>(3, static_cast<int>(QString::number(LengthMs / 60000).size()));
  return QString(digits, QLatin1Char('9')) + QStringLiteral(":99.999");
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
