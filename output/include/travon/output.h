// How the files of a results folder reach the disk.
//
// Owns: writing a file under a temporary name and renaming it into place, so that a reader never
// sees half of it, the advisory lock that keeps a second run out of a folder in use, and the
// folders inside a results folder, made and removed without following a link out of it.
//
// May call: the C++ standard library and POSIX. Knows nothing of what the files hold.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace travon::output {

// A file written under a temporary name beside its target ("<name>.tmp-<process id>") and renamed
// over the target by commit(): a reader sees the old file or the whole new one, never a part.
// Until then the target is untouched; the temporary file is removed if commit() is never reached.
// Whatever stands under the target's name (a symbolic link, a pipe) is replaced by the new file:
// a results folder's files are its own, and nothing outside the folder is ever written.
class ReplacingFile {
 public:
  explicit ReplacingFile(std::filesystem::path target);
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  const std::filesystem::path& target() const { return target_; }
  // Where the writer writes.
  const std::filesystem::path& temporary() const { return temporary_; }
  // Renames the temporary file over the target. Throws std::runtime_error naming the target when
  // the temporary file is missing or cannot be renamed.
  void commit();

 private:
  std::filesystem::path target_;
  std::filesystem::path temporary_;
  bool committed_ = false;
};

// Writes `text` to `file` through a ReplacingFile, the temporary file made anew (never opened
// through a link that stands under its name). Throws std::runtime_error naming the file and the
// reason (a full disk, say) when it cannot be written whole.
void replaceFile(const std::filesystem::path& file, std::string_view text);

// A results folder in use by another process.
class FolderInUse : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An advisory lock (flock) on the file ".travon.lock" in a results folder, held while the object
// lives and released by the system when the process ends, however it ends. The file holds the
// process id of the holder.
class FolderLock {
 public:
  // Creates the folder if it is missing and locks it. Throws FolderInUse naming the folder and
  // the holder's process id when another process holds the lock (touching nothing in the
  // folder), std::runtime_error when the lock file cannot be created or something other than a
  // file of the folder's own stands under its name (a link, which is never followed, a pipe).
  explicit FolderLock(const std::filesystem::path& folder);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_ = -1;
};

// A folder that a results folder holds, opened once and then used through its descriptor: its
// entries are made and removed relative to it, and a link that stands where a folder of its own
// must be is refused, never followed.
class Folder {
 public:
  // The folder at `path`, made (with its parents) when missing. The path is the user's: links
  // along it are followed, as a shell follows them. Throws std::runtime_error naming the folder
  // when it cannot be made or opened.
  explicit Folder(const std::filesystem::path& path);
  // The folder `name` inside `parent`, made when missing. Throws std::runtime_error naming it when
  // a link or anything but a folder stands there.
  Folder(const Folder& parent, const std::string& name);
  ~Folder();
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Its descriptor, for the calls relative to it (openat, unlinkat).
  int fd() const { return fd_; }

  // Removes the entry `name` and, when it is a folder, everything in it, without following a link
  // at any depth: a link is removed, not what it points to. Nothing happens when there is no such
  // entry. Throws std::runtime_error naming the entry when it cannot be removed.
  void remove(const std::string& name) const;

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

}  // namespace travon::output
