/*
 * Parses a column expression by recursive descent and writes it straight out as postfix code, with
 * no tree in between. Control runs from parseExpression down through the additive, multiplicative,
 * power, unary and call levels to parsePrimary, which returns to parseExpression for parentheses
 * and indices. All levels share one ParseContext: they move its cursor forward and append to its
 * column's code, so operands stand before their operator. The first error ends the parse, and code
 * already emitted is not taken back.
 */
#include "expr/parser.hpp"

#include <charconv>
#include <limits>
#include <new>
#include <string>
#include <system_error>
#include <utility>

#include "columns/hypertable.hpp"
#include "expr/rpn.hpp"
#include "lang/array_literal.hpp"
#include "log/logger.hpp"
#include "project/project.hpp"

namespace keelo {

namespace {

// Comparisons bind loosest: parseExpression handles them itself, above the additive level.
constexpr TokenKindSet kComparisonKinds{TokenKind::Eq, TokenKind::Neq, TokenKind::Lt,
                                        TokenKind::Gt, TokenKind::Lte, TokenKind::Gte};
// These sets name the tokens that end a nested expression. parseExpression stops in front of them,
// so the caller can still see which one it was.
constexpr TokenKindSet kArgumentTerminators{TokenKind::Comma, TokenKind::Rparen};
constexpr TokenKindSet kSelfIndexTerminators{TokenKind::Rbracket};
constexpr TokenKindSet kTableIndexTerminators{TokenKind::Comma, TokenKind::Rbracket};
// Joined to an index's terminators, so that a bound stops at the colon and the range can be
// refused by name.
constexpr TokenKindSet kColon{TokenKind::Colon};

// Must cover every kind that parseBinaryLevel and parseExpression accept as an operator; a kind
// added there without a case here ends in the panic. The power operator has no case because
// parsePower emits its record directly.
NodeKind nodeKindOf(TokenKind kind) noexcept {
  switch (kind) {
    case TokenKind::Plus: return NodeKind::Plus;
    case TokenKind::Minus: return NodeKind::Minus;
    case TokenKind::Times: return NodeKind::Times;
    case TokenKind::Div: return NodeKind::Div;
    case TokenKind::Eq: return NodeKind::Eq;
    case TokenKind::Neq: return NodeKind::Neq;
    case TokenKind::Lt: return NodeKind::Lt;
    case TokenKind::Gt: return NodeKind::Gt;
    case TokenKind::Lte: return NodeKind::Lte;
    case TokenKind::Gte: return NodeKind::Gte;
    default: break;
  }
  panic("token kind without an operator");
}

// Leaves the cursor where it is. The token comes back by value, so it still names the operator
// after the cursor has moved on.
Result<Token> peek(const ParseContext& ctx) { return TokenCursor::get(ctx.project, ctx.tokens, ctx.cursor); }

// Counts one level of recursion for as long as it lives.
class NestingGuard {
 public:
  // The level is counted before check() is asked, because a constructor cannot return an error.
  // The destructor takes it back on failure too, so the count stays balanced.
  explicit NestingGuard(ParseContext& ctx) noexcept : ctx_(ctx) { ++ctx_.nesting; }
  ~NestingGuard() { --ctx_.nesting; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;

  // Logs and fails when the level just entered is one too many; `at` is the
  // token that opens it.
  Result<void> check(const Token& at) const {
    // A level equal to the limit still passes; the next one fails.
    if (ctx_.nesting <= kMaxExpressionNesting) return {};
    logError("Expression nests deeper than {} levels at line {}:{}.", kMaxExpressionNesting, at.line,
             at.column);
    return fail(Error::ExpressionNestingTooDeep);
  }

 private:
  ParseContext& ctx_;
};

Result<void> parseUnary(ParseContext& ctx);

// Both operands come from parseUnary, so a leading minus belongs to the base and is applied before
// the power. Repeated powers group from the left: a, b and c joined by two power signs become a b
// pow c pow.
Result<void> parsePower(ParseContext& ctx) {
  if (auto r = parseUnary(ctx); !r) return r;
  for (;;) {
    auto token = peek(ctx);
    if (!token) return fail(token.error());
    if (token->kind != TokenKind::Pow) return {};
    ++ctx.cursor;
    if (auto r = parseUnary(ctx); !r) return r;
    if (auto r = emitOperator(ctx.column, powOperator); !r) return r;
  }
}

// One left-associative level: operands from `lower`, operators of `kinds`.
template <Result<void> (*lower)(ParseContext&)>
Result<void> parseBinaryLevel(ParseContext& ctx, TokenKindSet kinds) {
  if (auto r = lower(ctx); !r) return r;
  // Emitting each operator right after its right operand gives the left grouping: 8 - 3 - 2
  // becomes 8 3 - 2 -, which is 3. A token outside `kinds` is not taken, so the level above can
  // test it.
  for (;;) {
    auto token = peek(ctx);
    if (!token) return fail(token.error());
    if (!kinds.contains(token->kind)) return {};
    ++ctx.cursor;
    if (auto r = lower(ctx); !r) return r;
    if (auto r = emitOperator(ctx.column, binaryOperator(nodeKindOf(token->kind))); !r) return r;
  }
}

Result<void> parseMultiplicative(ParseContext& ctx) {
  return parseBinaryLevel<parsePower>(ctx, TokenKindSet{TokenKind::Times, TokenKind::Div});
}

// Operands come from the multiplicative level, so 1 + 2 * 3 is written 1 2 3 * +, with the product
// finished before the sum.
Result<void> parseAdditive(ParseContext& ctx) {
  return parseBinaryLevel<parseMultiplicative>(ctx, TokenKindSet{TokenKind::Plus, TokenKind::Minus});
}

// Without a dollar sign this is just parsePrimary. Otherwise each argument is parsed as a full
// expression, which leaves their code in written order ahead of the function's operator.
Result<void> parseCall(ParseContext& ctx) {
  auto dollar = peek(ctx);
  if (!dollar) return fail(dollar.error());
  if (dollar->kind != TokenKind::DollarSign) return parsePrimary(ctx);
  ++ctx.cursor;
  auto nameToken = TokenCursor::expect(ctx.project, ctx.tokens, ctx.cursor, TokenKind::Id);
  if (!nameToken) return fail(nameToken.error());
  const Operator* entry = findSpecialFunction(nameToken->text);
  if (entry == nullptr) {
    logError("Invalid special function '{}' in table column expression at line {}:{}.", nameToken->text,
             nameToken->line, nameToken->column);
    return fail(Error::TableColumnExpressionSpecialFunctionUnrecognized);
  }
  // A copy, because operandCount differs from call to call and the entry found is shared by all
  // calls of the function.
  Operator record = *entry;
  if (auto r = TokenCursor::expect(ctx.project, ctx.tokens, ctx.cursor, TokenKind::Lparen); !r) {
    return fail(r.error());
  }
  // A function without a stated maximum takes any number of arguments, and one without a minimum
  // needs none.
  const std::uint64_t limit = record.maxArgs.value_or(std::numeric_limits<std::uint64_t>::max());
  const std::uint64_t least = record.minArgs.value_or(0);
  std::uint64_t count = 0;
  // The maximum is enforced by leaving the loop. With a limit of 2, a third argument is never
  // parsed: the comma before it is taken, and the check for the closing parenthesis then fails on
  // its first token.
  for (std::uint64_t turn = 0; turn < limit; ++turn) {
    const std::size_t before = ctx.column.code.size();
    if (auto r = parseExpression(ctx, kArgumentTerminators); !r) return r;
    if (ctx.column.code.size() > before) ++count;
    auto next = peek(ctx);
    if (!next) return fail(next.error());
    if (next->kind != TokenKind::Comma) break;
    ++ctx.cursor;
  }
  auto close = TokenCursor::expect(ctx.project, ctx.tokens, ctx.cursor, TokenKind::Rparen);
  if (!close) return fail(close.error());
  // Later stages learn from this how many operands to take off the stack; bindPlain pops exactly
  // this many.
  record.operandCount = count;
  if (count < least) {
    logError(
        "Function {} got the wrong number parameters at line {}:{}. Got: '{}', Required: '{}', Max: '{}'.",
        nameToken->text, close->line, close->column, count, least, limit);
    return fail(Error::SpecialFunctionWrongNumberOfParameters);
  }
  return emitOperator(ctx.column, record);
}

// The operator is emitted after the recursive call, so two minus signs before x give x, minus,
// minus. Each sign holds a nesting level while its operand is parsed, which makes a long run of
// signs count against the limit.
Result<void> parseUnary(ParseContext& ctx) {
  auto token = peek(ctx);
  if (!token) return fail(token.error());
  if (token->kind != TokenKind::Minus) return parseCall(ctx);
  NestingGuard guard(ctx);
  if (auto r = guard.check(*token); !r) return r;
  ++ctx.cursor;
  if (auto r = parseUnary(ctx); !r) return r;
  return emitOperator(ctx.column, unaryMinusOperator);
}

// A name must fit the StringCell that carries it to the interpreter.
Result<void> checkNameLength(std::string_view name, const Token& token) {
  // A name of exactly kSize bytes still fits.
  if (name.size() <= StringCell::kSize) return {};
  logError("Name '{}' is too long at line {}:{}. Max: {}, Got: {}.", name, token.line, token.column,
           StringCell::kSize, name.size());
  return fail(Error::TableColumnStringTooLong);
}

Result<void> parseIndexVariable(ParseContext& ctx, const Token& token) {
  const std::string_view digits = token.captures[1];
  std::uint64_t level = 0;
  // from_chars stops at the first character that is no digit and still reports success, so the end
  // pointer is tested as well. A number too large for 64 bits is reported as an overflow, anything
  // else as an invalid character.
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), level);
  if (ec != std::errc{} || end != digits.data() + digits.size()) {
    logInvalidIntegerFormat(token.line, token.column, token.text);
    return fail(ec == std::errc::result_out_of_range ? Error::Overflow : Error::InvalidCharacter);
  }
  // t1 ... tN read work columns 1 ... N, filled from the enclosing tables'
  // rows: there must be a table at that level.
  if (level > ctx.nestingDepth) {
    logError(
        "Index {} at line {}:{} reads the rows of enclosing table {}, but the table is nested in {} tables.",
        token.text, token.line, token.column, level, ctx.nestingDepth);
    return fail(Error::TableIndexLevelTooHigh);
  }
  // Level N needs work columns 0 to N, so the highest level allowed is one below the limit.
  if (level >= kMaxWorkColumns) {
    logError("Index {} at line {}:{} needs more than {} work columns.", token.text, token.line, token.column,
             kMaxWorkColumns);
    return fail(Error::TableWorkColumnsExceeded);
  }
  // Only a strictly higher level replaces the position, so it stays at the first use of the
  // highest index. The runner quotes it when the same definition later runs under fewer tables.
  if (level > ctx.definition.maxIndexLevel) {
    ctx.definition.maxIndexLevel = level;
    ctx.definition.maxIndexLevelAt = SourcePosition{token.line, token.column};
  }
  return emitOperator(ctx.column, indexOperator(level));
}

Result<void> parseStringLiteral(ParseContext& ctx, const Token& token) {
  auto cell = stringLiteralCell(token);
  if (!cell) return fail(cell.error());
  return emitStringLiteral(ctx.column, *cell);
}

Result<void> parseNumberLiteral(ParseContext& ctx, const Token& token) {
  if (token.kind == TokenKind::Integer) {
    auto value = parseIntegerText(token.text);
    if (!value) {
      logInvalidIntegerFormat(token.line, token.column, token.text);
      return fail(value.error());
    }
    return emitIntLiteral(ctx.column, *value);
  }
  Result<double> value = guardAllocation([&] { return parseFloatText(token.text); });
  if (!value) {
    // Running out of memory is no fault of the literal's text, so it is passed on without the
    // format message.
    if (value.error() != Error::OutOfMemory) logInvalidFloatFormat(token.line, token.column, token.text);
    return fail(value.error());
  }
  return emitFloatLiteral(ctx.column, *value);
}

// The self token is already taken. The code is written as index, name, operator: self.x[t - 1]
// becomes t 1 - 'x' SelfRef. The binder pops the name first, so this order must hold.
Result<void> parseSelfReference(ParseContext& ctx) {
  if (auto r = TokenCursor::expect(ctx.project, ctx.tokens, ctx.cursor, TokenKind::Dot); !r) {
    return fail(r.error());
  }
  auto nameToken = TokenCursor::expectOneOf(ctx.project, ctx.tokens, ctx.cursor, kNameKinds);
  if (!nameToken) return fail(nameToken.error());
  const std::string_view name = tokenText(*nameToken);
  if (auto r = TokenCursor::expect(ctx.project, ctx.tokens, ctx.cursor, TokenKind::Lbracket); !r) {
    return fail(r.error());
  }
  auto isRange = parseIndexElement(ctx, kSelfIndexTerminators);
  if (!isRange) return fail(isRange.error());
  if (*isRange) {
    logError("Ranges are not supported in self references. See reference to table column '{}' at line {}:{}.",
             nameToken->text, nameToken->line, nameToken->column);
    return fail(Error::TableColumnSelfrefInvalid);
  }
  if (auto r = TokenCursor::expect(ctx.project, ctx.tokens, ctx.cursor, TokenKind::Rbracket); !r) {
    return fail(r.error());
  }
  // The definition holds all its columns before any is parsed, so a reference may name a column
  // declared further down, or the very column being parsed.
  const TableColumn* referenced = ctx.definition.columns.find(name);
  if (referenced == nullptr) {
    logError("Column '{}' not found in self table at line {}:{}.", nameToken->text, nameToken->line,
             nameToken->column);
    return fail(Error::TableColumnSelfrefNotFound);
  }
  if (auto r = checkNameLength(name, *nameToken); !r) return r;
  // The declared type is enough here; the referenced column need not be compiled yet.
  const DataType type = referenced->type;
  if (auto r = emitStringLiteral(ctx.column, StringCell::fromText(name)); !r) return r;
  // Two operands, the index and the name, and a result length of 1, since ranges were refused
  // above.
  return emitOperator(ctx.column, Operator{2, std::nullopt, std::nullopt, 0, 1, NodeKind::SelfRef, type});
}

// The names {a, b} give a.b, the same dotted form under which the runner looks up nested
// hypertables. The string may throw while it grows, and that must not leave a noexcept function.
Result<std::string> joinPath(std::span<const std::string_view> names) noexcept {
  try {
    std::string path;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i > 0) path += '.';
      path += names[i];
    }
    return path;
  } catch (const std::bad_alloc&) {
    return fail(Error::OutOfMemory);
  }
}

