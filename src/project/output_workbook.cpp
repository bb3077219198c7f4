#include "project/output_workbook.hpp"

#include "log/library_text.hpp"
#include "log/logger.hpp"

namespace keelo {

Result<OutputWorkbook> OutputWorkbook::create(const std::string& path) {
  OutputWorkbook output;
  output.workbook = workbook_new(path.c_str());
  if (output.workbook == nullptr) {
    logError("Could not create the output workbook '{}'.", path);
    return fail(Error::OutOfMemory);
  }
  output.plainFormat = workbook_add_format(output.workbook);
  output.dateFormat = workbook_add_format(output.workbook);
  if (output.plainFormat == nullptr || output.dateFormat == nullptr) return fail(Error::OutOfMemory);
  format_set_num_format(output.dateFormat, "yyyy-mm-dd");
  return output;
}

OutputWorkbook::OutputWorkbook(OutputWorkbook&& other) noexcept
    : workbook(other.workbook), plainFormat(other.plainFormat), dateFormat(other.dateFormat) {
  other.workbook = nullptr;
  other.plainFormat = nullptr;
  other.dateFormat = nullptr;
}

OutputWorkbook& OutputWorkbook::operator=(OutputWorkbook&& other) noexcept {
  if (this != &other) {
    (void)close();
    workbook = other.workbook;
    plainFormat = other.plainFormat;
    dateFormat = other.dateFormat;
    other.workbook = nullptr;
    other.plainFormat = nullptr;
    other.dateFormat = nullptr;
  }
  return *this;
}

void OutputWorkbook::discard() noexcept {
  if (workbook != nullptr) lxw_workbook_free(workbook);
  workbook = nullptr;
  plainFormat = nullptr;
  dateFormat = nullptr;
}

Result<void> OutputWorkbook::close() noexcept {
  if (workbook == nullptr) return {};
  lxw_error closed = workbook_close(workbook);
  workbook = nullptr;
  plainFormat = nullptr;
  dateFormat = nullptr;
  if (closed != LXW_NO_ERROR) {
    logError("Failed to write the output workbook: {}", libraryText(lxw_strerror(closed)));
    return fail(Error::OutputWorkbookCloseFailed);
  }
  return {};
}

}  // namespace keelo
