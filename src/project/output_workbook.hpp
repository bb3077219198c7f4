#pragma once
// The xlsx workbook of a run whose output type is xlsx; closing it writes
// the file.

#include <string>

#include <xlsxwriter.h>

#include "error/error.hpp"

namespace keelo {

class OutputWorkbook {
 public:
  // Records the path; the file is written when the workbook is closed.
  static Result<OutputWorkbook> create(const std::string& path);

  OutputWorkbook(OutputWorkbook&& other) noexcept;
  OutputWorkbook& operator=(OutputWorkbook&& other) noexcept;
  OutputWorkbook(const OutputWorkbook&) = delete;
  OutputWorkbook& operator=(const OutputWorkbook&) = delete;
  ~OutputWorkbook() { (void)close(); }

  // Writes the file and releases the workbook; a failure is logged with the
  // library's text. Closing again does nothing.
  Result<void> close() noexcept;

  // Releases the workbook without writing anything: a workbook refused for
  // what it would hold leaves no file. Closing afterwards does nothing.
  void discard() noexcept;

  lxw_workbook* workbook = nullptr;
  lxw_format* plainFormat = nullptr;
  lxw_format* dateFormat = nullptr;  // number format "yyyy-mm-dd"

 private:
  OutputWorkbook() = default;
};

}  // namespace keelo