// Expects names that already passed checkNameLength, as those from parseIdPath have, so each fits
// its cell.
Result<Column> idListColumn(std::span<const std::string_view> names) noexcept {
  auto cells = NdArray<StringCell>::create({names.size()});
  if (!cells) return fail(cells.error());
  for (std::size_t i = 0; i < names.size(); ++i) (*cells)[i] = StringCell::fromText(names[i]);
  return Column(std::move(*cells));
}

Result<void> parseTableReference(ParseContext& ctx, const Token& first) {
  --ctx.cursor;  // the path starts at the name just taken
  auto names = parseIdPath(ctx);
  if (!names) return fail(names.error());
  if (names->size() < 2) {
    logError(
        "Reference to {} is invalid at line {}:{}. Multiple ids are required. Use 'self.col_name' to refer "
        "to a tables own columns.",
        names->front(), first.line, first.column);
    return fail(Error::HypertableRefWrongNumberOfIndices);
  }
  // The last name is the column and all before it form the table's path: a.b.c[...] reads column c
  // of table a.b.
  const std::string_view columnName = names->back();
  auto path = joinPath(std::span(*names).first(names->size() - 1));
  if (!path) return fail(path.error());
  const Hypertable* table = ctx.project.hypertables.find(*path);
  if (table == nullptr) {
    logError("Table '{}' not found, referenced in expression at line {}:{}.", *path, first.line,
             first.column);
    return fail(Error::TableColumnSelfrefNotFound);
  }
  const Column* referenced = table->findColumn(columnName);
  if (referenced == nullptr) {
    logError("Column'{}' not found in table '{}', referenced in expression at line {}:{}.", columnName, *path,
             first.line, first.column);
    return fail(Error::TableColumnSelfrefNotFound);
  }
  // Shapes and row counts are fixed when a table runs or an input is read;
  // a reference to one that has not is refused here, before it could be
  // evaluated against a column without cells.
  if (referenced->isUnsized()) {
    logError(
        "Table '{}' has no rows yet, referenced in expression at line {}:{}. Declare it before the tables "
        "that read it.",
        *path, first.line, first.column);
    return fail(Error::TableReferenceNotComputed);
  }
  const std::span<const std::uint64_t> shape = referenced->shape();
  std::uint64_t axis = 0;
  // Each range multiplies this by its axis length and a single index leaves it alone. For a shape
  // of [4, 3], [t, :] gives 3, [:, :] gives 12 and [t, 0] gives 1.
  std::uint64_t resultLength = 1;
  Token last = first;  // the token the index loop took last
  for (;;) {
    auto isRange = parseIndexElement(ctx, kTableIndexTerminators);
    if (!isRange) return fail(isRange.error());
    if (*isRange) {
      // Tested before shape[axis] is read. A surplus single index reads no axis length, so it can
      // wait for the count after the loop.
      if (axis >= shape.size()) {
        logError("Reference to '{}' got too many indices at line {}:{}. Got: {}, Expected: '{}' .", *path,
                 last.line, last.column, axis + 1, shape.size());
        return fail(Error::HypertableRefWrongNumberOfIndices);
      }
      if (__builtin_mul_overflow(resultLength, shape[axis], &resultLength)) {
        logError("Reference to '{}' at line {}:{} selects too many elements.", *path, first.line,
                 first.column);
        return fail(Error::Overflow);
      }
    }
    ++axis;
    auto next = peek(ctx);
    if (!next) return fail(next.error());
    last = *next;
    if (next->kind != TokenKind::Comma) break;
    ++ctx.cursor;
  }
  auto close = TokenCursor::expect(ctx.project, ctx.tokens, ctx.cursor, TokenKind::Rbracket);
  if (!close) return fail(close.error());
  // One index per axis of the column itself: a quoted name holding a dot
  // makes the path shorter than the axes it addresses.
  if (axis != shape.size()) {
    logError("reference to {} expects {} indices at line {}:{}. Got '{}' .", *path, shape.size(), close->line,
             close->column, axis);
    return fail(Error::HypertableRefWrongNumberOfIndices);
  }
  // The whole path, column name included, goes in after the indices, because the binder must pop
  // it first to learn how many axes to expect.
  auto idList = idListColumn(*names);
  if (!idList) return fail(idList.error());
  if (auto r = emitColumnValue(ctx.column, std::move(*idList)); !r) return r;
  // One operand per axis plus the id list. A range counts as one here although it put two bounds
  // and a marker into the code, so [t, :] gives 3.
  return emitOperator(ctx.column, Operator{axis + 1, std::nullopt, std::nullopt, 0, resultLength,
                                           NodeKind::HypertableRef, referenced->type()});
}

}  // namespace

