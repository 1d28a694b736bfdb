// The texts outside the code that repeat the formats the program opens: the Open
// dialog's filter message in every shipped catalogue and the desktop entry's MIME types
// must name what the table of formats read names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/fileformats.h"
#include "i18n/translations.h"

namespace {

namespace fs = std::filesystem;

const fs::path Root = fs::path(SONVARIX_FIXTURES) / ".." / "..";

std::vector<std::string> Split(const std::string& Text, char Separator) {
  std::vector<std::string> parts;
  std::stringstream in(Text);
  for (std::string part; std::getline(in, part, Separator);) parts.push_back(part);
  return parts;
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
// not be taken). The English text in the code is held to the table by the window's test
// of the Open dialog, and to each catalogue's msgid by the message extractor's check.
TEST(ReadFormats, EveryCatalogueOffersTheTablesPatterns) {
  const std::vector<std::string> patterns = OpenFilterPatterns();
  ASSERT_GT(patterns.size(), 1u);
  const QStringList files = FindTranslationFiles(QString::fromStdString((Root / "languages" / "editor").string()));
  EXPECT_GE(files.size(), 2);
  for (const QString& file : files) {
    SCOPED_TRACE(file.toStdString());
    const std::shared_ptr<const TMessageCatalog> catalog = LoadPoCatalog(file);
    const auto found = catalog->find("tmainform.opendialog.filter");
    ASSERT_NE(found, catalog->end());
    EXPECT_EQ(FilterPatterns(found->second), patterns) << found->second;
  }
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
