// The run context: paths, options handed over, teardown of everything a run
// loaded, and the current-directory limit.

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include <string>
#include <vector>

#include "project/project.hpp"
#include "support/run_keelo.hpp"

namespace keelo {
namespace {

// Checks how Project::init treats the paths and options handed to it and what happens when a
// Project is destroyed. The in-process tests call Project::init directly and compare fields with
// what getcwd reports, so they share the test process's current directory. The length limit is
// tried on a separately started keelo instead, because going over it ends the process. The last
// test changes the shared directory and has to restore it.
std::string currentDir() {
  char buffer[4096];
  return ::getcwd(buffer, sizeof buffer) ? buffer : "";
}

Project makeProject(const std::string& modulePath) {
  // Static, so the arguments outlive the returned Project even if the context only refers to them.
  static const std::vector<std::string> args{"keelo", "run"};
  RunOptions options;
  options.modulePath = modulePath;
  auto project = Project::init(CommandContext{args}, std::move(options));
  // ASSERT_TRUE cannot be used here: it returns without a value, and this function returns a
  // Project.
  EXPECT_TRUE(project.has_value());
  return std::move(*project);
}

TEST(ProjectInit, ModuleDirectoryIsMadeAbsolute) {
  std::string cwd = currentDir();
  // The file name is dropped and a relative rest is put behind the current directory; directly
  // under the root the slash itself must remain, so "/plan.morl" gives "/" and not an empty
  // string. No module file is created for these cases.
  struct Case {
    std::string modulePath;
    std::string moduleDir;
  } cases[] = {
      {"model.morl", cwd},
      {"models/plan.morl", cwd + "/models"},
      {"/abs/dir/plan.morl", "/abs/dir"},
      {"/plan.morl", "/"},
  };
  for (const auto& c : cases) {
    Project project = makeProject(c.modulePath);
    EXPECT_EQ(project.cwd, cwd);
    EXPECT_EQ(project.moduleDir, c.moduleDir) << c.modulePath;
    EXPECT_EQ(project.modulePath, c.modulePath);
  }
}

TEST(ProjectInit, KeepsOptionsAsHandedOver) {
  static const std::vector<std::string> args{"keelo"};
  RunOptions options;
  options.modulePath = "m.morl";
  options.audit = true;
  options.hardcode.add("a");
  options.hardcode.add("b");
  // A repeated name is refused and leaves the list alone, so names() below still gives a and b in
  // the order they were added.
  EXPECT_FALSE(options.hardcode.add("a"));
  // An empty name counts as given: the optional must hold an empty string, unlike outDir, which
  // stays without a value.
  options.outName = "";
  options.outFt = OutputFileType::term;
  auto project = Project::init(CommandContext{args}, std::move(options));
  ASSERT_TRUE(project.has_value());
  EXPECT_EQ(project->audit, std::optional<bool>(true));
  EXPECT_FALSE(project->timestamp.has_value());
  EXPECT_EQ(project->hardcode.names(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(project->outName, std::optional<std::string>(""));
  EXPECT_FALSE(project->outDir.has_value());
  EXPECT_EQ(project->outFt, std::optional<OutputFileType>(OutputFileType::term));
  EXPECT_FALSE(project->runError.has_value());
}

// Filled maps, sized hypertables and a workbook are all released by the
// teardown; the sanitizer build turns any leak into a failure.
TEST(ProjectTeardown, ReleasesEveryMapAndWritesTheWorkbook) {
  // Declared outside the block so that the directory still exists when the project's teardown
  // writes the workbook into it.
  test::TempDir dir;
  std::string workbookPath = dir.file("out.xlsx");
  {
    Project project = makeProject("m.morl");
    project.declarations.push_back({"in", DeclarationKind::input});
    project.inputs.put("in", InputDefinition{});
    project.tables.put("tab", TableDefinition{});
    project.pythonBlocks.put("py", PythonBlock{});
    Hypertable& table = project.hypertables.put("tab", Hypertable::init(HypertableKind::table));
    ASSERT_TRUE(table.addColumn("t", DataType::usize).has_value());
    ASSERT_TRUE(table.addColumn("name", DataType::string).has_value());
    const std::uint64_t shape[] = {3, 2};
    ASSERT_TRUE(table.reshape(shape).has_value());
    // A repeated name replaces the earlier value and releases it.
    project.hypertables.put("tab", Hypertable::init(HypertableKind::table));
    project.sheetNames.put("a_hypertable_name_of_thirty_two_b", "a");
    auto workbook = OutputWorkbook::create(workbookPath);
    ASSERT_TRUE(workbook.has_value());
    workbook_add_worksheet(workbook->workbook, "x");
    project.outputWorkbook.emplace(std::move(*workbook));
  }
  EXPECT_TRUE(test::exists(workbookPath));
}

// A current directory of 1023 bytes is accepted; 1024 bytes ends the
// process with a message, the error's name and status 1.
TEST(ProjectInit, CurrentDirectoryLimit) {
  // A directory below `base` whose absolute path is exactly `length` bytes.
  auto deepDirectory = [](const test::TempDir& base, std::size_t length) {
    // Adds 201-byte pieces while more than 203 bytes are missing. From a 20-byte base to 1023
    // bytes, 1003 are missing, then 802, 601, 400 and 199, where the loop stops. The subtraction
    // is unsigned, so the base must be shorter than the length.
    std::string path = base.path();
    while (length - path.size() > 201 + 2) path += "/" + std::string(200, 'd');
    // The last name takes up the rest: with 199 bytes missing, a slash and 198 letters.
    path += "/" + std::string(length - path.size() - 1, 'e');
    std::filesystem::create_directories(path);
    return path;
  };
  test::TempDir first;
  std::string accepted = deepDirectory(first, 1023);
  ASSERT_EQ(accepted.size(), 1023u);
  test::RunResult ok = test::runKeelo({"run", "m.morl"}, accepted);
  // Both runs exit with 1, so only the messages tell them apart: this one got past the directory
  // check and failed on the module, which was never created.
  EXPECT_EQ(ok.standardError,
            "info: Running m.morl\nerror: Failed to open file 'm.morl': No such file or directory.\n"
            "error: Got an error running m.morl: error.FileNotFound\n");
  EXPECT_EQ(ok.exitStatus, 1);

  test::TempDir second;
  std::string refused = deepDirectory(second, 1024);
  ASSERT_EQ(refused.size(), 1024u);
  test::RunResult tooLong = test::runKeelo({"run", "m.morl"}, refused);
  EXPECT_EQ(tooLong.standardError,
            "info: Running m.morl\n"
            "error: Failed to read the current directory: its path is longer than 1023 bytes.\n"
            "error: NameTooLong\n");
  EXPECT_EQ(tooLong.exitStatus, 1);
}

// A current directory removed under the run (by whoever started it) is
// reported with the system's reason.
TEST(ProjectInit, CurrentDirectoryThatIsGoneIsReported) {
  const std::string before = currentDir();
  std::string gone;
  {
    test::TempDir dir;
    // Leaving the block destroys dir, which takes the directory away while the process still
    // stands in it.
    gone = dir.path();
    ASSERT_EQ(::chdir(gone.c_str()), 0);
  }
  static const std::vector<std::string> args{"keelo", "run"};
  RunOptions options;
  options.modulePath = "m.morl";
  testing::internal::CaptureStderr();
  auto project = Project::init(CommandContext{args}, std::move(options));
  const std::string logged = testing::internal::GetCapturedStderr();
  // Goes back before the result is asserted, since a failed assertion would otherwise leave later
  // tests in a directory that no longer exists.
  ASSERT_EQ(::chdir(before.c_str()), 0);
  ASSERT_FALSE(project.has_value());
  EXPECT_EQ(project.error(), Error::FileNotFound);
  EXPECT_EQ(logged, "error: Failed to read the current directory: No such file or directory.\n");
}

}  // namespace
}  // namespace keelo