// Comparisons group from the left, so 1 < 2 == true becomes 1 2 < true ==. Without terminators, as
// for a whole column, only a semicolon ends the expression successfully.
Result<void> parseExpression(ParseContext& ctx, std::optional<TokenKindSet> terminators) {
  {
    auto start = peek(ctx);
    if (!start) return fail(start.error());
    NestingGuard guard(ctx);
    if (auto r = guard.check(*start); !r) return r;
    if (auto r = parseAdditive(ctx); !r) return r;
  }
  for (;;) {
    auto token = TokenCursor::get(ctx.project, ctx.tokens, ctx.cursor);
    if (!token) return fail(token.error());
    ++ctx.cursor;
    // The cursor steps back so that the caller finds the terminator still in front of it; a
    // semicolon, by contrast, is taken.
    if (terminators && terminators->contains(token->kind)) {
      --ctx.cursor;
      return {};
    }
    if (kComparisonKinds.contains(token->kind)) {
      if (auto r = parseAdditive(ctx); !r) return r;
      if (auto r = emitOperator(ctx.column, binaryOperator(nodeKindOf(token->kind))); !r) return r;
      continue;
    }
    if (token->kind == TokenKind::Semicolon) return {};
    // Reached when a complete operand is followed by something that neither continues nor ends it,
    // such as the second number in 1 2.
    logError("Expected an expression at line {}:{}. Got: {}.", token->line, token->column, token->text);
    return fail(Error::TableColumnExpressionOperationExpected);
  }
}

