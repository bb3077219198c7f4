// The log-file side of the logger and its console line, in process.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "log/logger.hpp"
#include "support/run_keelo.hpp"

namespace keelo {
namespace {

// Captures what the process writes to standard error while it lives.
class StderrCapture {
 public:
  explicit StderrCapture(const std::string& path) {
    fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~StderrCapture() {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

class LogFile : public ::testing::Test {
 protected:
  void attach() {
    auto file = platform::createTruncated(logPath);
    ASSERT_TRUE(file.has_value());
    logsink::attach(std::move(*file));
  }
  void TearDown() override { logsink::detach(); }

  test::TempDir dir;
  std::string logPath = dir.file("LOG -- m.txt");
  std::string consolePath = dir.file("console.txt");
};

TEST_F(LogFile, InactiveSinkWritesOnlyTheConsole) {
  {
    StderrCapture capture(consolePath);
    logInfo("hello {}", 42);
  }
  EXPECT_FALSE(logsink::active());
  EXPECT_EQ(logsink::offset(), 0u);
  EXPECT_EQ(test::readFile(consolePath), "info: hello 42\n");
}

TEST_F(LogFile, EachLevelGetsItsTagAndOneLineFeed) {
  attach();
  {
    StderrCapture capture(consolePath);
    logError("first {}", "e");
    logWarning("second");
    logInfo("third\nspans two lines");
  }
  std::string expected = "[err] first e\n[warn] second\n[info] third\nspans two lines\n";
  EXPECT_EQ(test::readFile(logPath), expected);
  EXPECT_EQ(logsink::offset(), expected.size());
  EXPECT_EQ(test::readFile(consolePath), "error: first e\nwarning: second\ninfo: third\nspans two lines\n");
}

TEST_F(LogFile, LineOf1024BytesIsWrittenWholeAndLongerIsReplaced) {
  attach();
  std::string fits(1024 - 7, 'a');     // "[info] " + 1017 bytes = 1024
  std::string tooLong(1024 - 6, 'b');  // 1025 bytes
  {
    StderrCapture capture(consolePath);
    logInfo("{}", fits);
    logInfo("{}", tooLong);
  }
  EXPECT_EQ(test::readFile(logPath),
            "[info] " + fits + "\ncritical: log failed due to no space left.\n");
  EXPECT_EQ(test::readFile(consolePath), "info: " + fits + "\ninfo: " + tooLong + "\n");
}

TEST_F(LogFile, FailedWriteIsReportedTwiceAndTheRunGoesOn) {
  // A file opened read-only refuses every write.
  test::writeFile(logPath, "");
  auto file = platform::openForReading(logPath);
  ASSERT_TRUE(file.has_value());
  logsink::attach(std::move(*file));
  {
    StderrCapture capture(consolePath);
    logError("lost");
  }
  EXPECT_EQ(test::readFile(consolePath),
            "Couldn't write to log: error.NotOpenForWriting\n"
            "Couldn't write to log: error.NotOpenForWriting\n"
            "error: lost\n");
  EXPECT_EQ(logsink::offset(), std::string("[err] lost\n").size());
  EXPECT_TRUE(logsink::active());
}

TEST_F(LogFile, DetachClosesAndResets) {
  attach();
  {
    StderrCapture capture(consolePath);
    logInfo("one");
  }
  logsink::detach();
  EXPECT_FALSE(logsink::active());
  EXPECT_EQ(logsink::offset(), 0u);
  {
    StderrCapture capture(consolePath);
    logInfo("two");
  }
  EXPECT_EQ(test::readFile(logPath), "[info] one\n");
}

}  // namespace
}  // namespace keelo
