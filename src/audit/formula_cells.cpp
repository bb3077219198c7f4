#include "audit/formula_cells.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <type_traits>

#include "columns/conversions.hpp"
#include "io/value_text.hpp"
#include "io/xlsx_table.hpp"

namespace keelo {

namespace {

// Room for a cell text with every byte escaped as _xHHHH_, and its NUL.
constexpr std::size_t kEscapedTextCapacity = StringCell::kSize * 7 + 1;

// The text as a cell value: the control characters XML cannot carry (all
// below 0x20 but tab and line feed) as _xHHHH_, as the library writes them
// in the value cells.
void escapeCellText(std::string_view text, char* out) noexcept {
  std::size_t n = 0;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 && c != '\t' && c != '\n') {
      n += static_cast<std::size_t>(std::snprintf(out + n, 8, "_x%04X_", byte));
    } else {
      out[n++] = c;
    }
  }
  out[n] = '\0';
}

class CellWriter {
 public:
  CellWriter(lxw_worksheet* worksheet, lxw_col_t col, const ColumnFormula& formula,
             const FormulaCellFormats& formats)
      : worksheet_(worksheet),
        col_(col),
        text_(formula.text.c_str()),
        array_(formula.arrayFormula),
        formats_(formats) {}

  void number(lxw_row_t row, double value, lxw_format* format) const {
    if (array_) {
      worksheet_write_array_formula_num(worksheet_, row, col_, row, col_, text_, format, value);
    } else {
      worksheet_write_formula_num(worksheet_, row, col_, text_, format, value);
    }
  }
  // Written as a plain formula: the library has no text results for array
  // formulas (setFormulaResultTypes makes it one).
  void text(lxw_row_t row, const char* value, lxw_format* format) {
    worksheet_write_formula_str(worksheet_, row, col_, text_, format, value);
    wroteText_ = true;
  }

  template <class T>
  void cell(lxw_row_t row, const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
      number(row, value ? 1 : 0, formats_.boolean);
    } else if constexpr (std::is_same_v<T, Date>) {
      const DateCellValue cell = dateCellValue(value);
      switch (cell.kind) {
        case DateCellValue::Kind::serial: number(row, cell.serial, formats_.date); break;
        case DateCellValue::Kind::text: text(row, cell.text, formats_.date); break;
        case DateCellValue::Kind::none: text(row, "#NULL!", formats_.date); break;
      }
    } else if constexpr (std::is_same_v<T, StringCell>) {
      char escaped[kEscapedTextCapacity];
      escapeCellText(value.text(), escaped);
      text(row, escaped, formats_.plain);
    } else {
      const double number = castValue<double>(value);
      if (std::isfinite(number)) [[likely]] {
        this->number(row, number, formats_.plain);
      } else {
        // An xlsx number cannot hold it: the text its value cell shows.
        char shown[kNumberTextCapacity];
        shown[formatNumber(number, shown)] = '\0';
        text(row, shown, formats_.plain);
      }
    }
  }

  bool wroteText() const noexcept { return wroteText_; }

 private:
  lxw_worksheet* worksheet_;
  lxw_col_t col_;
  const char* text_;
  bool array_;
  const FormulaCellFormats& formats_;
  bool wroteText_ = false;
};

}  // namespace

ColumnResultTypes writeFormulaCells(lxw_worksheet* worksheet, lxw_col_t col, const ColumnFormula& formula,
                                    const Column& values, const FormulaCellFormats& formats) {
  CellWriter writer(worksheet, col, formula, formats);
  values.visit([&](const auto& array) {
    const auto* data = array.data();
    const std::uint64_t count = array.elementCount();
    for (std::uint64_t i = 0; i < count; ++i) writer.cell(static_cast<lxw_row_t>(i + 1), data[i]);
  });
  return ColumnResultTypes{.column = col,
                           .booleanResults = values.type() == DataType::boolean,
                           .arrayTextResults = formula.arrayFormula && writer.wroteText()};
}

}  // namespace keelo
