/*
 * Turns workbooks into CSV files by running LibreOffice once through the shell, and splits CSV
 * text into rows of fields. The two steps share no state: the conversion leaves its files in the
 * output directory, and a caller reads one and passes its text to the parser.
 */
#include "support/spreadsheet_sheets.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace keelo::test {

namespace {

// A file that can't be opened gives an empty string, not an error.
std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

bool convertSheetsToCsv(std::span<const std::string> workbooks, const std::string& profileDir, bool recalculate,
                        const std::string& outDir, std::string& log) {
  std::filesystem::create_directories(profileDir + "/user");
  std::filesystem::create_directories(outDir);
  // The settings file is written here but never removed, so a run without recalculation needs a
  // profile directory that no recalculating run has used.
  if (recalculate) {
    // The profile's only setting: recalculate xlsx files on load.
    std::ofstream(profileDir + "/user/registrymodifications.xcu")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
           "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
           "<item oor:path=\"/org.openoffice.Office.Calc/Formula/Load\">"
           "<prop oor:name=\"OOXMLRecalcMode\" oor:op=\"fuse\"><value>0</value></prop></item>\n"
           "</oor:items>\n";
  }
  std::string command = std::string(kSoffice) + " -env:UserInstallation=file://" + profileDir +
                        " --headless --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,"
                        "false,false,-1' --outdir '" + outDir + "'";
  for (const std::string& workbook : workbooks) command += " '" + workbook + "'";
  // The shell opens the log before LibreOffice starts, so outDir must exist by now.
  command += " > '" + outDir + "/soffice.log' 2>&1";
  const int status = std::system(command.c_str());
  log = readText(outDir + "/soffice.log");
  return status == 0;
}

std::vector<std::vector<std::string>> parseCsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false;
  // True once the current row has consumed a character, so "a\n" gives one row, not two, while a
  // last line without a line end is still kept.
  bool any = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    any = true;
    if (quoted) {
      // A doubled quote inside a quoted field is one literal quote: "a""b" in the text gives a"b.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      row.push_back(std::move(field));
      // A moved-from string has an unspecified value; clearing it makes the next field start
      // empty.
      field.clear();
    } else if (c == '\n' || c == '\r') {
      // CRLF counts as one line end; without the skip, the LF would add a row holding one empty
      // field.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      row.push_back(std::move(field));
      field.clear();
      rows.push_back(std::move(row));
      row.clear();
      any = false;
    } else {
      field += c;
    }
  }
  if (any) {
    row.push_back(std::move(field));
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace keelo::test
