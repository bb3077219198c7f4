// The log-file side of the logger and its console line, in process.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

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

// Lengths around the old 1024-byte line limit and the writer's 4096-byte
// buffer, and far beyond; formatted messages and finished texts (python
// output) alike. Consecutive lines follow each other without gaps.
TEST_F(LogFile, LinesOfAnyLengthAreWrittenWhole) {
  attach();
  std::string expectedLog;
  std::string expectedConsole;
  for (std::size_t length : {1017u, 1018u, 4089u, 4090u, 4096u, 9000u, 300000u}) {
    std::string text(length, 'a');
    for (std::size_t i = 0; i < length; i += 97) text[i] = static_cast<char>('b' + i % 23);
    {
      StderrCapture capture(consolePath);
      logInfo("{}|{}", text, length);
      logText(LogLevel::err, {}, text);
    }
    expectedLog += "[info] " + text + "|" + std::to_string(length) + "\n[err] " + text + "\n";
    expectedConsole = "info: " + text + "|" + std::to_string(length) + "\nerror: " + text + "\n";
    EXPECT_EQ(test::readFile(consolePath), expectedConsole) << length;
  }
  EXPECT_EQ(test::readFile(logPath), expectedLog);
  EXPECT_EQ(logsink::offset(), expectedLog.size());
}

// Every text a message quotes, whatever its type, shows its control bytes
// and broken sequences as \xHH in both destinations; the message's own text,
// line feeds included, and its numbers stay as they are.
TEST_F(LogFile, QuotedTextsShowControlBytesEscaped) {
  attach();
  const std::string name = "x\x1b[31mred\nnext";
  const std::vector<std::string> columns = {"p\rq", "caf\xC3\xA9", "\xFF"};
  {
    StderrCapture capture(consolePath);
    logError("table '{}' ({}):\n{} {} {}", name, std::string_view("a\tb"), "c\x7F", '\x07', 42);
    logWarning("columns {}", fmt::join(columns, ", "));
  }
  const std::string error = "table 'x\\x1b[31mred\\x0anext' (a\\x09b):\nc\\x7f \\x07 42\n";
  const std::string warning = "columns p\\x0dq, caf\xC3\xA9, \\xff\n";
  EXPECT_EQ(test::readFile(logPath), "[err] " + error + "[warn] " + warning);
  EXPECT_EQ(test::readFile(consolePath), "error: " + error + "warning: " + warning);
}

TEST_F(LogFile, FailedWriteIsReportedTwiceAndTheRunGoesOn) {
  // A file opened read-only refuses every write.
  test::writeFile(logPath, "");
  auto file = platform::openForReading(logPath);
  ASSERT_TRUE(file.has_value());
  logsink::attach(std::move(*file));
  // A line longer than the writer's buffer is several writes, but one
  // notice: the line stops at its first failed write.
  const std::string longText(10000, 'x');
  {
    StderrCapture capture(consolePath);
    logError("lost");
    logInfo("{}", longText);
  }
  const std::string notice = "Couldn't write to log: error.NotOpenForWriting\n";
  EXPECT_EQ(test::readFile(consolePath),
            notice + notice + "error: lost\n" + notice + notice + "info: " + longText + "\n");
  EXPECT_EQ(logsink::offset(),
            std::string("[err] lost\n").size() + std::string("[info] \n").size() + longText.size());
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
