// Finding an input's file, and the input block runner's own failures.

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "io/input_file_search.hpp"
#include "io/input_runner.hpp"
#include "io_test_support.hpp"
#include "project/project.hpp"

namespace keelo {
namespace {

// Fixes how an input's file is looked for in a list of directories, and what is logged when the
// search or the run of an input block cannot go on. The search tests build small directory trees,
// pass the directories in order and compare the path found or the error text. The last test puts
// together a project with one input of an unsupported type and runs just that input's block.
TEST(InputFileSearch, FirstDirectoryWithTheExactNameWins) {
  test::TempDir root;
  test::writeFile(root.file("one/Data.csv"), "");
  test::writeFile(root.file("two/data.csv"), "");
  test::writeFile(root.file("three/data.csv"), "");
  std::string one = root.file("one");
  std::string two = root.file("two/");  // joined as written
  std::string three = root.file("three");
  // The views own nothing, so the strings they point to are kept in variables that outlive the
  // search.
  const std::string_view directories[] = {one, two, three};
  auto found = findInputFile(directories, "data.csv", "data");
  ASSERT_TRUE(found.has_value());
  // Data.csv in the first directory differs in case and is passed over, and the third directory
  // comes too late. The double slash comes from adding a separator to a directory that already
  // ends in one.
  EXPECT_EQ(*found, root.file("two//data.csv"));
}

TEST(InputFileSearch, FailuresAreReported) {
  test::TempDir root;
  // The first search below would find this file in its second directory, so its failure shows that
  // the search stopped at the missing one.
  test::writeFile(root.file("here/data.csv"), "");
  std::string missing = root.file("missing");
  std::string here = root.file("here");
  {
    // A directory that cannot be opened stops the search.
    const std::string_view directories[] = {missing, here};
    test::StandardErrorCapture capture;
    auto found = findInputFile(directories, "data.csv", "data");
    std::string logged = capture.text();
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error(), Error::FileNotFound);
    EXPECT_EQ(logged, "error: Failed to open directory path '" + missing +
                          "' to find the file of input 'data': No such file or directory.\n");
  }
  {
    // Every directory searched, each once.
    const std::string_view directories[] = {here, root.path(), here};
    test::StandardErrorCapture capture;
    auto found = findInputFile(directories, "other.csv", "other");
    std::string logged = capture.text();
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error(), Error::FileNotFound);
    EXPECT_EQ(logged, "error: Failed to find file 'other.csv' for input 'other' in '" + here + "', '" +
                          root.path() + "'.\n");
  }
}

TEST(InputRunner, InputTypesOtherThanCsvAreRefused) {
  // Static, so the strings outlive the project however it holds on to them.
  static const std::string args[] = {"keelo", "run"};
  RunOptions options;
  options.modulePath = "m.morl";
  auto project = Project::init(CommandContext{args}, std::move(options));
  ASSERT_TRUE(project.has_value());
  test::TempDir outDir;
  project->outDir = outDir.path();
  InputDefinition definition = test::makeInputDefinition({{"v", DataType::i64}});
  definition.type = InputType::NotImplemented;
  // The hypertable is made from the definition first, because the next line moves the definition
  // away.
  project->hypertables.put("odd", test::inputHypertable(definition));
  project->inputs.put("odd", std::move(definition));
  // Started after the project is set up, so only what runInputBlock logs is compared.
  test::StandardErrorCapture capture;
  auto ran = runInputBlock(*project, "odd");
  std::string logged = capture.text();
  ASSERT_FALSE(ran.has_value());
  EXPECT_EQ(ran.error(), Error::InputTypeNotImplemented);
  EXPECT_EQ(logged, "error: Input type .NotImplemented is not implemented for input odd.\n");
}

}  // namespace
}  // namespace keelo
