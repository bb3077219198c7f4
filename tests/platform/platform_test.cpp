// Paths, files and the panic exit of the Linux layer.

#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/file.hpp"
#include "platform/file_bytes.hpp"
#include "platform/panic.hpp"
#include "platform/path.hpp"
#include "platform/zeroed_memory.hpp"
#include "support/run_keelo.hpp"

namespace keelo::platform {
namespace {

// Both '/' and '\' separate here, and a trailing separator is ignored, so "a/b/" gives "b". Just
// the last extension is cut: "plan.a.morl" keeps "plan.a". A name whose one dot comes first, such
// as ".morl", has no extension to cut.
TEST(Path, Stem) {
  struct Case {
    const char* path;
    const char* stem;
  } cases[] = {
      {"models\\annuity.morl", "annuity"}, {"C:/runs/plan.a.morl", "plan.a"}, {".morl", ".morl"},
      {"dir/noext", "noext"},              {"a/b/", "b"},                     {"", ""},
      {"/x/y.z.morl", "y.z"},
  };
  for (const auto& c : cases) EXPECT_EQ(pathStem(c.path), c.stem) << c.path;
}

TEST(Path, JoinDropsOrAddsOneSeparator) {
  EXPECT_EQ(pathJoin({"a", "b"}), "a/b");
  EXPECT_EQ(pathJoin({"a/", "b"}), "a/b");
  EXPECT_EQ(pathJoin({"a", "/b"}), "a/b");
  EXPECT_EQ(pathJoin({"a/", "/b"}), "a/b");
  // An empty part adds neither text nor separator, so a path with no directory doesn't turn into
  // an absolute "/b".
  EXPECT_EQ(pathJoin({"", "b"}), "b");
  EXPECT_EQ(pathJoin({"a", ""}), "a");
  EXPECT_EQ(pathJoin({".", "LOG -- m.txt"}), "./LOG -- m.txt");
}

// A bare name gives "", which pathJoin then skips. The root keeps its slash, since "" would mean
// no directory at all. Repeated separators count as one, and a trailing one is dropped before the
// last name is cut: "a/b/" becomes "a/b", then "a".
TEST(Path, DirectoryPart) {
  EXPECT_EQ(directoryPart("model.morl"), "");
  EXPECT_EQ(directoryPart("models/plan.morl"), "models");
  EXPECT_EQ(directoryPart("/abs/dir/plan.morl"), "/abs/dir");
  EXPECT_EQ(directoryPart("/plan.morl"), "/");
  EXPECT_EQ(directoryPart("a//b.morl"), "a");
  EXPECT_EQ(directoryPart("a/b/"), "a");
}

TEST(Files, MakePathCreatesParentsAndRefusesEmpty) {
  test::TempDir dir;
  EXPECT_TRUE(makePath(dir.file("x/y/z")).has_value());
  EXPECT_TRUE(makePath(dir.file("x/y/z")).has_value());  // existing is fine
  EXPECT_EQ(makePath("").error().error, Error::BadPathName);
  test::writeFile(dir.file("f"), "x");
  // A regular file stands where a parent directory is needed, so the path can't be made.
  EXPECT_FALSE(makePath(dir.file("f/sub")).has_value());
}

TEST(Files, CreateTruncatesAndReadReturnsBytesRead) {
  test::TempDir dir;
  test::writeFile(dir.file("f"), "old content");
  {
    // The new text is shorter on purpose: written over "old content" without truncation, it would
    // read back as "new content". The block ends the writer's life before the file is read.
    auto file = createTruncated(dir.file("f"));
    ASSERT_TRUE(file.has_value());
    ASSERT_TRUE(file->writeAll("new").has_value());
  }
  auto file = openForReading(dir.file("f"));
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(FileBytes::readWhole(*file).value().text(), "new");
  EXPECT_EQ(openForReading(dir.file("absent")).error().error, Error::FileNotFound);
}

// A file is read to its end whatever size it states: a pipe states none,
// and a file of /proc states 0 for text it holds.
TEST(Files, ReadWholeReadsToTheEndWhateverTheStatedSize) {
  // From an empty stream to 3 MiB, which is more than a pipe holds by default on Linux, so the
  // reader has to keep reading while the writer is still at work.
  for (std::size_t length : {std::size_t{0}, std::size_t{10}, std::size_t{65536}, std::size_t{3} << 20}) {
    std::string text(length, 'x');
    // A changed letter every 997 bytes lets a lost or misplaced chunk show up; at 997 it is 'a' +
    // 9, 'j'.
    for (std::size_t i = 0; i < length; i += 997) text[i] = static_cast<char>('a' + i % 26);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    File readEnd(fds[0]);
    // Writing needs its own thread: a full pipe blocks the writer until someone reads. The thread
    // closes the write end when done, because the reader sees the end of the file only once no
    // write end is open.
    std::thread writer([&text, fd = fds[1]] {
      for (std::size_t at = 0; at < text.size();) {
        const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
        if (n <= 0) break;
        // A write may take fewer bytes than offered, so the next one starts after those accepted.
        at += static_cast<std::size_t>(n);
      }
      ::close(fd);
    });
    auto read = FileBytes::readWhole(readEnd);
    // Joined before the assertion, which returns from the test on failure; destroying a thread
    // still joinable would terminate the process.
    writer.join();
    ASSERT_TRUE(read.has_value()) << length;
    // Compared inside EXPECT_TRUE so that a failure prints two sizes instead of megabytes of text.
    EXPECT_TRUE(read->text() == text) << length << " bytes, " << read->text().size() << " read";
  }
  auto proc = openForReading("/proc/self/status");
  ASSERT_TRUE(proc.has_value());
  auto status = FileBytes::readWhole(*proc);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->text().starts_with("Name:")) << status->text().substr(0, 40);
}

// A failed open or read keeps the errno value, so that its message can give
// the system's reason.
TEST(Files, FailedOpenAndReadKeepTheSystemReason) {
  test::TempDir dir;
  auto absent = openForReading(dir.file("absent"));
  ASSERT_FALSE(absent.has_value());
  EXPECT_EQ(systemReason(absent.error().code), "No such file or directory");
  // Linux lets a directory be opened read-only, so this pins that openForReading refuses it at
  // once rather than leaving the failure to the first read.
  auto directory = openForReading(dir.path());
  ASSERT_FALSE(directory.has_value());
  EXPECT_EQ(directory.error().error, Error::IsDir);
  EXPECT_EQ(systemReason(directory.error().code), "Is a directory");

  auto writeOnly = createTruncated(dir.file("w"));
  ASSERT_TRUE(writeOnly.has_value());
  ASSERT_TRUE(writeOnly->writeAll("bytes").has_value());
  // The open succeeded, but the descriptor is for writing only, so it is the read that fails, with
  // EBADF.
  auto read = FileBytes::readWhole(*writeOnly);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(systemReason(read.error().code), "Bad file descriptor");
}

TEST(Panic, EndsWithStatusThreeAndThreadMessage) {
  // EXPECT_EXIT runs the call in a child process and matches the pattern against its standard
  // error, so the exit doesn't end the test run.
  EXPECT_EXIT(panic("index out of bounds"), ::testing::ExitedWithCode(3),
              "thread [0-9]+ panic: index out of bounds");
}

TEST(Panic, HardwareFaultEndsWithStatusThree) {
  EXPECT_EXIT(
      {
        installFaultHandlers();
        std::raise(SIGSEGV);
      },
      ::testing::ExitedWithCode(3), "thread [0-9]+ panic: Segmentation fault");
}

}  // namespace
}  // namespace keelo::platform

namespace keelo::platform {
namespace {

// Small blocks come from the heap, large ones from aligned mappings; both
// read as zero and take writes to their last byte.
TEST(ZeroedMemory, BlocksReadAsZeroAndAreWritable) {
  // The sizes 4 MiB - 1 and 4 MiB lie on either side of the switch to mappings; 9 MiB + 3 is a
  // large size that is no multiple of the alignment.
  for (std::size_t bytes : {std::size_t{1}, std::size_t{4096}, (std::size_t{4} << 20) - 1, std::size_t{4} << 20,
                            (std::size_t{9} << 20) + 3}) {
    auto* block = static_cast<unsigned char*>(allocateZeroed(bytes));
    ASSERT_NE(block, nullptr) << bytes;
    EXPECT_EQ(block[0], 0);
    EXPECT_EQ(block[bytes / 2], 0);
    EXPECT_EQ(block[bytes - 1], 0);
    block[bytes - 1] = 7;
    if (bytes >= (std::size_t{4} << 20)) {
      // Large blocks start on a 2 MiB boundary; nothing is asked of the small ones.
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % (std::size_t{2} << 20), 0u) << bytes;
    }
    releaseZeroed(block, bytes);
  }
}

}  // namespace
}  // namespace keelo::platform
