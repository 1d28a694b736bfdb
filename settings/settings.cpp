#include "settings/settings.h"

#include <QSettings>
#include <variant>

#include "engine/tempfolder.h"

config Settings;

namespace {

constexpr const char* Organisation = "Tolvenrack";
constexpr const char* Application = "Sonvarix";
constexpr const char* Group = "Settings";

// One stored setting: its key in the group, the field of the record it fills, its
// default, and which numbers it accepts. Text is stored as text, numbers as numbers,
// flags as 1 or 0.
struct TSettingKey {
  const char* Key;
  std::variant<QString config::*, int32_t config::*, bool config::*> Member;
  // The default of a number, or of a flag as 1 or 0.
  int32_t DefaultNumber = 0;
  // The default of a text (null: empty); called each time, since the temporary
  // folder's comes from the environment.
  QString (*DefaultText)() = nullptr;
  // A number it refuses reads as the default; null accepts every number.
  bool (*Accepts)(int32_t) = nullptr;
};

QString DefaultTempFolderText() { return QString::fromStdString(DefaultTempFolder()); }
QString DefaultLanguage() { return QStringLiteral("unknown"); }
// The time format: 0 milliseconds or 1 samples; any other stored value reads as the default.
bool IsTimeFormat(int32_t Value) { return Value == 0 || Value == 1; }

// Every stored field, in the order they are written.
const TSettingKey SettingKeys[] = {
    {"tempfolder", &config::tempfolder, 0, DefaultTempFolderText},
    {"selectiontype", &config::selectiontype, 0, nullptr, IsTimeFormat},
    {"backcolor", &config::backcolor, DefaultViewBackColor},
    {"scalecolor", &config::scalecolor, DefaultViewScaleColor},
    {"wavecolor", &config::wavecolor, DefaultViewWaveColor},
    {"posx", &config::posx, -1},
    {"posy", &config::posy, -1},
    {"width", &config::width, -1},
    {"height", &config::height, -1},
    {"language", &config::language, 0, DefaultLanguage},
    {"volume", &config::volume, 200},
    {"updates", &config::updates, 1},
};

template <typename... Visitors>
struct TOverloaded : Visitors... {
  using Visitors::operator()...;
};

// An integer value, or Current when it is missing or does not convert (the INI backend
// stores text, so any string may stand there).
int32_t ReadInt(const QSettings& Store, const char* Key, int32_t Current) {
  if (!Store.contains(Key)) return Current;
  bool ok = false;
  const qlonglong value = Store.value(Key).toLongLong(&ok);
  if (!ok || value < INT32_MIN || value > static_cast<qlonglong>(UINT32_MAX)) return Current;
  // Values stored as unsigned 32-bit numbers (a registry DWORD of $FFFFFFFF) read as -1.
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

QString ReadString(const QSettings& Store, const char* Key, const QString& Current) {
  if (!Store.contains(Key)) return Current;
  const QVariant value = Store.value(Key);
  if (!value.canConvert<QString>()) return Current;
  return value.toString();
}

// Writes every stored value of Value into the open group of Store.
void WriteValues(QSettings& Store, const config& Value) {
  for (const TSettingKey& k : SettingKeys) {
    std::visit(TOverloaded{
                   [&](QString config::*Member) { Store.setValue(k.Key, Value.*Member); },
                   [&](int32_t config::*Member) { Store.setValue(k.Key, Value.*Member); },
                   [&](bool config::*Member) { Store.setValue(k.Key, Value.*Member ? 1 : 0); },
               },
               k.Member);
  }
}

// Reads every stored value from the open group of Store into Value, which holds the
// defaults: a value that is missing, does not convert or is refused keeps its default.
void ReadValues(const QSettings& Store, config& Value) {
  for (const TSettingKey& k : SettingKeys) {
    std::visit(TOverloaded{
                   [&](QString config::*Member) { Value.*Member = ReadString(Store, k.Key, Value.*Member); },
                   [&](int32_t config::*Member) {
                     const int32_t read = ReadInt(Store, k.Key, Value.*Member);
                     Value.*Member = !k.Accepts || k.Accepts(read) ? read : k.DefaultNumber;
                   },
                   [&](bool config::*Member) { Value.*Member = ReadInt(Store, k.Key, Value.*Member ? 1 : 0) != 0; },
               },
               k.Member);
  }
}

}  // namespace

TViewColors ViewColorsOf(const config& Value) { return {Value.backcolor, Value.scalecolor, Value.wavecolor}; }

config DefaultSettings() {
  config c;
  for (const TSettingKey& k : SettingKeys) {
    std::visit(TOverloaded{
                   [&](QString config::*Member) { c.*Member = k.DefaultText ? k.DefaultText() : QString(); },
                   [&](int32_t config::*Member) { c.*Member = k.DefaultNumber; },
                   [&](bool config::*Member) { c.*Member = k.DefaultNumber != 0; },
               },
               k.Member);
  }
  return c;
}

config LoadSettings() {
  config c = DefaultSettings();
  QSettings store(QSettings::NativeFormat, QSettings::UserScope, Organisation, Application);
  // The first start creates the group. A settings store holds no empty group, so it
  // is created with the defaults, which are what the first start reads anyway.
  if (!store.childGroups().contains(Group)) {
    store.beginGroup(Group);
    WriteValues(store, c);
    store.endGroup();
    store.sync();
  }
  store.beginGroup(Group);
  ReadValues(store, c);
  return c;
}

void SaveSettings(const config& Value) {
  QSettings store(QSettings::NativeFormat, QSettings::UserScope, Organisation, Application);
  store.beginGroup(Group);
  WriteValues(store, Value);
  store.endGroup();
  store.sync();
}
