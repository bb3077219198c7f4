#pragma once
// Reads a written xlsx archive back before it is put in place. The xlsx
// library writes every part to a temporary file of its own and does not
// check those writes: a part cut short by a full disk or a file size limit
// reaches the archive unnoticed, and the archive, being compressed, may well
// fit where the part did not. Here every entry must inflate to its recorded
// size and CRC-32, and every XML part (.xml, .rels) must be well-formed XML
// (expat); a part cut short ends before its root element does.

#include <optional>
#include <string>

namespace keelo {

// What is wrong with the archive at `path`, as the end of a sentence
// ("its part 'xl/worksheets/sheet1.xml' was cut short ..."), or nothing when
// every part reads back whole. Throws std::bad_alloc.
std::optional<std::string> findXlsxArchiveFault(const std::string& path);

}  // namespace keelo
