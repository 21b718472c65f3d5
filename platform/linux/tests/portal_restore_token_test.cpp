#include "platform/linux/input/portal/restore_token.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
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

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    closedir(dir);
  }
  return names;
}

std::string Contents(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

void Write(const std::string& path, const std::string& text, mode_t mode) {
  std::ofstream(path) << text;
  ASSERT_EQ(0, chmod(path.c_str(), mode)) << path;
}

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
  std::string refused;
  EXPECT_EQ("", LoadRestoreToken(path, refused));
  EXPECT_EQ("", refused) << "no token yet is nothing to complain of";
  ASSERT_TRUE(SaveRestoreToken(path, "first", failure)) << failure;
  ASSERT_TRUE(SaveRestoreToken(path, "second", failure)) << failure;
  EXPECT_EQ("second", LoadRestoreToken(path, refused));
  EXPECT_EQ("", refused);
  struct stat info {};
  ASSERT_EQ(0, stat(path.c_str(), &info));
  EXPECT_EQ(0600u, info.st_mode & 0777) << "the token is the user's alone";
  EXPECT_EQ(std::set<std::string>{"portal-restore-token"}, Names(std::string(folder) + "/a/b"))
      << "a temporary file stayed behind";

  // A file where a folder belongs: the failure is reported, nothing claimed.
  const std::string blocked = std::string(folder) + "/a/b/portal-restore-token/x";
  EXPECT_FALSE(SaveRestoreToken(blocked, "third", failure));
  EXPECT_NE(std::string::npos, failure.find("portal-restore-token")) << failure;
  EXPECT_EQ("second", LoadRestoreToken(path, refused));
  EXPECT_EQ(0, std::system((std::string("rm -rf ") + folder).c_str()));
}

// The token folder as another user may have laid it out for a run as this
// user (root after `su` without `-`): each case is read and then written, and
// neither may read or touch the file the links point at, nor take a token
// from a place someone else controls.
TEST(PortalRestoreToken, OnlyTheUsersOwnFolderAndFileAreTrusted) {
  // Another user's, for the cases that need one (the tests run as root).
  constexpr uid_t kOther = 65534;
  const std::string token = "portal-restore-token";
  const std::string other = "belongs to another user";
  const std::string writable = "can be written by other users";
  struct Case {
    const char* name;
    // Lays out the folder (made, the user's, 0700) around the token file
    // (there, the user's, 0600, "saved"); victim is a file only the user may
    // read.
    std::function<void(const std::string& folder, const std::string& victim)> layout;
    bool needsOtherUser;
    std::string readRefusal;  // empty: "saved" is read
    std::string saveFailure;  // empty: saved
  } cases[] = {
      {"plain", [](const std::string&, const std::string&) {}, false, "", ""},
      {"token is a link",
       [&](const std::string& folder, const std::string& victim) {
         unlink((folder + "/" + token).c_str());
         ASSERT_EQ(0, symlink(victim.c_str(), (folder + "/" + token).c_str()));
       },
       false, "is a symbolic link", ""},
      {"temporary file is a link",
       [&](const std::string& folder, const std::string& victim) {
         ASSERT_EQ(0, symlink(victim.c_str(), (folder + "/" + token + ".new").c_str()));
       },
       false, "", ""},
      {"this process's temporary file is a stale link",
       [&](const std::string& folder, const std::string& victim) {
         const std::string stale = folder + "/" + token + ".new-" + std::to_string(getpid());
         ASSERT_EQ(0, symlink(victim.c_str(), stale.c_str()));
       },
       false, "", ""},
      {"token writable by the group",
       [&](const std::string& folder, const std::string&) {
         ASSERT_EQ(0, chmod((folder + "/" + token).c_str(), 0620));
       },
       false, writable, ""},
      {"token writable by anyone",
       [&](const std::string& folder, const std::string&) {
         ASSERT_EQ(0, chmod((folder + "/" + token).c_str(), 0602));
       },
       false, writable, ""},
      {"token another user's",
       [&](const std::string& folder, const std::string&) {
         ASSERT_EQ(0, chown((folder + "/" + token).c_str(), kOther, kOther));
       },
       true, other, ""},
      {"folder writable by anyone",
       [](const std::string& folder, const std::string&) { ASSERT_EQ(0, chmod(folder.c_str(), 01777)); }, false,
       writable, writable},
      {"folder writable by the group",
       [](const std::string& folder, const std::string&) { ASSERT_EQ(0, chmod(folder.c_str(), 0770)); }, false,
       writable, writable},
      {"folder another user's",
       [](const std::string& folder, const std::string&) {
         ASSERT_EQ(0, chown(folder.c_str(), kOther, kOther));
       },
       true, other, other},
      // Last: reading it would wait for a writer forever.
      {"token is a pipe",
       [&](const std::string& folder, const std::string&) {
         unlink((folder + "/" + token).c_str());
         ASSERT_EQ(0, mkfifo((folder + "/" + token).c_str(), 0600));
       },
       false, "is not a plain file", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsOtherUser && geteuid() != 0) continue;  // only root can make another user's file
    char root[] = "/tmp/restore-token-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(root));
    const std::string folder = std::string(root) + "/clickreplay";
    const std::string path = folder + "/" + token;
    const std::string victim = std::string(root) + "/victim";
    Write(victim, "secret\n", 0600);
    ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
    Write(path, "saved\n", 0600);
    c.layout(folder, victim);

    std::string refused;
    const std::string read = LoadRestoreToken(path, refused);
    if (c.readRefusal.empty()) {
      EXPECT_EQ("saved", read);
      EXPECT_EQ("", refused);
    } else {
      EXPECT_EQ("", read);
      EXPECT_NE(std::string::npos, refused.find(c.readRefusal)) << refused;
      EXPECT_EQ(0u, refused.find(folder)) << "the refusal names the place: " << refused;
    }

    std::string failure;
    const bool saved = SaveRestoreToken(path, "fresh", failure);
    if (c.saveFailure.empty()) {
      EXPECT_TRUE(saved) << failure;
      EXPECT_EQ("fresh", LoadRestoreToken(path, refused));
      EXPECT_EQ("", refused);
    } else {
      EXPECT_FALSE(saved);
      EXPECT_EQ(folder + " " + c.saveFailure, failure);
    }
    EXPECT_EQ("secret\n", Contents(victim)) << "a link was followed";
    struct stat info {};
    ASSERT_EQ(0, stat(victim.c_str(), &info));
    EXPECT_EQ(0600u, info.st_mode & 0777);
    for (const std::string& name : Names(folder)) {
      EXPECT_EQ(std::string::npos, name.find(".new-")) << "a temporary file stayed behind: " << name;
    }
    EXPECT_EQ(0, std::system((std::string("rm -rf ") + root).c_str()));
  }
}

}  // namespace
