#pragma once

#include <string>

#include "videotools/bd/VDFileManager.h"

// The file manager over POSIX calls, for names under a root folder.
//
// Only a leading "/" makes a text absolute. A relative name may not step out
// of its folder: a ".." component raises "File name leaves the disc tree".
class VDFileManagerStd : public VDFileManager {
 public:
  // One trailing "/" is dropped. A relative root is made absolute from the
  // current folder; when that folder cannot be found every name is refused
  // ("The disc folder <root> is relative and the current folder is unknown").
  explicit VDFileManagerStd(const char* root);

  VDFileDescPtr getFile(const char* name) override;
  VDFileDescPtr getFile(const char* name, const char* folder) override;
  VDFileDescPtr getFile(const char* name, const VDFileDescPtr& parent) override;
  VDFileDescListPtr listDirectory(const VDFileDescPtr& folder, const char* pattern) override;
  VDFileDescPtr makeDirectory(const char* name) override;
  VDFileDescPtr makeDirectory(const char* name, const VDFileDescPtr& parent) override;
  // A move renames, or copies and removes the source across file systems; a
  // copy goes through a temporary file that replaces the destination only
  // once complete. Every failure raises, naming the file and the reason.
  void copyFile(const char* source, const VDFileDescPtr& destination, bool move) override;
  // Folders are copied recursively and merge into an existing folder.
  void copy(const VDFileDescPtr& source, const VDFileDescPtr& destination) override;

  const std::string& getRoot() const { return root; }
  // The joined path of a name under an optional folder text.
  std::string joinPath(const char* name, const char* folder) const;

 private:
  static constexpr int kMaxCopyDepth = 64;
  static constexpr int kCopyChunk = 5000;

  VDFileDescPtr createDirectory(std::string path);
  void copyFileContents(const char* source, const char* destination);
  void copyTree(const VDFileDescPtr& source, const VDFileDescPtr& destination, int depth);

  std::string root;
};
