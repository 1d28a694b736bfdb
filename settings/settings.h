// The user's settings: one record, loaded once at start-up and saved once at shut-down.
// Stored through QSettings (organisation "Tolvenrack", application "Sonvarix", group
// "Settings"): the registry on Windows, an INI file in the user's config folder elsewhere.
#pragma once

#include <QString>
#include <cstdint>

#include "engine/colors.h"

struct config {
  QString tempfolder;          // folder of the snapshot files
  int32_t selectiontype = 0;   // time display: 0 milliseconds, 1 samples
  int32_t backcolor = 0;       // view colours as $00BBGGRR
  int32_t scalecolor = 0;
  int32_t wavecolor = 0;
  int32_t posx = 0;            // main window placement; -1 = not set
  int32_t posy = 0;
  int32_t width = 0;
  int32_t height = 0;
  QString language;            // interface language code; "unknown" = from the system
  int32_t volume = 0;          // volume track bar position, 0..1000
  int32_t savefilterindex = 0; // Save As filter index; memory only, never stored
  bool updates = false;        // check for a newer version at start-up
};

// The three view colours of Value.
TViewColors ViewColorsOf(const config& Value);

// The one settings record of the program; main thread only.
extern config Settings;

// Every stored field read from the settings store, the defaults where a value is
// missing or does not convert. savefilterindex stays 0.
config LoadSettings();
// Writes the twelve stored fields.
void SaveSettings(const config& Value);

// The record with every default.
config DefaultSettings();
