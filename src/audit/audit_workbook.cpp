#include "audit/audit_workbook.hpp"

namespace keelo {

// The audit workbook is not built yet; the audit step writes nothing.
Result<void> writeAuditWorkbook(Project&) { return {}; }

}  // namespace keelo
