// File primitives: existence and attributes, directories, deletion, drives, whole-file reads
// and writes, collision-free names and the writable temporary directory.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

// The input/output failure of the whole-file operations, with the system's error code.
class EInOutError : public std::runtime_error {
 public:
  EInOutError(uint32_t code, const std::string& what) : std::runtime_error(what), code_(code) {}
  uint32_t ErrorCode() const { return code_; }

 private:
  uint32_t code_;
};

inline constexpr uint32_t kNoDosTime = 0xFFFFFFFF;

// Existence and attributes.
uint32_t GetFileDosTime(std::string_view path);  // DOS date (high word) and time; kNoDosTime
uint32_t GetFileAttrs(std::string_view path);
uint32_t SetFileAttrs(std::string_view path, uint32_t attrs);  // 0 or the error code
bool IsFile(std::string_view path);
bool IsDir(std::string_view path);
bool IsDriveRoot(std::string_view path);
bool PathExists(std::string_view path);

// Directories, deletion and drives.
bool MakeDir(std::string_view path);
bool ForceDirs(std::string_view path, bool removeBlockingFile);
bool EraseFile(std::string_view path);
std::string GetDriveLetters();
std::string GetFixedDriveLetters();

// Whole-file input and output: raw bytes; failures raise EInOutError. An append lands whole
// and exactly once even while other threads and processes append to the same file: a writer
// that meets another one's open waits its turn (a few seconds at most) instead of failing.
void WriteFileData(std::string_view path, const void* buffer, int32_t count, bool append);
void SaveBuffer(std::string_view path, const void* buffer, int32_t count);
void SaveText(std::string_view path, std::string_view text);
void AppendText(std::string_view path, std::string_view text);
// The named mutex in which appenders of a file queue once they meet each other.
std::string AppendLockName(std::string_view path);
void LoadBuffer(std::string_view path, void* buffer, int32_t& size, bool strict);
std::string LoadText(std::string_view path, bool strict);
bool TakeText(std::string_view path, std::string& text);
std::string MakeUniqueFileName(std::string_view dir, std::string_view prefix, std::string_view ext,
                               int digits);

// Temporary directory.
bool IsDirWritable(std::string_view dir);
std::string FindWritableDir(std::string_view preferred);
std::string GetTmpDir();

// The per-thread cache of the temporary directory; only the first pair is used.
struct TTmpDirInfo {
  bool found = false;
  std::string path;
  bool found2 = false;
  std::string path2;
  bool found3 = false;
  std::string path3;
};
TTmpDirInfo* GetTmpDirInfo();  // the calling thread's record; null after the library's clean-up
