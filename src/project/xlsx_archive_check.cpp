#include "project/xlsx_archive_check.hpp"

#include <expat.h>
#include <fmt/format.h>
#include <minizip/unzip.h>

#include <memory>
#include <new>
#include <string_view>
#include <vector>

namespace keelo {

namespace {

// Inflated bytes handed to expat (or checked only) per read.
constexpr int kChunk = 1 << 16;

struct ZipCloser {
  void operator()(void* zip) const noexcept { unzClose(zip); }
};
using ZipHandle = std::unique_ptr<void, ZipCloser>;

struct ParserFreer {
  void operator()(XML_ParserStruct* parser) const noexcept { XML_ParserFree(parser); }
};
using ParserHandle = std::unique_ptr<XML_ParserStruct, ParserFreer>;

bool isXmlPart(std::string_view name) noexcept { return name.ends_with(".xml") || name.ends_with(".rels"); }

std::string notAsWritten(std::string_view part) {
  return fmt::format("its part '{}' does not inflate to the size and checksum recorded for it", part);
}

// Reads the current entry to its end, through expat when it is XML.
std::optional<std::string> checkEntry(unzFile zip, std::string_view part, std::uint64_t recordedSize,
                                      XML_Parser parser, std::vector<char>& buffer) {
  if (unzOpenCurrentFile(zip) != UNZ_OK) return notAsWritten(part);
  const bool xml = isXmlPart(part);
  if (xml) XML_ParserReset(parser, nullptr);
  std::uint64_t total = 0;
  std::optional<std::string> fault;
  for (;;) {
    void* target = xml ? XML_GetBuffer(parser, kChunk) : buffer.data();
    if (target == nullptr) throw std::bad_alloc();
    int n = unzReadCurrentFile(zip, target, kChunk);
    if (n < 0) {
      fault = notAsWritten(part);
      break;
    }
    total += static_cast<std::uint64_t>(n);
    if (xml && XML_ParseBuffer(parser, n, n == 0) == XML_STATUS_ERROR) {
      XML_Error code = XML_GetErrorCode(parser);
      if (code == XML_ERROR_NO_MEMORY) throw std::bad_alloc();
      // A prefix of a well-formed document reads as well-formed up to its
      // end: an error found only there means the part stops too early.
      if (n == 0) {
        fault = fmt::format(
            "its part '{}' was cut short, as when a disk is full or a file size limit is reached", part);
      } else {
        fault = fmt::format("its part '{}' is not well-formed XML ({} at line {}, column {})", part,
                            XML_ErrorString(code), XML_GetCurrentLineNumber(parser),
                            XML_GetCurrentColumnNumber(parser) + 1);
      }
      break;
    }
    if (n == 0) break;
  }
  // The CRC is compared only when the whole entry was read.
  int closed = unzCloseCurrentFile(zip);
  if (fault) return fault;
  if (closed != UNZ_OK || total != recordedSize) return notAsWritten(part);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> findXlsxArchiveFault(const std::string& path) {
  const std::string unreadable = "it cannot be read back as a zip archive";
  ZipHandle zip(unzOpen64(path.c_str()));
  if (!zip) return unreadable;
  ParserHandle parser(XML_ParserCreate(nullptr));
  if (!parser) throw std::bad_alloc();
  std::vector<char> buffer(kChunk);
  std::string part;
  int step = unzGoToFirstFile(zip.get());
  if (step != UNZ_OK) return unreadable;  // no entry at all is no workbook either
  for (; step == UNZ_OK; step = unzGoToNextFile(zip.get())) {
    unz_file_info64 info{};
    char name[1024];
    if (unzGetCurrentFileInfo64(zip.get(), &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) {
      return unreadable;
    }
    part.assign(name, info.size_filename < sizeof name ? info.size_filename : sizeof name - 1);
    if (auto fault = checkEntry(zip.get(), part, info.uncompressed_size, parser.get(), buffer)) return fault;
  }
  if (step != UNZ_END_OF_LIST_OF_FILE) return unreadable;
  return std::nullopt;
}

}  // namespace keelo
