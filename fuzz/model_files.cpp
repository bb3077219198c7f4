/*
 * Saves a model as a directory and loads one again, copying the module and its inputs as raw bytes
 * and keeping the inputs under bare file names, so that they land beside whatever module they are
 * written with.
 */
#include "model_files.hpp"

#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace keelo::fuzz {
namespace {

bool writeBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so the state tested next also covers errors in the last bytes.
  out.close();
  return static_cast<bool>(out);
}

std::string readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

bool writeModel(const GeneratedModel& model, const std::filesystem::path& directory) {
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  if (error || !writeBytes(directory / "m.morl", model.module)) return false;
  for (const auto& [name, contents] : model.files) {
    if (!writeBytes(directory / name, contents)) return false;
  }
  return true;
}

GeneratedModel readModel(const std::filesystem::path& modulePath) {
  GeneratedModel model;
  model.module = readBytes(modulePath);
  // A bare "m.morl" has an empty parent path, which cannot be listed, so the current directory
  // stands in.
  const std::filesystem::path directory = modulePath.parent_path().empty() ? "." : modulePath.parent_path();
  std::error_code ignored;
  // A directory that cannot be opened gives an empty range, and the model then has no files.
  for (const auto& entry : std::filesystem::directory_iterator(directory, ignored)) {
    if (entry.path().extension() == ".csv") model.files.emplace_back(entry.path().filename(), readBytes(entry.path()));
  }
  return model;
}

}  // namespace keelo::fuzz
