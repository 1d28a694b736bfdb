// The file helpers the snapshot store, the decoder, the writers and the save share: whole
// reads and writes over descriptors, files created exclusively and opened again only as
// themselves, and the replacement of a file by a complete new one. Everything specific to
// the operating system's file calls lives here.
//
// Every function may be called from any thread. Failures raise EError with the system's
// error text, unless a function says otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Writes Bytes bytes at the descriptor's position, retrying interrupted and partial
// writes. A write that takes nothing counts as a full volume (ENOSPC).
void WriteAll(int Handle, const void* Buffer, size_t Bytes);
// The same at file offset Offset, leaving the descriptor's position alone.
void WriteAllAt(int Handle, const void* Buffer, size_t Bytes, uint64_t Offset);
// Reads up to Bytes bytes from file offset Offset, retrying interrupted and partial
// reads, and returns how many it read (fewer only at the end of the file), or -1 with
// errno set.
int64_t ReadUpToAt(int Handle, void* Buffer, size_t Bytes, uint64_t Offset);
// Reads exactly Bytes bytes from file offset Offset, retrying interrupted and partial
// reads. A file that ends before them was cut short: EIO.
void ReadExactlyAt(int Handle, void* Buffer, size_t Bytes, uint64_t Offset);

// Creates Name exclusively (never through an existing name or a symbolic link) with
// Mode (before the umask) and returns its open descriptor, or -1 with errno set. The
// file's device and inode are remembered under Name, so that OpenCreatedFile can tell
// it from a file put in its place later.
int CreateExclusive(const std::string& Name, uint32_t Mode);
// Opens Name with Flags (O_NOFOLLOW and O_CLOEXEC added; Mode for O_CREAT) and returns
// the descriptor. A name that leads nowhere raises the system's error followed by the
// part of the path that is missing (the folder, when the folder itself has gone). When
// Name was made by CreateExclusive, the opened file must be that file, or the descriptor
// is closed and "The temporary file NAME was replaced by another file." is raised: in a
// folder that others may write, another user can rename a file of his own over ours.
// O_TRUNC empties the file only after that check.
int OpenCreatedFile(const std::string& Name, int Flags, uint32_t Mode = 0);
// Forgets what CreateExclusive remembered of Name (the file is gone or renamed), and
// that this process owns a file of that name (tempowners.h).
void ForgetCreatedFile(const std::string& Name);
// Deletes Name and forgets it; a failure is ignored.
void RemoveCreatedFile(const std::string& Name);

// The file a save replaces, found from the name the user gave.
struct TReplaceTarget {
  std::string File;      // the real file: the given name with its symbolic links followed
  std::string Refusal;   // why it may not be written, as text; "" when it may
  bool Exists = false;   // File exists (a regular file, as Refusal is "" only then)
  uint32_t Mode = 0;     // permission bits of the existing file
  uint32_t Owner = 0;
  uint32_t Group = 0;
};

// Follows the links of Name itself and checks that a new file may take the place of
// what it leads to; nothing is created or changed. Refused, with File left at Name:
// - a link in a folder that others may write and that has the sticky bit (a shared
//   folder such as /tmp) unless the link belongs to the user or to the folder's owner,
//   the rule the kernel applies to opening such links (EACCES);
// - a link that leads nowhere (ENOENT): following it would create a file where the
//   link's maker chose, replacing it would destroy a link the user may rely on;
// - more than 40 links (ELOOP); a folder the user may not write;
// - an existing target that is a folder (EISDIR), not a regular file (a FIFO, a device,
//   a socket), or that the user may not write.
TReplaceTarget ResolveReplaceTarget(const std::string& Name);

// Puts the complete file Temp (made by CreateExclusive in Target.File's folder) on disk,
// gives it the old target's permissions and, where the system allows, its owner and
// group (a new target: the permissions of any new file under the umask), renames it over
// Target.File and puts the folder on disk. Raises with Temp still in place when a step
// before the rename fails; the caller removes it.
void ReplaceByRename(const std::string& Temp, const TReplaceTarget& Target);

// The folder that holds the file Name, as the folder's own name: Name without its last
// element and the separators before it; "." for a name without a folder, "/" for a file
// in the root. Only the spelling is looked at, nothing on disk.
std::string FolderOf(const std::string& Name);

// True when the names A and B, their symbolic links followed, lead to one file (the same
// device and inode); false when either leads nowhere. Raises nothing.
bool LeadToSameFile(const std::string& A, const std::string& B);

// Makes a write beyond the process's file-size limit (ulimit -f, a service's limit) fail
// with EFBIG, which every write path reports and rolls back like a full volume, instead
// of ending the process by SIGXFSZ. A handler that does nothing rather than SIG_IGN:
// programs this one starts get the default action back when they are executed.
// Called once at the start of a program, before its threads exist.
void IgnoreFileSizeSignal();

// Test hook: the steps a test may make fail, and the steps of the owner files
// (tempowners.h) a test may stop or end a process at. CreateFile comes before
// CreateExclusive makes its file, FileCreated once the file exists (a failure there
// removes it again); SyncFile and Rename are ReplaceByRename's; Write is every call of
// WriteAll and WriteAllAt, which fail with the error as a write of the file system
// would. OwnerFileMade comes between the making of an owner file and its lock;
// RemoveLeftover before a clean-up removes a file of an ended instance, while it holds
// that instance's owner file locked; these two ignore the error number returned.
// OwnerFileWrite comes before each addition of lines to an owner file, which fails
// with the error as a write would (ENOSPC: the volume is full).
enum class TFileStep { CreateFile, FileCreated, SyncFile, Rename, Write, OwnerFileMade, RemoveLeftover, OwnerFileWrite };
// Fault, while set, is asked before each such step and returns the error number the
// step fails with, or 0 to let it run. Null removes the hook.
void SetFileFaultForTest(std::function<int(TFileStep Step)> Fault);
// What the hook says for Step: 0 without a hook.
int InjectedFileFault(TFileStep Step);
