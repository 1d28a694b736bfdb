#include "app/timetext.h"

#include <algorithm>

#include "engine/messages.h"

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

}  // namespace

int32_t StrToInt(const QString& Text) {
  // toInt alone would pass blanks at either end: a part of a time with an empty mask
  // position ("5  " minutes) is no whole number.
  const bool digits = !Text.isEmpty() && std::all_of(Text.begin(), Text.end(), [](QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
  });
  bool ok = false;
  const int value = digits ? Text.toInt(&ok, 10) : 0;
  if (!ok) {
    throw EError("\"" + Text.toStdString() + "\" is an invalid integer");
  }
  return value;
}

QString MsToTimeText(uint32_t Ms) {
  return QString::asprintf("%.3u:%.2u.%.3u", Ms / 60000, Ms % 60000 / 1000, Ms % 1000);
}

uint32_t TimeTextToMs(const QString& Text) {
  const qsizetype colon = Text.indexOf(QLatin1Char(':'));
  if (colon < 0) throw EError("\"" + Text.toStdString() + "\" is an invalid integer");
  const int64_t minutes = StrToInt(Text.left(colon));
  const QString rest = Text.mid(colon + 1);
  const qsizetype dot = rest.indexOf(QLatin1Char('.'));
  if (dot < 0) throw EError("\"" + rest.toStdString() + "\" is an invalid integer");
  const int64_t seconds = StrToInt(rest.left(dot));
  const int64_t ms = StrToInt(rest.mid(dot + 1));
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
