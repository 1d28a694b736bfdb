// The folder in which snapshot files are made when the user chose none.
#pragma once

#include <string>

// TEMP, else TMP, else TMPDIR, else the user's cache folder (created when missing),
// always with a trailing separator; "" only when none of them can be found.
std::string DefaultTempFolder();