// Returns true for a full range and false for a single index, and leaves the terminator for the
// caller. A lone colon is written as two open bounds followed by the range operator, the three
// entries that the binder takes back off.
Result<bool> parseIndexElement(ParseContext& ctx, TokenKindSet terminators) {
  auto token = peek(ctx);
  if (!token) return fail(token.error());
  if (token->kind == TokenKind::Colon) {
    ++ctx.cursor;
    if (auto r = emitColumnValue(ctx.column, openRangeBound()); !r) return fail(r.error());
    auto next = peek(ctx);
    if (!next) return fail(next.error());
    if (terminators.contains(next->kind)) {
      if (auto r = emitColumnValue(ctx.column, openRangeBound()); !r) return fail(r.error());
      if (auto r = emitOperator(ctx.column, rangeOperator); !r) return fail(r.error());
      return true;
    }
    // The bound is parsed before the range is refused, so a mistake inside it is reported as such.
    if (auto r = parseExpression(ctx, terminators | kColon); !r) return fail(r.error());
    logError("Partial ranges are not supported at line {}:{}.", next->line, next->column);
    return fail(Error::NotImplemented);
  }
  // With the colon as a terminator, 1:5 stops after the 1 and gets the message about partial
  // ranges below, not one about a missing expression.
  if (auto r = parseExpression(ctx, terminators | kColon); !r) return fail(r.error());
  auto next = peek(ctx);
  if (!next) return fail(next.error());
  if (next->kind != TokenKind::Colon) return false;
  logError("Partial ranges are not supported at line {}:{}.", next->line, next->column);
  return fail(Error::NotImplemented);
}

