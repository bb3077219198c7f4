/*
 * Defines the error values and the Result type through which functions report failure by return
 * value. Two macro lists hold the names; the enum is expanded from them, and errorName(), which
 * the fmt formatter at the end calls, turns a value back into text. A failing function returns
 * fail(error), which converts to whatever Result<T> it declares, and its caller either uses the
 * value or passes error() on. guardAllocation() wraps code that may allocate and turns
 * std::bad_alloc into the same kind of return value.
 */
#pragma once
// The program-wide set of named errors. A failure travels as one of these
// names from the place that detected (and logged) it up to the command, which
// prints it as "error." followed by the name.

#include <cstdint>
#include <expected>
#include <new>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace keelo {

// X-macro so that the enum and its names cannot drift apart.
#define KEELO_MODEL_ERRORS(X)                                  \
  X(NotImplemented)                                            \
  X(ScriptSymbolUnrecognized)                                  \
  X(UnexpectedToken)                                           \
  X(ModuleEofUnexpected)                                       \
  X(ModuleProblemOpeningFile)                                  \
  X(TopLevelSymbolInvalid)                                     \
  X(ArrayLiteralNotAlone)                                      \
  X(ArrayLiteralWrongType)                                     \
  X(ArrayLiteralTooManyElements)                               \
  X(PythonCodeMissing)                                         \
  X(PythonExecutionError)                                      \
  X(PythonInstallationNotFound)                                \
  X(ConfigIdExpected)                                          \
  X(ConfigValueInvalid)                                        \
  X(ConfigKeyInvalid)                                          \
  X(InputSymbolInvalid)                                        \
  X(InputNameIdExpected)                                       \
  X(InputLbraceExpected)                                       \
  X(InputTypeColonExpected)                                    \
  X(InputColumnsColonExpected)                                 \
  X(InputTypeStringExpected)                                   \
  X(InputTypeStringInvalid)                                    \
  X(InputTypeColumnExpected)                                   \
  X(InputTypeSemicolonRbraceExpected)                          \
  X(InputColumnIdExpected)                                     \
  X(InputColumnTypeOrTerminalExpected)                         \
  X(InputColumnTypeInvalid)                                    \
  X(InputColumnTypeIdExpected)                                 \
  X(InputColumnTypeGtExpected)                                 \
  X(InputColumnTerminalExpected)                               \
  X(InputTypeNotImplemented)                                   \
  X(InputPathNotFound)                                         \
  X(InputExtInvalid)                                           \
  X(InputFileNotFound)                                         \
  X(InputFileCsvParserInitFailed)                              \
  X(InputFileCsvOpenFailed)                                    \
  X(InputFileCsvParsingFailed)                                 \
  X(TableKeywordRbraceExpected)                                \
  X(TableLbraceExpected)                                       \
  X(TableCommaRbraceExpected)                                  \
  X(TableNrowsColonExpected)                                   \
  X(TableNrowsSemicolonExpected)                               \
  X(TableNrowsIdNotDefined)                                    \
  X(TableColumnsColonExpected)                                 \
  X(TableColumnSemicolonExpected)                              \
  X(TableColumnsLbraceExpected)                                \
  X(TableColumnsCommaRbraceExpected)                           \
  X(TableColumnTypeOrColonExpected)                            \
  X(TableColumnTypeInvalid)                                    \
  X(TableColumnTypeGtExpected)                                 \
  X(TableColumnColonExpected)                                  \
  X(TableColumnExpressionRparenExpected)                       \
  X(TableColumnExpressionSymbolUnrecognized)                   \
  X(TableColumnExpressionUnmatchedParenthesis)                 \
  X(TableColumnExpressionRefNamesDotLbraceExpected)            \
  X(TableColumnExpressionSpecialFunctionUnrecognized)          \
  X(TableColumnStringTooLong)                                  \
  X(TableColumnExpressionOperationExpected)                    \
  X(TableColumnExpressionMissingValue)                         \
  X(TableVtableRefKeywordExpected)                             \
  X(TableVtableRefSourceUndefined)                             \
  X(TableColumnSelfrefNotFound)                                \
  X(TableColumnSelfrefInvalid)                                 \
  X(TableColumnExpressionTermExpected)                         \
  X(UnaryMinusRequiresNumeric)                                 \
  X(SpecialFunctionWrongNumberOfParameters)                    \
  X(SpecialFunctionWrongParameterType)                         \
  X(SpecialFunctionMismatchedParameterShape)                   \
  X(HypertableRefWrongNumberOfIndices)                         \
  X(ExpressionDatatypeInvalid)                                 \
  X(ExpressionRangeInvalid)                                    \
  X(InputProblemOpeningFile)                                   \
  X(InputProblemWithHeaders)                                   \
  X(InputFileColumnNotFound)                                   \
  X(TableAlreadyExists)                                        \
  X(TableNameExpected)                                         \
  X(TableNrowsExpected)                                        \
  X(TableNrowsIdNotFound)                                      \
  X(TableNrowsNumberIdExpected)                                \
  X(InvalidDateFormat)                                         \
  X(ReferenceOutOfBounds)                                      \
  /* added by this implementation */                           \
  X(TableVtableRefCycle)                                       \
  X(TableVtableRefTooMany)                                     \
  X(WorksheetNameInvalid)                                      \
  X(OutputRowsExceeded)                                        \
  X(OutputWorkbookCloseFailed)                                 \
  X(TableIndexLevelTooHigh)                                    \
  X(ColumnInformatTooLong)                                     \
  X(OutputColumnsExceeded)                                      \
  X(DivisionByZero)                                            \
  X(ArgumentShapeInvalid)                                      \
  X(DateOutOfRange)                                            \
  X(TableReferenceNotComputed)                                 \
  X(ExpressionNestingTooDeep)                                  \
  X(TableWorkColumnsExceeded)                                  \
  X(TableVtableRefNameTaken)                                   \
  X(TableColumnNameReserved)                                   \
  X(NameAlreadyDefined)                                        \
  X(ColumnAlreadyDefined)                                      \
  X(NameEmpty)                                                 \
  X(OutputFileNameInvalid)                                     \
  X(OutputTextInvalid)                                         \
  X(TextHoldsNulByte)                                          \
  X(CommentUnclosed)

