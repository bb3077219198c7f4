// A file written whole: the final name holds the earlier file or the whole
// new one, and the temporary file never outlives the writer.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <string>

#include "platform/replacing_file.hpp"
#include "platform/termination_cleanup.hpp"
#include "support/file_modes.hpp"
#include "support/run_keelo.hpp"

namespace keelo::platform {
namespace {

// Lists hidden names too, so a temporary file left behind makes the comparison with the expected
// set fail.
std::set<std::string> entries(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// The order is open, write, commit. Until commit the bytes go to a temporary file in the same
// directory, and readers of the final name still see the old content. The earlier text is the
// longer one, so any leftover tail would show in the last read.
TEST(ReplacingFile, TheFinalNameChangesOnlyAtCommit) {
  test::TempDir dir;
  const std::string path = dir.file("m.csv");
  test::writeFile(path, "earlier, longer content");
  {
    ReplacingFile file(path);
    ASSERT_TRUE(file.open().has_value());
    ASSERT_TRUE(file.write("new").has_value());
    // Beside the final name, hidden, and not yet in its place.
    EXPECT_EQ(std::filesystem::path(file.temporaryPath()).parent_path(), dir.path());
    EXPECT_TRUE(std::filesystem::path(file.temporaryPath()).filename().string().starts_with(".m.csv."));
    EXPECT_EQ(test::readFile(path), "earlier, longer content");
    ASSERT_TRUE(file.commit().has_value());
  }
  EXPECT_EQ(test::readFile(path), "new");
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{"m.csv"});
}

TEST(ReplacingFile, AnUncommittedFileLeavesTheEarlierOne) {
  test::TempDir dir;
  const std::string path = dir.file("m.csv");
  test::writeFile(path, "earlier");
  {
    // The writer goes out of scope without a commit, and its destructor has to remove the
    // temporary file.
    ReplacingFile file(path);
    ASSERT_TRUE(file.open().has_value());
    ASSERT_TRUE(file.write("half of the new").has_value());
  }
  EXPECT_EQ(test::readFile(path), "earlier");
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{"m.csv"});
}

TEST(ReplacingFile, RefusesWhatCreatingTheFileRefused) {
  test::TempDir dir;
  std::filesystem::create_directories(dir.file("m.csv"));
  ReplacingFile inTheWay(dir.file("m.csv"));
  // The directory in the way is noticed at open, before any content is written, rather than at
  // commit.
  auto opened = inTheWay.open();
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().error, Error::IsDir);
  EXPECT_EQ(systemReason(opened.error().code), "Is a directory");

  ReplacingFile noDirectory(dir.file("absent/m.csv"));
  opened = noDirectory.open();
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().error, Error::FileNotFound);
  // Both writers are still alive here, so it is the failed open itself that leaves nothing behind,
  // not a destructor.
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{"m.csv"});
}

// Only '/' separates directories: a '\' is part of the file's name.
TEST(ReplacingFile, ABackslashStaysInTheName) {
  test::TempDir dir;
  // One file name with a backslash in it, not m.csv in a directory out. pathStem differs: it does
  // split at '\'.
  const std::string path = dir.file("out\\m.csv");
  ReplacingFile file(path);
  ASSERT_TRUE(file.open().has_value());
  ASSERT_TRUE(file.commit().has_value());
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{"out\\m.csv"});
}

// A replacement takes the earlier file's bits, whatever the umask gave the
// new one; until it is in place its bytes are the owner's only.
TEST(ReplacingFile, AReplacementTakesTheEarlierFilesPermissionBits) {
  for (mode_t mode : {0600, 0640, 0604, 0755}) {
    SCOPED_TRACE(mode);
    test::TempDir dir;
    const std::string path = dir.file("m.csv");
    test::writeFile(path, "earlier");
    // Set by chmod, which the umask doesn't touch, so the earlier file has exactly these bits.
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    ReplacingFile file(path);
    ASSERT_TRUE(file.open().has_value());
    ASSERT_TRUE(file.write("new").has_value());
    // Holds for each mode, 0755 included: the wider bits are not given while the content is still
    // being written.
    EXPECT_EQ(test::permissionBits(file.temporaryPath()), 0600u);
    ASSERT_TRUE(file.commit().has_value());
    EXPECT_EQ(test::permissionBits(path), mode);
    EXPECT_EQ(test::readFile(path), "new");
  }
}

