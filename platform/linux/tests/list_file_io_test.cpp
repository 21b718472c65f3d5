// The list file's POSIX operations against a real file system: what a save
// keeps of the file it replaces, what reading refuses, and the lock.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/linux/window/list_file_io.h"

namespace {

namespace fs = std::filesystem;

class ListFileIoTest : public ::testing::Test {
 protected:
  ListFileIoTest() {
    char pattern[] = "/tmp/list_file_io_XXXXXX";
    folder = mkdtemp(pattern);
  }
  ~ListFileIoTest() override {
    ReleaseFileLockPosix();
    fs::remove_all(folder);
  }

  std::string Path(const std::string& name) const { return folder + "/" + name; }
  static void Write(const std::string& path, const std::string& bytes) { std::ofstream(path) << bytes; }
  static std::string Read(const std::string& path) {
    std::stringstream s;
    s << std::ifstream(path).rdbuf();
    return s.str();
  }
  size_t Entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(folder), {})); }

  std::string folder;
};

TEST_F(ListFileIoTest, ReplaceKeepsPermissionsFollowsLinksAndLeavesNothingBehind) {
  const std::string file = Path("list.txt");
  Write(file, "old");
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  const std::string link = Path("link.txt");
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);

  EXPECT_EQ(ReplaceFilePosix(link, "new\n"), "");
  EXPECT_EQ(Read(file), "new\n");
  EXPECT_TRUE(fs::is_symlink(link));
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(Entries(), 2u) << "a temporary file was left";

  EXPECT_EQ(ReplaceFilePosix(Path("gone/list.txt"), "x"), "No such file or directory");
  EXPECT_EQ(Entries(), 2u);
}

TEST_F(ListFileIoTest, ReadTellsWhatThereIs) {
  const std::string file = Path("list.txt");
  Write(file, "[1,2,,]");
  FileRead read = ReadWholeFilePosix(file, 100);
  EXPECT_EQ(read.status, FileRead::Status::Read);
  EXPECT_EQ(read.bytes, "[1,2,,]");
  EXPECT_TRUE(read.writable);

  EXPECT_EQ(ReadWholeFilePosix(file, 6).status, FileRead::Status::TooLarge);
  // Read-only to its owner's mind, even for root, whom the system lets write.
  ASSERT_EQ(chmod(file.c_str(), 0444), 0);
  EXPECT_FALSE(ReadWholeFilePosix(file, 100).writable);

  EXPECT_EQ(ReadWholeFilePosix(Path("none"), 100).status, FileRead::Status::Missing);
  EXPECT_EQ(ReadWholeFilePosix(folder, 100).status, FileRead::Status::Folder);
  // A FIFO has no writer here: reading must neither block nor pass.
  const std::string fifo = Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  read = ReadWholeFilePosix(fifo, 100);
  EXPECT_EQ(read.status, FileRead::Status::Failed);
  EXPECT_EQ(read.reason, "not a regular file");
}

TEST_F(ListFileIoTest, LockIsExclusiveAndGoesWithItsFile) {
  const std::string file = Path("list.txt");
  const std::string lock = file + ".lock";
  ASSERT_EQ(LockFilePosix(file).status, FileLock::Status::Held);
  // Another open file description (as another process has) cannot have it.
  const int other = open(lock.c_str(), O_RDWR);
  ASSERT_GE(other, 0);
  EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
  close(other);
  ReleaseFileLockPosix();
  EXPECT_FALSE(fs::exists(lock));

  // Held by someone else: refused, and their file stays.
  const int holder = open(lock.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(LockFilePosix(file).status, FileLock::Status::HeldElsewhere);
  EXPECT_TRUE(fs::exists(lock));
  close(holder);

  EXPECT_EQ(LockFilePosix(Path("gone/list.txt")).status, FileLock::Status::Failed);
}

}  // namespace
