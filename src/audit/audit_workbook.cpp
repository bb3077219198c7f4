#include "audit/audit_workbook.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <xlsxwriter.h>

#include "audit/column_formula.hpp"
#include "audit/compute_order.hpp"
#include "audit/formula_cells.hpp"
#include "audit/formula_result_types.hpp"
#include "io/excel_column_names.hpp"
#include "io/excel_table_name.hpp"
#include "io/workbook_text.hpp"
#include "io/xlsx_table.hpp"
#include "log/library_text.hpp"
#include "log/logger.hpp"
#include "platform/panic.hpp"
#include "platform/path.hpp"
#include "project/output_workbook.hpp"
#include "project/project.hpp"

namespace keelo {

namespace {

// The workbook while the audit step fills it. Only close() writes the file:
// a step that fails leaves no audit file behind.
class AuditWorkbook {
 public:
  explicit AuditWorkbook(std::string path) : path_(std::move(path)) {}
  ~AuditWorkbook() {
    if (output_) output_->discard();
  }
  AuditWorkbook(const AuditWorkbook&) = delete;
  AuditWorkbook& operator=(const AuditWorkbook&) = delete;

  Result<void> open() {
    auto created = OutputWorkbook::create(path_, "audit");
    if (!created) return fail(created.error());
    output_.emplace(std::move(*created));
    workbook_ = output_->workbook;
    plainFormat_ = output_->plainFormat;
    dateFormat_ = output_->dateFormat;
    booleanFormat_ = workbook_add_format(workbook_);
    if (booleanFormat_ == nullptr) return fail(Error::OutOfMemory);
    format_set_num_format(booleanFormat_, "\"TRUE\";\"TRUE\";\"FALSE\"");
    return {};
  }

  Result<void> close() {
    workbook_ = nullptr;
    // The result types are set in the written file before it is checked and
    // put in place.
    return output_->close([this](const std::string& written) {
      return setFormulaResultTypes(written, path_, resultTypes_);
    });
  }

  // A worksheet with the hypertable's cells and its Excel table, under the
  // short name the run gave a long path.
  Result<lxw_worksheet*> addSheet(Project& project, std::string_view path, const Hypertable& hypertable) {
    const std::string* shortName = project.sheetNames.find(path);
    std::string sheetName(shortName != nullptr ? std::string_view(*shortName) : path);
    const std::string written = workbookText(sheetName);
    lxw_error valid = workbook_validate_sheet_name(workbook_, written.c_str());
    lxw_worksheet* worksheet =
        valid == LXW_NO_ERROR ? workbook_add_worksheet(workbook_, written.c_str()) : nullptr;
    if (worksheet == nullptr) {
      logError("Could not add the audit worksheet '{}' for hypertable '{}': {}", sheetName, path,
               libraryText(valid != LXW_NO_ERROR ? lxw_strerror(valid) : "the workbook refused it"));
      return fail(Error::WorksheetNameInvalid);
    }
    if (auto written =
            writeTableCells(worksheet, path, hypertable, plainFormat_, dateFormat_, EmptyTextCells::emptyText);
        !written) {
      return fail(written.error());
    }
    const std::string tableName = addedExcelTableName(project, path);
    warnOfExcelColumnNames(project, path, hypertable);
    if (auto added = addExcelTable(worksheet, tableName, hypertable, plainFormat_, dateFormat_); !added) {
      return fail(added.error());
    }
    ++sheetCount_;
    return worksheet;
  }

  FormulaCellFormats formulaFormats() const noexcept { return {plainFormat_, dateFormat_, booleanFormat_}; }

  // keelo's values of one column, where no formula restates them.
  void writeValues(lxw_worksheet* worksheet, lxw_col_t col, const Column& values) const noexcept {
    writeColumnCells(worksheet, col, values, plainFormat_, dateFormat_, EmptyTextCells::emptyText);
  }