// With no earlier file to copy from, the bits are 0666 less the umask, as for an ordinary
// creation: 0666 without 027 is 0640. The temporary file's 0600 must not stick.
TEST(ReplacingFile, ANewFileGetsWhatCreationGives) {
  const struct {
    mode_t umask;
    mode_t mode;
  } cases[] = {{022, 0644}, {027, 0640}, {077, 0600}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.umask);
    test::TempDir dir;
    // In force over both open and commit, whichever of them works out the final bits.
    test::ScopedUmask umask(c.umask);
    ReplacingFile file(dir.file("m.csv"));
    ASSERT_TRUE(file.open().has_value());
    ASSERT_TRUE(file.commit().has_value());
    EXPECT_EQ(test::permissionBits(dir.file("m.csv")), c.mode);
  }
}

TEST(ReplacingFile, AReplacementTakesTheEarlierFilesGroup) {
  // An unprivileged user can give a file only to a group they belong to, so a second group is
  // needed to tell a copied group from the default one.
  const std::optional<gid_t> group = test::settableOtherGroup();
  if (!group) GTEST_SKIP() << "the user belongs to one group only";
  test::TempDir dir;
  const std::string path = dir.file("m.csv");
  test::writeFile(path, "earlier");
  // A user id of -1 leaves the owner as it is and changes just the group.
  ASSERT_EQ(::chown(path.c_str(), static_cast<uid_t>(-1), *group), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ReplacingFile file(path);
  ASSERT_TRUE(file.open().has_value());
  ASSERT_TRUE(file.commit().has_value());
  EXPECT_EQ(test::statOf(path).st_gid, *group);
  EXPECT_EQ(test::permissionBits(path), 0640u);
}

// In a child process, so that the signal ends only it: the handler removes
// the temporary files still listed, no file in place nor one of another
// name, and the process ends by the signal. One ignored at start stays so.
TEST(TerminationCleanup, ASignalRemovesTheTemporaryFilesAndEndsTheProcess) {
  const struct {
    int signal;
    bool ignoredAtStart;
  } cases[] = {{SIGINT, false}, {SIGTERM, false}, {SIGHUP, false}, {SIGINT, true}, {SIGHUP, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << strsignal(c.signal) << (c.ignoredAtStart ? ", ignored at start" : ""));
    test::TempDir dir;
    test::writeFile(dir.file("a"), "earlier a");
    test::writeFile(dir.file("b"), "earlier b");
    // Named much like a temporary file of b, but no writer here made it. It must survive, which
    // shows that the cleanup goes by its list and not by a name pattern.
    test::writeFile(dir.file(".b.kept.tmp"), "another's");
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Must come before the install, which has to find the signal ignored in order to leave it
      // so.
      if (c.ignoredAtStart) std::signal(c.signal, SIG_IGN);
      installTerminationCleanup();
      ReplacingFile committed(dir.file("a"));
      // Committed and discarded writers must be off the list by the time of the signal, so that
      // only pending and second have files left to remove.
      bool ok = committed.open() && committed.write("new a") && committed.commit();
      ReplacingFile discarded(dir.file("c"));
      ok = ok && discarded.open() && discarded.discard();
      ReplacingFile pending(dir.file("b"));
      ReplacingFile second(dir.file("d"));
      ok = ok && pending.open() && pending.write("half of b") && second.open();
      // Status 2 tells a failed step from death by the signal. _exit runs no destructors, so the
      // child's copies of dir and the writers can't clean up before the parent looks.
      if (!ok) ::_exit(2);
      ::raise(c.signal);
      // Reached only where the signal is ignored; both commits must then still work, with d empty.
      ok = pending.commit() && second.commit();
      ::_exit(ok ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (c.ignoredAtStart) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      // The run went on to its end, so b is replaced and d exists, with no temporary file left
      // over.
      EXPECT_EQ(entries(dir.path()), (std::set<std::string>{".b.kept.tmp", "a", "b", "d"}));
      EXPECT_EQ(test::readFile(dir.file("b")), "half of b");
    } else {
      // The handler must let the signal itself end the process, not call exit, so that the parent
      // can see which signal it was.
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
      EXPECT_EQ(entries(dir.path()), (std::set<std::string>{".b.kept.tmp", "a", "b"}));
      EXPECT_EQ(test::readFile(dir.file("b")), "earlier b");
    }
    // Holds in both branches: a was committed before the signal, and the cleanup leaves finished
    // files alone.
    EXPECT_EQ(test::readFile(dir.file("a")), "new a");
  }
}

}  // namespace
}  // namespace keelo::platform
