#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <numeric>

#include "engine/fileio.h"
#include "engine/messages.h"
#include "errorof.h"
#include "testdir.h"

namespace {

// Closes a descriptor at the end of the scope.
struct THandle {
  explicit THandle(int Fd) : Fd(Fd) {}
  ~THandle() {
    if (Fd >= 0) ::close(Fd);
  }
  int Fd;
};

}  // namespace

TEST(FileIo, WholeWritesAndExactReads) {
  TTestDir dir;
  const std::string name = dir.File("data");
  THandle file(::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_GE(file.Fd, 0);
  std::vector<uint8_t> bytes(300000);
  std::iota(bytes.begin(), bytes.end(), uint8_t{0});
  WriteAll(file.Fd, bytes.data(), bytes.size());
  const uint8_t patch[3] = {0xAA, 0xBB, 0xCC};
  WriteAllAt(file.Fd, patch, sizeof patch, 1000);
  std::copy(std::begin(patch), std::end(patch), bytes.begin() + 1000);
  EXPECT_EQ(ReadFileBytes(name), bytes);

  std::vector<uint8_t> back(bytes.size() - 10);
  ReadExactlyAt(file.Fd, back.data(), back.size(), 10);
  EXPECT_TRUE(std::equal(back.begin(), back.end(), bytes.begin() + 10));
  // A file shorter than the read is cut short, however much of it was there.
  EXPECT_EQ(ErrorOf([&] { ReadExactlyAt(file.Fd, back.data(), back.size(), 20); }), SystemErrorText(EIO));
  EXPECT_EQ(ErrorOf([&] { ReadExactlyAt(file.Fd, back.data(), 1, bytes.size()); }), SystemErrorText(EIO));

  THandle full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  if (full.Fd >= 0) {
    EXPECT_EQ(ErrorOf([&] { WriteAll(full.Fd, bytes.data(), bytes.size()); }), SystemErrorText(ENOSPC));
    EXPECT_EQ(ErrorOf([&] { WriteAllAt(full.Fd, bytes.data(), 10, 0); }), SystemErrorText(ENOSPC));
  }
}

TEST(FileIo, CreatedFileIsOpenedAgainOnlyAsItself) {
  TTestDir dir;
  const std::string name = dir.File("own");
  {
    THandle made(CreateExclusive(name, 0600));
    ASSERT_GE(made.Fd, 0);
    WriteAll(made.Fd, "ours", 4);
  }
  EXPECT_EQ(CreateExclusive(name, 0600), -1);
  EXPECT_EQ(errno, EEXIST);
  { THandle again(OpenCreatedFile(name, O_RDONLY)); }

  // Another file renamed over the name is refused, and not emptied by O_TRUNC.
  WriteFileBytes(dir.File("other"), {'t', 'h', 'e', 'i', 'r', 's'});
  std::filesystem::rename(dir.File("other"), name);
  const std::string replaced = "The temporary file " + name + " was replaced by another file.";
  EXPECT_EQ(ErrorOf([&] { OpenCreatedFile(name, O_RDWR | O_TRUNC); }), replaced);
  EXPECT_EQ(ErrorOf([&] { OpenCreatedFile(name, O_RDONLY); }), replaced);
  EXPECT_EQ(ReadFileBytes(name), (std::vector<uint8_t>{'t', 'h', 'e', 'i', 'r', 's'}));

  // A link in its place is never followed.
  std::filesystem::remove(name);
  std::filesystem::create_symlink(dir.File("elsewhere"), name);
  EXPECT_EQ(ErrorOf([&] { OpenCreatedFile(name, O_WRONLY | O_CREAT, 0600); }), SystemErrorText(ELOOP));
  EXPECT_FALSE(std::filesystem::exists(dir.File("elsewhere")));

  // A name that was forgotten, or never made here, is opened as it is.
  std::filesystem::remove(name);
  WriteFileBytes(name, {1});
  ForgetCreatedFile(name);
  { THandle plain(OpenCreatedFile(name, O_RDWR | O_TRUNC)); }
  EXPECT_TRUE(ReadFileBytes(name).empty());
}

// The folder is named as the folder itself is, whatever separators the file's name
// doubles or ends with, so that two spellings of one folder give one name.
TEST(FileIo, FolderOfNamesTheFolderThatHoldsTheFile) {
  const struct {
    const char* Name;
    const char* Folder;
  } cases[] = {
      {"a/b.wav", "a"},          {"b.wav", "."},          {"/b.wav", "/"},
      {"a//b.wav", "a"},         {"a/", "a"},             {"/", "/"},
      {"", "."},                 {"./b.wav", "."},        {"/x/y/b.wav", "/x/y"},
      {"../b.wav", ".."},
  };
  for (const auto& c : cases) EXPECT_EQ(FolderOf(c.Name), c.Folder) << '"' << c.Name << '"';
}