  // Records the cells of the last sheet added whose cached results the
  // closed file must type.
  void needResultTypes(ColumnResultTypes column, std::uint64_t rows) {
    if (!column.booleanResults && !column.arrayTextResults) return;
    if (resultTypes_.empty() || resultTypes_.back().sheetNumber != sheetCount_) {
      resultTypes_.push_back(SheetResultTypes{.sheetNumber = sheetCount_, .columns = {}, .cellCount = 0});
    }
    resultTypes_.back().columns.push_back(column);
    resultTypes_.back().cellCount += rows;
  }

 private:
  std::string path_;
  std::optional<OutputWorkbook> output_;
  lxw_workbook* workbook_ = nullptr;
  lxw_format* plainFormat_ = nullptr;
  lxw_format* dateFormat_ = nullptr;
  lxw_format* booleanFormat_ = nullptr;
  std::uint32_t sheetCount_ = 0;
  std::vector<SheetResultTypes> resultTypes_;
};

// One sheet of the audit workbook: the hypertable at `path` and the
// definition whose columns its formulas restate (none for an input or a
// hardcoded table, whose sheets hold values only).
struct AuditSheet {
  std::string path;
  const Hypertable* hypertable = nullptr;
  const TableDefinition* formulas = nullptr;
};

// The sheets of one top-level table: every vtable hypertable before the
// hypertable that references it, depth first, the table's own last.
struct AuditTable {
  std::string_view name;
  std::vector<AuditSheet> sheets;
};

// Every sheet the audit will write, in the order it writes them, settled
// before the first is written.
struct AuditPlan {
  std::vector<AuditSheet> inputs;
  std::vector<AuditTable> tables;
  // The tables' and vtables' hypertables in the order keelo computed them:
  // the order their sheets are written in.
  ComputeOrder order;
};

// Adds the sheets of one table reached through `chain` (innermost reference
// first; empty for the top-level table).
void planAuditTable(const Project& project, std::string_view tableName, std::vector<const VtableReference*>& chain,
                    std::vector<AuditSheet>& sheets) {
  const TableDefinition* definition =
      chain.empty() ? project.tables.find(tableName) : project.tables.find(chain.front()->source);
  KEELO_CHECK(definition != nullptr, "audit: a table or vtable reference without its definition");

  for (const VtableReference& reference : definition->vtableReferences) {
    chain.insert(chain.begin(), &reference);
    planAuditTable(project, tableName, chain, sheets);
    chain.erase(chain.begin());
  }

  std::string path(tableName);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) path += "." + (*it)->name;
  std::string_view lastName = chain.empty() ? tableName : std::string_view(chain.front()->name);
  const Hypertable* hypertable = project.hypertables.find(path);
  KEELO_CHECK(hypertable != nullptr, "audit: a table path without its hypertable");
  // A vtable is named by its block or by the name its reference gives it.
  const bool hardcoded = project.hardcode.contains(lastName) ||
                         (!chain.empty() && project.hardcode.contains(chain.front()->source));
  sheets.push_back(AuditSheet{std::move(path), hypertable, hardcoded ? nullptr : definition});
}

AuditPlan planAudit(const Project& project) {
  AuditPlan plan;
  for (const auto& [name, input] : project.inputs) {
    const Hypertable* hypertable = project.hypertables.find(name);
    KEELO_CHECK(hypertable != nullptr, "audit: an input without its hypertable");
    plan.inputs.push_back(AuditSheet{std::string(name), hypertable, nullptr});
  }
  for (const auto& [name, definition] : project.tables) {
    if (definition.isVtable) continue;
    AuditTable& table = plan.tables.emplace_back(AuditTable{name, {}});
    std::vector<const VtableReference*> chain;
    planAuditTable(project, name, chain, table.sheets);
  }
  std::vector<std::string> computed;
  for (const AuditTable& table : plan.tables) {
    for (const AuditSheet& sheet : table.sheets) computed.push_back(sheet.path);
  }
  plan.order = ComputeOrder(computed);
  return plan;
}

// A book too large for a worksheet is refused before the first sheet is
// built: building the sheets before it can take minutes and gigabytes.
Result<void> checkSheetsFit(const AuditPlan& plan) noexcept {
  for (const AuditSheet& sheet : plan.inputs) {
    if (auto fits = checkWorksheetFits(sheet.path, *sheet.hypertable); !fits) return fits;
  }
  for (const AuditTable& table : plan.tables) {
    for (const AuditSheet& sheet : table.sheets) {
      if (auto fits = checkWorksheetFits(sheet.path, *sheet.hypertable); !fits) return fits;
    }
  }
  return {};
}

// Text the workbook cannot hold is refused before the first sheet is built.
Result<void> checkSheetsText(const AuditPlan& plan) noexcept {
  auto check = [](const AuditSheet& sheet) {
    return checkWorkbookText(sheet.path, *sheet.hypertable, WorkbookKind::audit);
  };
  for (const AuditSheet& sheet : plan.inputs) {
    if (auto text = check(sheet); !text) return text;
  }
  for (const AuditTable& table : plan.tables) {
    for (const AuditSheet& sheet : table.sheets) {
      if (auto text = check(sheet); !text) return text;
    }
  }
  return {};
}

Result<void> writeFormulas(const Project& project, const ComputeOrder& order, AuditWorkbook& workbook,
                           lxw_worksheet* worksheet, const AuditSheet& sheet) {
  const TableDefinition& definition = *sheet.formulas;
  const Hypertable& hypertable = *sheet.hypertable;
  const auto rows = hypertable.elementCount();
  for (const auto& [name, column] : definition.columns) {
    auto formula = formulaForColumn(project.hypertables, order, sheet.path, definition, name, column);
    if (!formula) return fail(formula.error());
    auto position = hypertable.columns().position(name);
    KEELO_CHECK(position.has_value(), "audit: a declared column missing from its hypertable");
    const Column& values = hypertable.columns().at(*position).second;
    if (formula->constantsReason) {
      logWarning("The audit workbook holds keelo's values in column '{}' of '{}', not a formula: {}.", name,
                 sheet.path, *formula->constantsReason);
      workbook.writeValues(worksheet, static_cast<lxw_col_t>(*position), values);
      continue;
    }
    if (auto text = checkFormulaText(sheet.path, name, formula->text); !text) return text;
    ColumnResultTypes types = writeFormulaCells(worksheet, static_cast<lxw_col_t>(*position), *formula, values,
                                                workbook.formulaFormats());
    workbook.needResultTypes(types, rows);
  }
  return {};
}

Result<void> writeSheet(Project& project, const ComputeOrder& order, AuditWorkbook& workbook,
                        const AuditSheet& sheet) {
  auto worksheet = workbook.addSheet(project, sheet.path, *sheet.hypertable);
  if (!worksheet) return fail(worksheet.error());
  if (sheet.formulas == nullptr) return {};
  return writeFormulas(project, order, workbook, *worksheet, sheet);
}

Result<void> writeAudit(Project& project) {
  logInfo("Starting audit");
  KEELO_CHECK(project.outDir.has_value() && project.outName.has_value(), "audit before the output names are set");
  const AuditPlan plan = planAudit(project);
  if (auto fits = checkSheetsFit(plan); !fits) return fits;
  if (auto text = checkSheetsText(plan); !text) return text;

  AuditWorkbook workbook(platform::pathJoin({*project.outDir, *project.outName + "-audit.xlsx"}));
  if (auto opened = workbook.open(); !opened) return opened;
  for (const AuditSheet& input : plan.inputs) {
    logInfo("Writing audit input: {}", input.path);
    if (auto written = writeSheet(project, plan.order, workbook, input); !written) return written;
  }
  for (const AuditTable& table : plan.tables) {
    logInfo("Starting audit for table {}.", table.name);
    for (const AuditSheet& sheet : table.sheets) {
      if (auto written = writeSheet(project, plan.order, workbook, sheet); !written) return written;
    }
  }
  return workbook.close();
}

}  // namespace

Result<void> writeAuditWorkbook(Project& project) {
  return guardAllocation([&] { return writeAudit(project); });
}

}  // namespace keelo
