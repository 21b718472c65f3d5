#include "platform/linux/input/portal/restore_token.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

// Sets or clears an environment variable for one test, restoring it after.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(PortalRestoreToken, KeptUnderTheStateFolder) {
  struct Case {
    const char* state;
    const char* home;
    std::string path;
  } cases[] = {
      {"/var/state", "/home/u", "/var/state/clickreplay/portal-restore-token"},
      {nullptr, "/home/u", "/home/u/.local/state/clickreplay/portal-restore-token"},
      // A relative folder is not a place: the default stands.
      {"state", "/home/u", "/home/u/.local/state/clickreplay/portal-restore-token"},
      {nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    ScopedEnv state("XDG_STATE_HOME", c.state);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(c.path, RestoreTokenPath()) << (c.state ? c.state : "(unset)");
  }
}

TEST(PortalRestoreToken, SavedWholeAndReplacedAndReadBack) {
  char folder[] = "/tmp/restore-token-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(folder));
  const std::string path = std::string(folder) + "/a/b/portal-restore-token";
  std::string failure;
  EXPECT_EQ("", LoadRestoreToken(path));
  ASSERT_TRUE(SaveRestoreToken(path, "first", failure)) << failure;
  ASSERT_TRUE(SaveRestoreToken(path, "second", failure)) << failure;
  EXPECT_EQ("second", LoadRestoreToken(path));
  struct stat info {};
  ASSERT_EQ(0, stat(path.c_str(), &info));
  EXPECT_EQ(0600u, info.st_mode & 0777) << "the token is the user's alone";
  EXPECT_NE(0, access((path + ".new").c_str(), F_OK)) << "a temporary file stayed behind";

  // A file where a folder belongs: the failure is reported, nothing claimed.
  const std::string blocked = std::string(folder) + "/a/b/portal-restore-token/x";
  EXPECT_FALSE(SaveRestoreToken(blocked, "third", failure));
  EXPECT_NE(std::string::npos, failure.find("portal-restore-token")) << failure;
  EXPECT_EQ("second", LoadRestoreToken(path));
  EXPECT_EQ(0, std::system((std::string("rm -rf ") + folder).c_str()));
}

}  // namespace