// Failures of the platform and of memory, printed under these names.
#define KEELO_PLATFORM_ERRORS(X) \
  X(OutOfMemory)                 \
  X(FileNotFound)                \
  X(Overflow)                    \
  X(InvalidCharacter)            \
  X(AccessDenied)                \
  X(IsDir)                       \
  X(NotDir)                      \
  X(NoSpaceLeft)                 \
  X(BadPathName)                 \
  X(NameTooLong)                 \
  X(PathAlreadyExists)           \
  X(FileTooBig)                  \
  X(InputOutput)                 \
  X(NotOpenForWriting)           \
  X(NotOpenForReading)           \
  X(SymLinkLoop)                 \
  X(ProcessFdQuotaExceeded)      \
  X(ReadOnlyFileSystem)          \
  X(DiskQuota)                   \
  X(BrokenPipe)                  \
  X(Unexpected)

// Values count up from 0, model errors first and platform errors after them, so NotImplemented is
// 0 and ScriptSymbolUnrecognized is 1. errorName() indexes its array with these values, which
// holds only while both expansions use the two lists in this order. An entry inserted in the
// middle renumbers those behind it, so the numbers should not be stored or compared across builds.
// Zero is a real error here: a value-initialised Error means NotImplemented and not success.
enum class Error : std::uint16_t {
#define KEELO_ERROR_MEMBER(name) name,
  // Each X(name) entry becomes one enumerator and a comma, so X(Overflow) turns into "Overflow,";
  // the comma after the last one is legal in an enum. Both lists share this one scope, so a name
  // entered twice, even once in each list, fails to compile.
  KEELO_MODEL_ERRORS(KEELO_ERROR_MEMBER) KEELO_PLATFORM_ERRORS(KEELO_ERROR_MEMBER)
#undef KEELO_ERROR_MEMBER
};

// The bare name of an error, e.g. "FileNotFound".
std::string_view errorName(Error error) noexcept;

// Holds either a T or an Error, never both. Test it before use: reading the value with * while it
// holds an error is undefined behaviour, and so is calling error() while it holds a value. A
// function can return a plain T or fail(...), since both convert implicitly. Result<void> suits an
// operation that yields nothing but success; its successful return is an empty pair of braces. For
// a move-only T, take the value out with std::move(*result).
template <class T>
using Result = std::expected<T, Error>;

// Shorthand for returning an error from a function that yields Result<T>.
inline std::unexpected<Error> fail(Error error) noexcept { return std::unexpected(error); }

// Runs `body` (which returns a Result) and turns an allocation failure into
// Error::OutOfMemory, so that no exception leaves the subsystem.
template <class Body>
auto guardAllocation(Body&& body) noexcept -> decltype(std::forward<Body>(body)()) {
  // Only std::bad_alloc, with the types derived from it, is turned into an error. Another
  // exception leaving the body, std::length_error from an oversized reserve for instance, meets
  // the noexcept and ends the program through std::terminate. Work the body did before the
  // allocation failed is not undone, beyond what its own destructors release.
  try {
    return std::forward<Body>(body)();
  } catch (const std::bad_alloc&) {
    // The trailing decltype makes the return type exactly the body's, and fail() converts to it
    // for whatever T it has. A body returning a plain value would not compile here, as
    // std::unexpected has no conversion to it.
    return fail(Error::OutOfMemory);
  }
}

}  // namespace keelo

// "{}" prints an error as "error.Name"; use errorName() for the bare name.
template <>
struct fmt::formatter<keelo::Error> : fmt::formatter<std::string_view> {
  // The inherited string_view formatter supplies parse(), so only format() is defined here.
  // Context is a template parameter so that the same code serves the different output contexts fmt
  // uses. The method is const because fmt calls it on a const formatter.
  template <class Context>
  auto format(keelo::Error error, Context& ctx) const {
    // format_to returns the position after the text it wrote, and the second call has to continue
    // from there. A value beyond the last enumerator prints as "error.Unexpected", because
    // errorName() falls back to that name.
    auto out = fmt::format_to(ctx.out(), "error.");
    return fmt::format_to(out, "{}", keelo::errorName(error));
  }
};