Result<void> parsePrimary(ParseContext& ctx) {
  auto token = TokenCursor::get(ctx.project, ctx.tokens, ctx.cursor);
  if (!token) return fail(token.error());
  ++ctx.cursor;
  switch (token->kind) {
    case TokenKind::T: return emitOperator(ctx.column, tOperator);
    case TokenKind::Tn: return parseIndexVariable(ctx, *token);
    // Parentheses leave nothing in the code; the order alone carries the grouping. (1 + 2) * 3
    // becomes 1 2 + 3 *.
    case TokenKind::Lparen: {
      if (auto r = parseExpression(ctx, TokenKindSet{TokenKind::Rparen}); !r) return r;
      auto close = TokenCursor::expect(ctx.project, ctx.tokens, ctx.cursor, TokenKind::Rparen);
      if (!close) return fail(close.error());
      return {};
    }
    case TokenKind::String: return parseStringLiteral(ctx, *token);
    case TokenKind::Integer:
    case TokenKind::Float: return parseNumberLiteral(ctx, *token);
    case TokenKind::Boolean: return emitBoolLiteral(ctx.column, token->text == "true");
    case TokenKind::Self: return parseSelfReference(ctx);
    case TokenKind::Id:
    case TokenKind::Nid: return parseTableReference(ctx, *token);
    default: break;
  }
  logError("Expected an expression at line {}:{}. Got: '{}'.", token->line, token->column, token->text);
  return fail(Error::TableColumnExpressionTermExpected);
}

