#pragma once
// An xlsx workbook a run writes (the output workbook, the audit workbook);
// closing it writes the file.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <xlsxwriter.h>

#include "error/error.hpp"
#include "project/output_file.hpp"

namespace keelo {

class OutputWorkbook {
 public:
  // Records the path; the file is written when the workbook is closed.
  // `label` names the workbook in messages: "output", "audit".
  static Result<OutputWorkbook> create(const std::string& path, std::string_view label = "output");

  OutputWorkbook(OutputWorkbook&& other) noexcept;
  OutputWorkbook& operator=(OutputWorkbook&& other) noexcept;
  OutputWorkbook(const OutputWorkbook&) = delete;
  OutputWorkbook& operator=(const OutputWorkbook&) = delete;
  ~OutputWorkbook() { (void)close(); }

  // What is done to the written file before it is checked: it gets the
  // temporary file's path and logs its own failures.
  using Finish = std::function<Result<void>(const std::string& writtenFile)>;

  // Writes the file whole and releases the workbook: the library writes a
  // temporary file beside the path, `finish` (when given) completes it, it
  // is read back (every part must inflate and parse) and only then renamed
  // over the path. A failure is logged naming the path; the temporary file
  // is removed and an earlier file of the path stays as it was. Closing
  // again does nothing.
  Result<void> close(const Finish& finish = {}) noexcept;
  // Releases the workbook without writing anything: a workbook refused for
  // what it would hold leaves no file (nor a temporary one). Closing afterwards does nothing.
  void discard() noexcept;
  // True until a worksheet is added (and after closing or discarding).
  bool holdsNoWorksheet() const noexcept { return workbook == nullptr || workbook->num_worksheets == 0; }

  lxw_workbook* workbook = nullptr;
  lxw_format* plainFormat = nullptr;
  lxw_format* dateFormat = nullptr;  // number format "yyyy-mm-dd"

 private:
  OutputWorkbook() = default;
  Result<void> writeFile(const Finish& finish) noexcept;

  std::string_view label_;
  std::optional<OutputFile> file_;
};

}  // namespace keelo
