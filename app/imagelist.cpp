/*
 * Maps a picture index to the resource path of its SVG icon and to a QIcon, registering the
 * compiled icon resources once, on the first icon asked for.
 */
#include "app/imagelist.h"

#include <array>
#include <string_view>

namespace {

// The order fixes each index: "open" is 0 and "sonvarix" 24; the empty names leave 25 and 26
// without a picture.
constexpr auto Images = std::to_array<const char*>({
    "open",       "save",     "cut",        "copy",      "paste",     "undo",     "redo",
    "play",       "pause",    "stop",       "help",      "delete",    "zoomin",   "zoomout",
    "zoomfull",   "fadeout",  "invert",     "fadein",    "amplifydown", "amplifyup", "reverse",
    "normalize",  "silence",  "settings",   "sonvarix",  "",          "",         "properties",
});
// Fails the build if AppImageIndex stops naming the program's icon.
static_assert(std::string_view(Images[AppImageIndex]) == "sonvarix");

}  // namespace

// Outside any namespace, as the resource initialiser must be named.
static void InitIconResources() { Q_INIT_RESOURCE(icons); }

QString ImagePath(int Index) {
  // An index below 0, past 27, or on an empty name, such as 25, gives an empty path.
  if (Index < 0 || Index >= static_cast<int>(Images.size()) || !*Images[Index]) return {};
  return QStringLiteral(":/icons/") + QLatin1String(Images[Index]) + QStringLiteral(".svg");
}

QIcon ImageIcon(int Index) {
  // A function-local static, so the resources are registered on the first call only.
  static const bool initialised = (InitIconResources(), true);
  (void)initialised;
  const QString path = ImagePath(Index);
  return path.isEmpty() ? QIcon() : QIcon(path);
}
