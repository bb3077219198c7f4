/*
 * Mends the result types of formula cells in a finished workbook by writing its zip archive anew.
 * setFormulaResultTypes prepares a temporary file, rewriteArchive walks the entries, and the file
 * replaces the workbook only when every entry went through. Sheets named in the request are
 * decompressed and streamed through a SheetResultTypeRewriter; other entries are copied in
 * compressed form. The rewriter holds back bytes of an unfinished cell between chunks, so finish
 * must follow the last feed. A failure at any step removes the workbook.
 */
#include "audit/formula_result_types.hpp"

#include <fmt/format.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <optional>

#include "log/library_text.hpp"
#include "log/logger.hpp"
#include "platform/replacing_file.hpp"

namespace keelo {

namespace {

// Separate bits, so one column can ask for both kinds of mending.
constexpr std::uint8_t kBooleanResults = 1;
constexpr std::uint8_t kArrayTextResults = 2;

constexpr std::string_view kCellStart = "<c r=\"";
constexpr std::string_view kPlainFormula = "<f>";

// The 0-based column of a cell reference such as "AB12".
std::optional<std::uint32_t> referenceColumn(std::string_view reference) noexcept {
  // Counts letters in base 26 with A as 1: for "AB12", A gives 1, B gives 1*26 + 2 = 28, and less
  // 1 that is column 27.
  std::uint32_t column = 0;
  std::size_t letters = 0;
  for (char c : reference) {
    if (c < 'A' || c > 'Z') break;
    if (++letters > 3) return std::nullopt;  // beyond XFD
    column = column * 26 + static_cast<std::uint32_t>(c - 'A' + 1);
  }
  // Without this, a reference with no letters would wrap 0 - 1 round to the largest column number.
  if (letters == 0) return std::nullopt;
  return column - 1;
}

}  // namespace

// Builds a table of flags indexed by column, grown to the highest one listed. Columns in between
// hold 0 and are left alone; a column listed twice gets the flags of both entries.
SheetResultTypeRewriter::SheetResultTypeRewriter(std::span<const ColumnResultTypes> columns) {
  for (const ColumnResultTypes& column : columns) {
    if (column.column >= flags_.size()) flags_.resize(column.column + 1, 0);
    flags_[column.column] |=
        (column.booleanResults ? kBooleanResults : 0) | (column.arrayTextResults ? kArrayTextResults : 0);
  }
}

// Appends to `out` what is settled so far, which may be nothing. The chunks must come in order, as
// a cell may begin in one and end in the next.
void SheetResultTypeRewriter::feed(std::string_view bytes, std::string& out) {
  pending_.append(bytes);
  rewrite(out, false);
}

void SheetResultTypeRewriter::finish(std::string& out) {
  rewrite(out, true);
  out += pending_;
  pending_.clear();
}

// Text from `emitted` on is copied only when a cell is mended or at the end, so untouched cells go
// out in long runs. The view `text` points into pending_, which must not change before the last
// statement.
void SheetResultTypeRewriter::rewrite(std::string& out, bool final) {
  const std::string_view text = pending_;
  std::size_t emitted = 0;  // text before it is in `out`
  std::size_t scan = 0;
  // Where a cell that is not whole yet starts: it waits for more bytes.
  std::optional<std::size_t> incomplete;
  for (;;) {
    const std::size_t at = text.find(kCellStart, scan);
    if (at == std::string_view::npos) break;
    const std::size_t referenceStart = at + kCellStart.size();
    const std::size_t referenceEnd = text.find('"', referenceStart);
    if (referenceEnd == std::string_view::npos) {
      incomplete = at;
      break;
    }
    const std::string_view reference = text.substr(referenceStart, referenceEnd - referenceStart);
    const auto column = referenceColumn(reference);
    const std::uint8_t flags = column && *column < flags_.size() ? flags_[*column] : 0;
    // An unflagged cell costs no more than this step: the search goes on behind its reference and
    // its text goes out with the next run.
    scan = referenceEnd + 1;
    if (flags == 0) continue;

    // The whole start tag, and for an array column the formula after it.
    const std::size_t tagEnd = text.find('>', referenceEnd);
    // The array test looks at the 3 characters after the tag, so they must have arrived too; a
    // boolean column needs only the tag.
    const std::size_t needed = (flags & kArrayTextResults) != 0 ? kPlainFormula.size() : 0;
    if (tagEnd == std::string_view::npos || text.size() < tagEnd + 1 + needed) {
      if (!final) {
        incomplete = at;
        break;
      }
      continue;  // the part ends inside the cell: nothing to mend
    }
    // Only formula cells are mended: a header cell holds its name (t="s").
    const std::string_view tag = text.substr(at, tagEnd - at);
    // A second t attribute would make the XML invalid, so a cell that already has one gets no
    // t="b".
    const bool typed = tag.find(" t=\"") != std::string_view::npos;
    const bool booleanResult = (flags & kBooleanResults) != 0 && !typed;
    const bool arrayText = (flags & kArrayTextResults) != 0 &&
                           tag.find(" t=\"str\"") != std::string_view::npos &&
                           text.substr(tagEnd + 1, kPlainFormula.size()) == kPlainFormula;
    // For example <c r="C2" s="3"> becomes <c r="C2" t="b" s="3">.
    if (booleanResult) {
      out.append(text.substr(emitted, referenceEnd + 1 - emitted));
      out += " t=\"b\"";
      emitted = referenceEnd + 1;
    }
    // For example <c r="C2" t="str"><f> becomes <c r="C2" t="str"><f t="array" ref="C2">, an array
    // formula over its own cell. The old <f> is skipped by moving `emitted` past it.
    if (arrayText) {
      out.append(text.substr(emitted, tagEnd + 1 - emitted));
      out += "<f t=\"array\" ref=\"";
      out += reference;
      out += "\">";
      emitted = tagEnd + 1 + kPlainFormula.size();
    }
    scan = std::max(scan, emitted);
  }
  std::size_t keepFrom = text.size();
  if (!final) {
    // A cell start cut at the end of the bytes may go on in the next ones.
    const std::size_t partial = kCellStart.size() - 1;
    // The cell start has 6 characters, so at most 5 can be a cut one: of 100 bytes without a cell,
    // 95 go out and 5 wait. The larger of the two positions keeps text already emitted from being
    // held back and written twice.
    keepFrom =
        incomplete ? *incomplete : std::max(emitted, text.size() > partial ? text.size() - partial : 0);
  }
  out.append(text.substr(emitted, keepFrom - emitted));
  // Comes after the append, since erasing shifts the bytes that `text` points to.
  pending_.erase(0, keepFrom);
}

namespace {

constexpr std::size_t kChunkSize = std::size_t{1} << 20;
// What mending one cell can add to its part: ` t="b"` and the array form of
// the formula with the longest reference.
constexpr std::uint64_t kGrowthPerCell = 40;
// Zip's 32-bit size fields reserve this value as the sign that the real size is in the zip64
// fields, so a size equal to it already needs them.
constexpr std::uint64_t kZip64Threshold = 0xFFFFFFFFu;

// Owns the read handle and closes it on every way out of rewriteArchive. Opening may fail, so
// get() must be tested for null first.
class Unzip {
 public:
  explicit Unzip(const std::string& path) : file_(unzOpen64(path.c_str())) {}
  ~Unzip() {
    if (file_ != nullptr) unzClose(file_);
  }
  Unzip(const Unzip&) = delete;
  Unzip& operator=(const Unzip&) = delete;
  unzFile get() const noexcept { return file_; }

