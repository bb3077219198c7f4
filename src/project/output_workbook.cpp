/*
 * Owns a libxlsxwriter workbook together with the OutputFile whose temporary path the library
 * writes to. create() sets up both, callers fill the public workbook pointer, and close() writes,
 * finishes, checks and renames the file through writeFile(). A null workbook pointer marks the
 * object as closed, discarded or moved from, and makes close() do nothing. The destructor closes
 * too, so a workbook that must not be written has to be discarded first.
 */
#include "project/output_workbook.hpp"

#include <utility>

#include "log/library_text.hpp"
#include "log/logger.hpp"
#include "project/xlsx_archive_check.hpp"

namespace keelo {

Result<OutputWorkbook> OutputWorkbook::create(const std::string& path, std::string_view label) {
  OutputWorkbook output;
  // Only a view is kept, so the label's characters must outlive the workbook; a string literal
  // does.
  output.label_ = label;
  output.file_.emplace(path);
  // The library writes the temporary file; OutputFile puts it in place.
  output.workbook = workbook_new(output.file_->temporaryPath().c_str());
  if (output.workbook == nullptr) {
    logError("Could not create the {} workbook '{}'.", label, path);
    return fail(Error::OutOfMemory);
  }
  output.plainFormat = workbook_add_format(output.workbook);
  output.dateFormat = workbook_add_format(output.workbook);
  if (output.plainFormat == nullptr || output.dateFormat == nullptr) {
    // Without this, the destructor of `output` would close the half-made workbook and write it to
    // the path.
    output.discard();
    return fail(Error::OutOfMemory);
  }
  format_set_num_format(output.dateFormat, "yyyy-mm-dd");
  return output;
}

OutputWorkbook::OutputWorkbook(OutputWorkbook&& other) noexcept
    : workbook(std::exchange(other.workbook, nullptr)),
      plainFormat(std::exchange(other.plainFormat, nullptr)),
      dateFormat(std::exchange(other.dateFormat, nullptr)),
      label_(other.label_),
      file_(std::move(other.file_)) {
  // A moved-from optional still holds a value, so it is emptied explicitly.
  other.file_.reset();
}

OutputWorkbook& OutputWorkbook::operator=(OutputWorkbook&& other) noexcept {
  // The workbook held so far is closed, and so written to its own path, before the other one is
  // taken over. Self-assignment must skip this, or it would close the workbook it is meant to
  // keep.
  if (this != &other) {
    (void)close();
    workbook = std::exchange(other.workbook, nullptr);
    plainFormat = std::exchange(other.plainFormat, nullptr);
    dateFormat = std::exchange(other.dateFormat, nullptr);
    label_ = other.label_;
    file_ = std::move(other.file_);
    other.file_.reset();
  }
  return *this;
}

Result<void> OutputWorkbook::close(const Finish& finish) noexcept {
  if (workbook == nullptr) return {};
  // file_ has to survive until writeFile() returns, because its messages read the path from it.
  Result<void> written = writeFile(finish);
  file_.reset();  // removes the temporary file unless it is in place now
  return written;
}

void OutputWorkbook::discard() noexcept {
  if (workbook != nullptr) lxw_workbook_free(workbook);
  workbook = nullptr;
  plainFormat = nullptr;
  dateFormat = nullptr;
  file_.reset();
}

Result<void> OutputWorkbook::writeFile(const Finish& finish) noexcept {
  // The library has not released the workbook at this point, so discard() frees it.
  if (auto opened = file_->open(); !opened) {
    discard();
    return opened;
  }
  lxw_error closed = workbook_close(workbook);  // releases the workbook whatever the outcome
  // The pointers are cleared before any later return, so that neither close() nor discard()
  // touches freed memory.
  workbook = nullptr;
  plainFormat = nullptr;
  dateFormat = nullptr;
  if (closed != LXW_NO_ERROR) {
    logError("Failed to write the {} workbook '{}': {}", label_, file_->path(), libraryText(lxw_strerror(closed)));
    return fail(Error::OutputWorkbookCloseFailed);
  }
  std::optional<std::string> fault;
  try {
    if (finish) {
      if (auto finished = finish(file_->temporaryPath()); !finished) return finished;
    }
    // The check comes after `finish`, so it covers what `finish` changed, and before the rename,
    // so a faulty file never replaces an earlier one.
    fault = findXlsxArchiveFault(file_->temporaryPath());
  } catch (const std::bad_alloc&) {
    return fail(Error::OutOfMemory);
  }
  if (fault) {
    logError("Failed to write the {} workbook '{}': {}.", label_, file_->path(), *fault);
    return fail(Error::OutputWorkbookCloseFailed);
  }
  return file_->commit();
}

}  // namespace keelo
