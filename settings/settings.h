// The user's settings: one record, loaded once at start-up and saved once at shut-down.
// Stored through QSettings (organisation "Tolvenrack", application "Sonvarix", group
// "Settings"): the registry on Windows, an INI file in the user's config folder elsewhere.
#pragma once

#include <QString>
#include <cstdint>

#include "engine/colors.h"

// A record starts out zero and empty; DefaultSettings gives one with every default, and
// the table of stored keys in settings.cpp holds those defaults.
struct config {
  QString tempfolder;          // folder of the snapshot files
  int32_t selectiontype{};     // time display: 0 milliseconds, 1 samples
  TColor backcolor{};          // view colours as colour numbers ($00BBGGRR)
  TColor scalecolor{};
  TColor wavecolor{};
  int32_t posx{};              // main window placement; -1 = not set
  int32_t posy{};
  int32_t width{};
  int32_t height{};
  QString language;            // interface language code; "unknown" = from the system
  int32_t volume{};            // volume track bar position, 0..1000
  int32_t savefilterindex = 0; // Save As filter index; memory only, never stored
  bool updates{};              // check for a newer version at start-up
};

// The three view colours of Value.
TViewColors ViewColorsOf(const config& Value);

// The one settings record of the program; main thread only.
extern config Settings;

// Every stored field read from the settings store, the defaults where a value is
// missing, does not convert or is refused (a time format other than 0 or 1).
// savefilterindex stays 0.
config LoadSettings();
// Writes every stored field.
void SaveSettings(const config& Value);

// The record with every default.
config DefaultSettings();