 private:
  unzFile file_;
};

class Zip {
 public:
  explicit Zip(const std::string& path) : file_(zipOpen64(path.c_str(), APPEND_STATUS_CREATE)) {}
  ~Zip() {
    if (file_ != nullptr) zipClose(file_, nullptr);
  }
  Zip(const Zip&) = delete;
  Zip& operator=(const Zip&) = delete;
  zipFile get() const noexcept { return file_; }
  // Writes the central directory and closes the file.
  bool close() noexcept {
    // The result tells whether the directory was written, which the destructor ignores; the
    // successful path must therefore call close. Clearing file_ keeps the destructor from closing
    // it again.
    const int closed = zipClose(file_, nullptr);
    file_ = nullptr;
    return closed == ZIP_OK;
  }

 private:
  zipFile file_;
};

// A failure of the rewrite, with what the system said if it said anything.
struct RewriteFailure {
  std::string reason;
};

RewriteFailure failure(std::string_view what, int code) {
  if (code != 0) return RewriteFailure{fmt::format("{}: {}", what, std::strerror(code))};
  return RewriteFailure{std::string(what)};
}

// Takes the system's error from errno, which rewriteArchive clears at its start so that an error
// from earlier work is not reported.
RewriteFailure failure(std::string_view what) { return failure(what, errno); }

int zipFlag(std::uint64_t size) noexcept { return size >= kZip64Threshold ? 1 : 0; }

// The new entry's header fields, as the library's entry had them.
zip_fileinfo entryInfo(const unz_file_info64& info) noexcept {
  zip_fileinfo entry{};
  entry.dosDate = info.dosDate;
  entry.internal_fa = info.internal_fa;
  entry.external_fa = info.external_fa;
  return entry;
}

// Reads the open entry of `in` in chunks, hands each to `write` (false when
// it could not be written) and closes the entry; closing a decompressed
// read checks the entry's checksum too.
template <class Write>
std::optional<RewriteFailure> readEntry(unzFile in, std::vector<char>& buffer, Write write) {
  for (;;) {
    const int read = unzReadCurrentFile(in, buffer.data(), static_cast<unsigned>(buffer.size()));
    // The entry is closed here on failure too, so callers must not close it after readEntry
    // returns.
    if (read < 0) {
      unzCloseCurrentFile(in);
      return failure("could not read its parts back");
    }
    if (read == 0) break;
    if (!write(std::string_view(buffer.data(), static_cast<std::size_t>(read)))) {
      unzCloseCurrentFile(in);
      return failure("could not write a part");
    }
  }
  if (unzCloseCurrentFile(in) != UNZ_OK) return failure("could not read its parts back");
  return std::nullopt;
}

// Raw mode on both sides passes the compressed bytes through, without the cost of inflating and
// deflating them. The method and level come from the source entry, as they must describe those
// same bytes.
std::optional<RewriteFailure> copyRaw(unzFile in, zipFile out, const char* name, const unz_file_info64& info,
                                      std::vector<char>& buffer) {
  int method = 0;
  int level = 0;
  if (unzOpenCurrentFile2(in, &method, &level, 1) != UNZ_OK) return failure("could not read its parts back");
  const zip_fileinfo entry = entryInfo(info);
  const int zip64 = zipFlag(std::max(info.uncompressed_size, info.compressed_size));
  if (zipOpenNewFileInZip4_64(out, name, &entry, nullptr, 0, nullptr, 0, nullptr, method, level, 1,
                              -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0, 0,
                              zip64) != ZIP_OK) {
    unzCloseCurrentFile(in);
    return failure("could not write a part");
  }
  auto read = readEntry(in, buffer, [&](std::string_view bytes) {
    return zipWriteInFileInZip(out, bytes.data(), static_cast<unsigned>(bytes.size())) == ZIP_OK;
  });
  if (read) return read;
  // In raw mode the library sees only compressed bytes, so it must be told the original size and
  // checksum.
  if (zipCloseFileInZipRaw64(out, info.uncompressed_size, info.crc) != ZIP_OK)
    return failure("could not write a part");
  return std::nullopt;
}

std::optional<RewriteFailure> rewriteSheet(unzFile in, zipFile out, const char* name,
                                           const unz_file_info64& info, const SheetResultTypes& sheet,
                                           std::vector<char>& buffer) {
  if (unzOpenCurrentFile(in) != UNZ_OK) return failure("could not read its parts back");
  const zip_fileinfo entry = entryInfo(info);
  // The choice of zip64 is made before the new size is known, so it rests on an upper bound: t="b"
  // adds 6 characters with its space, and the array form up to 27 with XFD1048576, which is 33 of
  // the 40 allowed.
  const int zip64 = zipFlag(info.uncompressed_size + sheet.cellCount * kGrowthPerCell);
  if (zipOpenNewFileInZip4_64(out, name, &entry, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                              Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                              nullptr, 0, 0, 0, zip64) != ZIP_OK) {
    unzCloseCurrentFile(in);
    return failure("could not write a part");
  }
  // One rewriter for each sheet, as held-back bytes and column flags belong to that sheet alone.
  SheetResultTypeRewriter rewriter(sheet.columns);
  std::string rewritten;
  auto write = [&]() -> bool {
    // Nothing to write counts as success: a chunk may be held back in full. Clearing the text
    // afterwards keeps memory near the size of one chunk, not of the sheet.
    const bool written =
        rewritten.empty() ||
        zipWriteInFileInZip(out, rewritten.data(), static_cast<unsigned>(rewritten.size())) == ZIP_OK;
    rewritten.clear();
    return written;
  };
  auto read = readEntry(in, buffer, [&](std::string_view bytes) {
    rewriter.feed(bytes, rewritten);
    return write();
  });
  if (read) return read;
  // The held-back tail must be written before the entry is closed, or the sheet would lose its
  // end.
  rewriter.finish(rewritten);
  if (!write() || zipCloseFileInZip(out) != ZIP_OK) return failure("could not write a part");
  return std::nullopt;
}

std::optional<RewriteFailure> rewriteArchive(const std::string& from, const std::string& to,
                                             std::span<const SheetResultTypes> sheets) {
  errno = 0;
  Unzip in(from);
  if (in.get() == nullptr) return failure("could not read it back");
  Zip out(to);
  if (out.get() == nullptr) return failure("could not create a temporary file");
  std::vector<char> buffer(kChunkSize);
  for (int step = unzGoToFirstFile(in.get()); step != UNZ_END_OF_LIST_OF_FILE;
       step = unzGoToNextFile(in.get())) {
    if (step != UNZ_OK) return failure("could not read its parts back");
    unz_file_info64 info{};
    // A name that does not fit with its NUL is refused, since a cut one could neither be matched
    // nor copied as it was.
    char name[256];
    if (unzGetCurrentFileInfo64(in.get(), &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK ||
        info.size_filename >= sizeof name) {
      return failure("could not read its parts back");
    }
    const SheetResultTypes* sheet = nullptr;
    for (const SheetResultTypes& candidate : sheets) {
      if (fmt::format("xl/worksheets/sheet{}.xml", candidate.sheetNumber) == name) sheet = &candidate;
    }
    auto failed = sheet != nullptr ? rewriteSheet(in.get(), out.get(), name, info, *sheet, buffer)
                                   : copyRaw(in.get(), out.get(), name, info, buffer);
    if (failed) return failed;
  }
  // Closed only after the last entry, and before the caller puts the file in the workbook's place.
  if (!out.close()) return failure("could not write it whole");
  return std::nullopt;
}

}  // namespace

Result<void> setFormulaResultTypes(const std::string& path, std::string_view shownPath,
                                   std::span<const SheetResultTypes> sheets) {
  // With nothing to mend the workbook is not even opened.
  if (sheets.empty()) return {};
  std::optional<RewriteFailure> failed;
  try {
    // The rewritten archive is made beside the file and replaces it whole.
    platform::ReplacingFile rewritten(path);
    // Opened and closed at once: this only creates the file, which the zip library then opens by
    // its path.
    if (auto opened = rewritten.open(); !opened) {
      failed = failure("could not create a temporary file beside it", opened.error().code);
    } else if (auto closed = rewritten.close(); !closed) {
      failed = failure("could not create a temporary file beside it", closed.error().code);
    } else {
      failed = rewriteArchive(path, rewritten.temporaryPath(), sheets);
      // Both archives are closed by the time rewriteArchive returns, so the commit moves a
      // finished file.
      if (!failed) {
        if (auto committed = rewritten.commit(); !committed) {
          failed = failure("could not replace it", committed.error().code);
        }
      }
    }
  } catch (const std::bad_alloc&) {
    ::unlink(path.c_str());
    return fail(Error::OutOfMemory);
  }
  // The workbook is removed, so the caller is left without one and not with one whose results have
  // the wrong types. The log names shownPath, while the file work uses `path`.
  if (failed) {
    ::unlink(path.c_str());
    logError("Failed to write the audit workbook '{}': {}", shownPath, libraryText(failed->reason.c_str()));
    return fail(Error::OutputWorkbookCloseFailed);
  }
  return {};
}

}  // namespace keelo
