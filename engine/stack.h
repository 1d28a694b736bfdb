// One direction of the document's history: the names of snapshot files, newest on
// top. Clearing a stack deletes the files it names, except those the caller says are
// still in use (the current snapshot, names the other stack still holds), so a file
// that is open as the current snapshot is never removed from under the document.
#pragma once

#include <deque>
#include <functional>
#include <string>

// Deletes the snapshot file Name when it is a regular file; a refusal is ignored.
void DeleteSnapshotFile(const std::string& Name);

class TStack {
public:
  // True for a name whose file must stay on disk.
  using TKeepQuery = std::function<bool(const std::string& Name)>;

  TStack() = default;
  // Clears the stack, deleting every file it still names.
  ~TStack();
  TStack(const TStack&) = delete;
  TStack& operator=(const TStack&) = delete;

  bool IsEmpty() const { return FList.empty(); }
  void Push(const std::string& Name);
  // The top entry, removed; "" when the stack is empty.
  void Pop(std::string& Name);
  // The top entry without removing it; "" when the stack is empty.
  std::string Top() const;
  bool Contains(const std::string& Name) const;
  // Newest first.
  const std::deque<std::string>& Names() const { return FList; }
  // Deletes the file of every listed name that exists as a regular file (links
  // followed) and that Keep does not claim, then empties the list. Refused deletions
  // are ignored.
  void Clear(const TKeepQuery& Keep = nullptr);

private:
  std::deque<std::string> FList;
};
