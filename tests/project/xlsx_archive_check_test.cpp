// The read-back of a written workbook: archives made here with minizip, one
// fault each.

#include <minizip/zip.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "project/xlsx_archive_check.hpp"
#include "support/run_keelo.hpp"

namespace keelo {
namespace {

// Builds small zip archives and compares what findXlsxArchiveFault says about each with the exact
// text expected, or with no value for a sound one. writeZip stores the entries in list order; one
// with wrongCrc set goes in raw, so that its recorded checksum can disagree with its bytes. The
// parameterised cases pair entries with a fault, and a separate test covers paths that lead to no
// archive at all.
struct Entry {
  std::string name;
  std::string content;
  // Stored as is with this CRC-32 instead of the content's own.
  std::optional<uLong> wrongCrc = std::nullopt;
};

void writeZip(const std::string& path, const std::vector<Entry>& entries) {
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  // A failed assertion in this helper ends only the helper; the calling test goes on with the
  // failure recorded.
  ASSERT_NE(zip, nullptr);
  for (const Entry& entry : entries) {
    zip_fileinfo info{};
    const bool raw = entry.wrongCrc.has_value();
    // In raw mode minizip neither compresses nor computes a checksum, so the entry is declared as
    // stored (method 0) and the closing call has to supply the size and CRC.
    ASSERT_EQ(zipOpenNewFileInZip2(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                   raw ? 0 : Z_DEFLATED, raw ? 0 : Z_DEFAULT_COMPRESSION, raw ? 1 : 0),
              ZIP_OK);
    ASSERT_EQ(zipWriteInFileInZip(zip, entry.content.data(), static_cast<unsigned>(entry.content.size())), ZIP_OK);
    if (raw) {
      // The size passed is the true one, which leaves the checksum as the only mismatch.
      ASSERT_EQ(zipCloseFileInZipRaw(zip, entry.content.size(), *entry.wrongCrc), ZIP_OK);
    } else {
      ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
  }
  ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

// Sound parts shared by the cases, so a reported fault has to come from the entry beside them.
const Entry kTypes{"[Content_Types].xml", "<?xml version=\"1.0\"?>\n<Types/>\n"};
const Entry kRels{"_rels/.rels", "<Relationships/>"};

struct ArchiveCase {
  // Becomes part of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* label;
  std::vector<Entry> entries;
  std::optional<std::string> fault;
};

class ArchiveCheck : public ::testing::TestWithParam<ArchiveCase> {};

TEST_P(ArchiveCheck, FindsTheFaultOrNone) {
  const ArchiveCase& c = GetParam();
  test::TempDir dir;
  const std::string path = dir.file("m.xlsx");
  writeZip(path, c.entries);
  EXPECT_EQ(findXlsxArchiveFault(path), c.fault);
}

// XML that ends inside a tag, before its root element closes, or without any content counts as cut
// short, while a bad byte in the middle counts as not well-formed. In that case the second line
// has 11 characters before the first \xe9, hence column 12. The image bytes contain zeros, so
// their length of 10 is given explicitly.
INSTANTIATE_TEST_SUITE_P(
    Archives, ArchiveCheck,
    ::testing::Values(
        // A part that is no XML is only inflated and its checksum compared.
        ArchiveCase{"Sound",
                    {kTypes, kRels, {"xl/worksheets/sheet1.xml", "<worksheet><row r=\"1\"/></worksheet>\n"},
                     {"xl/media/image1.png", std::string("\x89PNG\r\n\x1a\n\0\0", 10)}},
                    std::nullopt},
        ArchiveCase{"PartCutShort",
                    {kTypes, {"xl/worksheets/sheet1.xml", "<worksheet><row r=\"1\"><c r="}, kRels},
                    "its part 'xl/worksheets/sheet1.xml' was cut short, as when a disk is full or a file size "
                    "limit is reached"},
        ArchiveCase{"PartCutAtAnElementBoundary",
                    {kTypes, {"xl/sharedStrings.xml", "<sst><si><t>a</t></si>"}},
                    "its part 'xl/sharedStrings.xml' was cut short, as when a disk is full or a file size limit "
                    "is reached"},
        ArchiveCase{"RelationshipsAreXmlToo",
                    {kTypes, {"xl/_rels/workbook.xml.rels", ""}},
                    "its part 'xl/_rels/workbook.xml.rels' was cut short, as when a disk is full or a file size "
                    "limit is reached"},
        ArchiveCase{"PartNotWellFormed",
                    {kTypes, {"xl/sharedStrings.xml", "<sst>\n<si><t>Soci\xe9t\xe9</t></si></sst>"}},
                    "its part 'xl/sharedStrings.xml' is not well-formed XML (not well-formed (invalid token) at "
                    "line 2, column 12)"},
        ArchiveCase{"ChecksumMismatch",
                    {kTypes, {"xl/workbook.xml", "<workbook/>", 0x12345678}},
                    "its part 'xl/workbook.xml' does not inflate to the size and checksum recorded for it"},
        ArchiveCase{"NoEntries", {}, "it cannot be read back as a zip archive"}),
    [](const auto& info) { return std::string(info.param.label); });

// The parameterised tests run as Archives/ArchiveCheck, so this plain test can use the shorter
// suite name without mixing fixtures.
TEST(ArchiveCheck, AFileThatIsNoZipArchive) {
  test::TempDir dir;
  const std::string path = dir.file("m.xlsx");
  test::writeFile(path, "<worksheet>not zipped</worksheet>");
  EXPECT_EQ(findXlsxArchiveFault(path), "it cannot be read back as a zip archive");
  // A missing file gets the same answer as one that is not a zip.
  EXPECT_EQ(findXlsxArchiveFault(dir.file("absent.xlsx")), "it cannot be read back as a zip archive");
}

}  // namespace
}  // namespace keelo