// Expects the cursor on a name, since the first token's kind is not tested here. It stops just
// past the left bracket, where the first index begins. The list returned holds at least one name,
// so callers may use front() and back().
Result<std::vector<std::string_view>> parseIdPath(ParseContext& ctx) {
  std::vector<std::string_view> names;
  auto addName = [&](const Token& token) -> Result<void> {
    const std::string_view name = tokenText(token);
    if (auto r = checkNameLength(name, token); !r) return r;
    try {
      names.push_back(name);
    } catch (const std::bad_alloc&) {
      return fail(Error::OutOfMemory);
    }
    return {};
  };
  auto first = TokenCursor::get(ctx.project, ctx.tokens, ctx.cursor);
  if (!first) return fail(first.error());
  ++ctx.cursor;
  if (auto r = addName(*first); !r) return fail(r.error());
  for (;;) {
    auto token = TokenCursor::get(ctx.project, ctx.tokens, ctx.cursor);
    if (!token) return fail(token.error());
    ++ctx.cursor;
    if (token->kind == TokenKind::Lbracket) return names;
    if (token->kind != TokenKind::Dot) {
      logError("Expected a dot '.' or a left bracket '[' at line {}:{}. Got {}", token->line, token->column,
               token->text);
      return fail(Error::TableColumnExpressionRefNamesDotLbraceExpected);
    }
    auto name = TokenCursor::expectOneOf(ctx.project, ctx.tokens, ctx.cursor, kNameKinds);
    if (!name) return fail(name.error());
    if (auto r = addName(*name); !r) return fail(r.error());
  }
}

Result<void> parseColumnExpression(Project& project, TableDefinition& definition, TableColumn& column,
                                   std::span<const Token> tokens, std::uint64_t nestingDepth) {
  // A copy, because exprTokenIndex must go on naming the expression's first token: compileTable
  // looks it up again for the type check.
  std::size_t cursor = column.exprTokenIndex;
  ParseContext ctx{project, definition, column, tokens, cursor, nestingDepth, 0};
  return parseExpression(ctx, std::nullopt);
}

}  // namespace keelo
