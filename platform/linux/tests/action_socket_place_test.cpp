#include "platform/linux/action_socket_place.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

TEST(DisplayKeyTest, OneServerGivesOneKeyHoweverItIsNamed) {
  const std::string key = DisplayKey(nullptr, ":91");
  for (const char* same : {":91.0", ":91.3", "unix:91", "unix:91.0"}) {
    EXPECT_EQ(key, DisplayKey(nullptr, same)) << same;
    EXPECT_EQ(key, DisplayKey("", same)) << same;
  }
  for (const char* other : {":9", ":910", "host:91", ":91.x"}) {
    EXPECT_NE(key, DisplayKey(nullptr, other)) << other;
  }
  // A Wayland display is named by its socket, which is never an X display's.
  EXPECT_EQ("wayland-wayland-1", DisplayKey("wayland-1", ":91"));
  EXPECT_EQ("wayland-_run_user_1_w", DisplayKey("/run/user/1/w", nullptr));
}

class FolderRefusalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/clickreplay-place-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(name));
    folder_ = name;
  }
  void TearDown() override {
    std::remove((folder_ + "/link").c_str());
    std::remove((folder_ + "/file").c_str());
    rmdir((folder_ + "/inner").c_str());
    rmdir(folder_.c_str());
  }
  std::string folder_;
};

TEST_F(FolderRefusalTest, OnlyAClosedFolderOfTheUsersOwnIsTaken) {
  const uid_t me = getuid();
  EXPECT_EQ(std::nullopt, FolderRefusal(folder_, me));
  ASSERT_EQ(0, chmod(folder_.c_str(), 01777));
  EXPECT_EQ(folder_ + " is open to other users", FolderRefusal(folder_, me));
  ASSERT_EQ(0, chmod(folder_.c_str(), 0710));
  EXPECT_EQ(folder_ + " is open to other users", FolderRefusal(folder_, me));
  ASSERT_EQ(0, chmod(folder_.c_str(), 0700));
  EXPECT_EQ(folder_ + " belongs to another user", FolderRefusal(folder_, me + 1));

  // A link is refused even to a folder that would be taken.
  const std::string inner = folder_ + "/inner", link = folder_ + "/link", file = folder_ + "/file";
  ASSERT_EQ(0, mkdir(inner.c_str(), 0700));
  ASSERT_EQ(0, symlink(inner.c_str(), link.c_str()));
  EXPECT_EQ(link + " is not a folder", FolderRefusal(link, me));
  std::FILE* made = std::fopen(file.c_str(), "w");
  ASSERT_NE(nullptr, made);
  std::fclose(made);
  EXPECT_EQ(file + " is not a folder", FolderRefusal(file, me));
  EXPECT_EQ(folder_ + "/none cannot be read (No such file or directory)", FolderRefusal(folder_ + "/none", me));
}
