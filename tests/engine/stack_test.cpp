/*
 * Tests TStack: pops come in reverse push order, and Clear or destruction deletes the files whose
 * names were pushed, unless a predicate spares them.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/stack.h"
#include "testdir.h"

namespace {

bool Exists(const std::string& name) { return std::filesystem::exists(name); }

}  // namespace

TEST(Stack, PopsInReverseOrderAndEmptyGivesEmptyName) {
  TStack stack;
  EXPECT_TRUE(stack.IsEmpty());
  std::string name = "x";
  // Popping an empty stack sets the name to empty rather than leaving "x".
  stack.Pop(name);
  EXPECT_EQ(name, "");
  stack.Push("A");
  stack.Push("B");
  EXPECT_FALSE(stack.IsEmpty());
  EXPECT_EQ(stack.Top(), "B");
  stack.Pop(name);
  EXPECT_EQ(name, "B");
  stack.Pop(name);
  EXPECT_EQ(name, "A");
  EXPECT_TRUE(stack.IsEmpty());
}

TEST(Stack, ClearDeletesListedFilesSkipsMissingAndDuplicates) {
  TTestDir dir;
  const std::string a = dir.File("a.tmp"), missing = dir.File("missing.tmp");
  WriteFileBytes(a, {1, 2});
  std::filesystem::create_directory(dir.File("folder"));
  TStack stack;
  stack.Push(a);
  stack.Push(missing);
  // A is listed twice and a missing file once, yet Clear still empties the stack.
  stack.Push(a);
  stack.Push(dir.File("folder"));
  stack.Clear();
  EXPECT_TRUE(stack.IsEmpty());
  EXPECT_FALSE(Exists(a));
  EXPECT_TRUE(Exists(dir.File("folder")));  // a folder is never taken for a snapshot
}

TEST(Stack, ClearLeavesProtectedNamesOnDiskButEmptiesTheList) {
  TTestDir dir;
  const std::string kept = dir.File("kept.tmp"), gone = dir.File("gone.tmp");
  WriteFileBytes(kept, {1});
  WriteFileBytes(gone, {1});
  TStack stack;
  stack.Push(kept);
  stack.Push(gone);
  // Names for which the predicate returns true stay on disk but still leave the list.
  stack.Clear([&](const std::string& name) { return name == kept; });
  EXPECT_TRUE(stack.IsEmpty());
  EXPECT_TRUE(Exists(kept));
  EXPECT_FALSE(Exists(gone));
}

TEST(Stack, DestroyingDeletesEveryListedFile) {
  TTestDir dir;
  WriteFileBytes(dir.File("a.tmp"), {1});
  WriteFileBytes(dir.File("b.tmp"), {1});
  {
    TStack stack;
    stack.Push(dir.File("a.tmp"));
    stack.Push(dir.File("b.tmp"));
  }
  EXPECT_TRUE(dir.Entries().empty());
}
