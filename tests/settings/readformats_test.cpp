// The texts outside the code that repeat the formats the program opens: the Open
// dialog's filter message in every shipped catalogue and the desktop entry's MIME types
// must name what the table of formats read names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/fileformats.h"

namespace {

namespace fs = std::filesystem;

const fs::path Root = fs::path(SONVARIX_FIXTURES) / ".." / "..";

std::vector<std::string> Split(const std::string& Text, char Separator) {
  std::vector<std::string> parts;
  std::stringstream in(Text);
  for (std::string part; std::getline(in, part, Separator);) parts.push_back(part);
  return parts;
}

// The text of a quoted .po string ("a\"b" gives a"b); Line starts at its quote.
std::string PoString(std::string_view Line) {
  std::string text;
  for (size_t i = 1; i + 1 < Line.size(); ++i) {
    if (Line[i] == '\\' && i + 2 < Line.size()) {
      const char escaped = Line[++i];
      text += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
    } else {
      text += Line[i];
    }
  }
  return text;
}

// The entries of the catalogue File by their context: {msgid, msgstr}, strings continued
// over several lines joined.
std::map<std::string, std::pair<std::string, std::string>> PoEntries(const fs::path& File) {
  std::map<std::string, std::pair<std::string, std::string>> entries;
  std::ifstream in(File);
  std::string context, id, text, line;
  std::string* current = nullptr;
  const auto keep = [&] {
    if (!context.empty()) entries[context] = {id, text};
    context.clear();
    id.clear();
    text.clear();
    current = nullptr;
  };
  while (std::getline(in, line)) {
    if (line.rfind("msgctxt ", 0) == 0) {
      keep();
      context = PoString(line.substr(8));
      current = &context;
    } else if (line.rfind("msgid ", 0) == 0) {
      id = PoString(line.substr(6));
      current = &id;
    } else if (line.rfind("msgstr ", 0) == 0) {
      text = PoString(line.substr(7));
      current = &text;
    } else if (!line.empty() && line[0] == '"' && current) {
      *current += PoString(line);
    }
  }
  keep();
  return entries;
}

// The patterns of a file dialog's filter ("Name|*.a;*.b|..."); none when its fields do
// not pair up.
std::vector<std::string> FilterPatterns(const std::string& Filter) {
  const std::vector<std::string> fields = Split(Filter, '|');
  if (fields.size() % 2 != 0) return {};
  std::vector<std::string> patterns;
  for (size_t i = 1; i < fields.size(); i += 2) patterns.push_back(fields[i]);
  return patterns;
}

}  // namespace

// Every catalogue of languages/, English and translation alike: the filter message pairs
// its names with the patterns of the formats offered (a translation with others would
// not be taken, and the English text is the one shown then).
TEST(ReadFormats, EveryCatalogueOffersTheTablesPatterns) {
  const std::vector<std::string> patterns = OpenFilterPatterns();
  ASSERT_GT(patterns.size(), 1u);
  int catalogues = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(Root / "languages")) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("editor.", 0) != 0 || entry.path().extension() != ".po") continue;
    SCOPED_TRACE(name);
    ++catalogues;
    const auto entries = PoEntries(entry.path());
    const auto found = entries.find("tmainform.opendialog.filter");
    ASSERT_NE(found, entries.end());
    EXPECT_EQ(FilterPatterns(found->second.first), patterns) << found->second.first;
    EXPECT_EQ(FilterPatterns(found->second.second), patterns) << found->second.second;
  }
  EXPECT_GE(catalogues, 2);
}

// The desktop offers the program for the MIME types of the table, in its order.
TEST(ReadFormats, TheDesktopEntryOffersTheTablesMimeTypes) {
  std::vector<std::string> expected;
  for (const TReadFormatInfo& format : ReadFormats) {
    for (std::string_view type : format.MimeTypes) {
      if (!type.empty()) expected.emplace_back(type);
    }
  }
  std::ifstream in(Root / "resources" / "desktop" / "sonvarix.desktop");
  ASSERT_TRUE(in);
  std::vector<std::vector<std::string>> lists;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("MimeType=", 0) == 0) lists.push_back(Split(line.substr(9), ';'));
  }
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists.front(), expected);
}
