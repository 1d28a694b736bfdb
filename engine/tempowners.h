// Which instance owns which temporary file, so that the files of an instance that died
// without its shut-down (SIGKILL, a crash, the OOM killer) can be removed later without
// touching a file that a living instance still needs.
//
// Every folder this process has made "~svXXXXXXXX.tmp" files in (the temporary folder of
// the snapshots, the folder of a save's target) holds an owner file of this process,
// ".sonvarix-owner-XXXXXXXX": it lists the names of the files the process made there and
// still owns, and the process holds an exclusive flock on it while it owns any. The
// kernel drops that lock when the process dies, however it dies; an owner file nobody
// holds therefore lists the files of a dead instance. Ownership does not depend on a
// file being open: the closed snapshots named on the undo and redo stacks are listed as
// long as the stacks name them.
//
// Nothing else orders the instances: no lock is ever waited for, only tried, so a
// stopped or hung instance holds up no other. A clean-up that finds an owner file held
// by another process leaves its files alone, and the owner files themselves carry what
// a clean-up needs to know (tempowners.cpp tells how a removal and a new file of the
// same name cannot meet). A clean-up writes nothing: it works on a full volume, and
// holds only a few descriptors at once. The mechanism lives in the folder alone: it works the same
// wherever HOME, XDG_CACHE_HOME and XDG_RUNTIME_DIR point, reads none of them, and
// makes no folder of its own. Owner files exist only while some instance owns files in
// the folder. In a folder the user may write but not read (a drop box) no owner file
// could be found again: files made there are not listed, and a killed save's file stays.
//
// Files without an owner file (made by a version without owner files, or by someone
// else) are never removed: nothing proves that their maker has ended. Only regular files
// of the user's own, reached without following links, are ever read as lists or
// removed; other users' files are passed over before they are opened.
//
// Every function may be called from any thread.
#pragma once

#include <functional>
#include <string>

// Makes one new file in Folder (with its trailing separator), listed as this process's,
// and returns its full name, or "" with errno set when it made none. NextName draws a name for it in
// the folder ("~svXXXXXXXX.tmp"); Create makes the file of that full name exclusively
// and returns 0, or the error number: EEXIST draws another name (up to 10000 times),
// any other error ends the attempt. Each name is listed before its file is made, so a
// process that dies at any moment leaves no file of its own unlisted; when the name
// cannot be listed (a full volume), no file is made. The first time
// this process makes a file in Folder (again, after it owned none there), the leftovers
// of dead instances in Folder are removed first.
std::string CreateOwnedFile(const std::string& Folder, const std::function<std::string()>& NextName,
                            const std::function<int(const std::string& Name)>& Create);

// Name (as Create returned it) is no longer this process's: it was deleted or renamed
// to another name. Once the process owns no file in that folder, its owner file goes.
// A name this process does not own is ignored.
void ReleaseOwnedFile(const std::string& Name);

// Removes from Folder ("" means the default temporary folder) the files listed by the
// owner files of instances that have ended, except those a living instance lists, and
// those owner files. Called at start-up for the snapshots' folder, on the main thread:
// it waits for no other process, and holds up none. A file it cannot be sure of (another
// clean-up is at it at the same moment) stays, with its list, for a later start. False
// when the folder cannot be read.
bool RemoveTempLeftovers(const std::string& Folder);
