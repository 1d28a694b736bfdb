#include "settings/settings.h"

#include <QSettings>

#include "engine/tempfolder.h"

config Settings;

namespace {

constexpr const char* Organisation = "Tolvenrack";
constexpr const char* Application = "Sonvarix";
constexpr const char* Group = "Settings";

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

// Writes the twelve stored values of Value into the open group of Store.
void WriteValues(QSettings& Store, const config& Value) {
  Store.setValue("tempfolder", Value.tempfolder);
  Store.setValue("selectiontype", Value.selectiontype);
  Store.setValue("backcolor", Value.backcolor);
  Store.setValue("scalecolor", Value.scalecolor);
  Store.setValue("wavecolor", Value.wavecolor);
  Store.setValue("posx", Value.posx);
  Store.setValue("posy", Value.posy);
  Store.setValue("width", Value.width);
  Store.setValue("height", Value.height);
  Store.setValue("language", Value.language);
  Store.setValue("volume", Value.volume);
  Store.setValue("updates", Value.updates ? 1 : 0);
}

}  // namespace

TViewColors ViewColorsOf(const config& Value) { return {Value.backcolor, Value.scalecolor, Value.wavecolor}; }

config DefaultSettings() {
  config c;
  c.tempfolder = QString::fromStdString(DefaultTempFolder());
  c.selectiontype = 0;
  c.backcolor = DefaultViewBackColor;
  c.scalecolor = DefaultViewScaleColor;
  c.wavecolor = DefaultViewWaveColor;
  c.posx = -1;
  c.posy = -1;
  c.width = -1;
  c.height = -1;
  c.language = QStringLiteral("unknown");
  c.volume = 200;
  c.updates = true;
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
  c.tempfolder = ReadString(store, "tempfolder", c.tempfolder);
  c.selectiontype = ReadInt(store, "selectiontype", c.selectiontype);
  // The time format indexes the two edit masks of the selection fields.
  if (c.selectiontype != 0 && c.selectiontype != 1) c.selectiontype = 0;
  c.backcolor = ReadInt(store, "backcolor", c.backcolor);
  c.scalecolor = ReadInt(store, "scalecolor", c.scalecolor);
  c.wavecolor = ReadInt(store, "wavecolor", c.wavecolor);
  c.posx = ReadInt(store, "posx", c.posx);
  c.posy = ReadInt(store, "posy", c.posy);
  c.width = ReadInt(store, "width", c.width);
  c.height = ReadInt(store, "height", c.height);
  c.language = ReadString(store, "language", c.language);
  c.volume = ReadInt(store, "volume", c.volume);
  c.updates = ReadInt(store, "updates", c.updates ? 1 : 0) != 0;
  return c;
}

void SaveSettings(const config& Value) {
  QSettings store(QSettings::NativeFormat, QSettings::UserScope, Organisation, Application);
  store.beginGroup(Group);
  WriteValues(store, Value);
  store.endGroup();
  store.sync();
}
