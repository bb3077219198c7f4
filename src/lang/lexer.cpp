#include "lang/lexer.hpp"

#include <bit>
#include <cstdint>
#include <new>
#include <utility>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "log/logger.hpp"
#include "platform/panic.hpp"

namespace keelo {

// Entries 17 and 47 hold raw line-feed, TAB and carriage-return bytes; every
// other backslash is a PCRE2 escape.
const std::array<TokenPattern, kTokenPatternCount> tokenPatterns = {{
    {R"(^(vtable)$)", TokenKind::Vtable},
    {R"(^(source)$)", TokenKind::Source},
    {R"(^(config)$)", TokenKind::Config},
    {R"(^(python)$)", TokenKind::Python},
    {R"(^(python_path)$)", TokenKind::PythonPath},
    {R"(^(?s)```(.*?)```$)", TokenKind::Script},
    {R"(^(name)$)", TokenKind::Name},
    {R"(^(table)$)", TokenKind::Table},
    {R"(^(nrows)$)", TokenKind::Nrows},
    {R"(^(type)$)", TokenKind::Type},
    {R"(^(distinct)$)", TokenKind::Distinct},
    {R"(^(columns)$)", TokenKind::Columns},
    {R"(^(vtables)$)", TokenKind::Vtables},
    {R"(^(input)$)", TokenKind::Input},
    {R"(^(self)$)", TokenKind::Self},
    {R"(^(\$)$)", TokenKind::DollarSign},
    {"^(//[^\n]*)$", TokenKind::Comment},
    {R"(^(/\*.*?\*/)$)", TokenKind::Comment},
    {R"(^(/\*.*?)$)", TokenKind::CommentMultilineStart},
    {R"(^(t)$)", TokenKind::T},
    {R"(^(t)([0-9]+)$)", TokenKind::Tn},
    {R"(^(\{)$)", TokenKind::Lbrace},
    {R"(^(\})$)", TokenKind::Rbrace},
    {R"(^(==)$)", TokenKind::Eq},
    {R"(^(!=)$)", TokenKind::Neq},
    {R"(^(<)$)", TokenKind::Lt},
    {R"(^(>)$)", TokenKind::Gt},
    {R"(^(<=)$)", TokenKind::Lte},
    {R"(^(>=)$)", TokenKind::Gte},
    {R"(^(:)$)", TokenKind::Colon},
    {R"(^(,)$)", TokenKind::Comma},
    {R"(^(;)$)", TokenKind::Semicolon},
    {R"(^(\[)$)", TokenKind::Lbracket},
    {R"(^(\])$)", TokenKind::Rbracket},
    {R"(^(\()$)", TokenKind::Lparen},
    {R"(^(\))$)", TokenKind::Rparen},
    {R"(^(\.)$)", TokenKind::Dot},
    {R"(^(\+)$)", TokenKind::Plus},
    {R"(^(-)$)", TokenKind::Minus},
    {R"(^(\*)$)", TokenKind::Times},
    {R"(^(/)$)", TokenKind::Div},
    {R"(^(\^)$)", TokenKind::Pow},
    {R"(^(['"])(.*?)\1$)", TokenKind::String},
    {R"(^(true|false)$)", TokenKind::Boolean},
    {R"(^[0-9]+$)", TokenKind::Integer},
    {R"(^([0-9]+\.[0-9]*|[0-9]*\.[0-9]+)$)", TokenKind::Float},
    {"^([ \t\n\r]+)$", TokenKind::Whitespace},
    {R"(^([a-zA-Z_][a-zA-Z0-9_]*)$)", TokenKind::Id},
    {R"re(^(?:"([^"]*)"n|'([^']*)'n)$)re", TokenKind::Nid},
}};

bool pcre2NewlineIsLf() noexcept {
  std::uint32_t newline = 0;
  if (pcre2_config_8(PCRE2_CONFIG_NEWLINE, &newline) < 0) return false;
  return newline == PCRE2_NEWLINE_LF;
}

namespace {

// One bit per pattern, bit i for entry i of tokenPatterns.
using PatternMask = std::uint64_t;
static_assert(kTokenPatternCount <= 64);
constexpr int kNoPattern = -1;

struct CodeFree {
  void operator()(pcre2_code_8* code) const noexcept { pcre2_code_free_8(code); }
};
struct MatchDataFree {
  void operator()(pcre2_match_data_8* data) const noexcept { pcre2_match_data_free_8(data); }
};

// The string pattern's back reference keeps PCRE2's DFA matcher from
// continuing its partial matches, which would make a long unclosed string
// quadratic to scan. This form without one matches and partially matches
// exactly the same texts (a quote, bytes other than a line feed, the same
// quote); the table's pattern still gives the captures.
constexpr std::string_view kStringScanPattern = R"(^(?:'.*'|".*")$)";

struct CompiledPattern {
  std::unique_ptr<pcre2_code_8, CodeFree> code;
  // Made once and reused: a pattern is matched by one thread at a time.
  std::unique_ptr<pcre2_match_data_8, MatchDataFree> matchData;
  // What the scan matches candidates with when it is not `code`.
  std::unique_ptr<pcre2_code_8, CodeFree> scanCode;
  std::unique_ptr<pcre2_match_data_8, MatchDataFree> scanMatchData;
  TokenKind kind{};

  const pcre2_code_8* scanner() const noexcept { return scanCode ? scanCode.get() : code.get(); }
  pcre2_match_data_8* scannerData() const noexcept {
    return scanMatchData ? scanMatchData.get() : matchData.get();
  }
};

// What the patterns say of one candidate: the patterns that match it or some
// longer text beginning with it (the only ones worth trying on a longer
// candidate from the same start), and the first pattern that matches it.
struct CandidateState {
  PatternMask alive = 0;
  int firstMatch = kNoPattern;
};

bool isDropped(TokenKind kind) noexcept {
  return kind == TokenKind::Comment || kind == TokenKind::CommentMultilineStart ||
         kind == TokenKind::Whitespace;
}

}  // namespace

struct Lexer::Impl {
  std::array<CompiledPattern, kTokenPatternCount> patterns;
  // The state of every one-byte candidate, worked out once.
  std::array<CandidateState, 256> firstByte;

  // Incremental matching. Matching every candidate from its first byte makes
  // a long token (a script, an identifier, a line comment, an unclosed name
  // literal running to the end of the text) quadratic. PCRE2's DFA matcher
  // can continue a match with the next byte (PCRE2_DFA_RESTART) whenever it
  // stopped at the end of the subject wanting more (a hard partial match),
  // so a pattern whose candidate may still grow costs one byte per step;
  // whether the candidate matches as it stands is asked of a copy of that
  // state, ended there. A pattern with back references (which the DFA
  // matcher lacks) is matched whole each time.
  static constexpr std::size_t kWorkspaceSize = 1000;
  static constexpr std::size_t kIncrementalFrom = 8;
  struct Progress {
    std::size_t start = 0;   // where the candidate of the saved state begins
    std::size_t length = 0;  // how many of its bytes the state has consumed
    bool restartable = false;
  };
  std::array<bool, kTokenPatternCount> dfaCapable{};
  std::array<std::array<int, kWorkspaceSize>, kTokenPatternCount> workspaces{};
  std::array<int, kWorkspaceSize> endWorkspace{};
  std::array<Progress, kTokenPatternCount> progress{};

  enum class Probe : std::uint8_t { none, partial, full };

  // The block-comment opener does not count once its candidate holds a "*/"
  // at or after its third byte; every longer candidate holds it too, so the
  // pattern is dropped for good. `from` is where a "*/" may begin: a
  // candidate whose one byte shorter self counted can only have gained one
  // at its end.
  static Probe counted(const CompiledPattern& pattern, std::string_view candidate,
                       std::size_t from = 2) noexcept {
    if (pattern.kind == TokenKind::CommentMultilineStart &&
        candidate.find("*/", from < 2 ? 2 : from) != std::string_view::npos) {
      return Probe::none;
    }
    return Probe::full;
  }

  // Matches one pattern against a whole candidate. A soft partial match
  // tells whether a longer candidate could still match: PCRE2 reports a
  // partial match whenever its matching reached the end of the subject
  // wanting more.
  Probe probe(std::size_t index, std::string_view candidate) const noexcept {
    const CompiledPattern& pattern = patterns[index];
    int rc = pcre2_match_8(pattern.scanner(), reinterpret_cast<PCRE2_SPTR8>(candidate.data()),
                           candidate.size(), 0, PCRE2_PARTIAL_SOFT, pattern.scannerData(), nullptr);
    if (rc >= 0) return counted(pattern, candidate);
    if (rc == PCRE2_ERROR_NOMATCH) return Probe::none;
    // A partial match, or a matching error (which counts as no match for this
    // candidate but proves nothing about longer ones).
    return Probe::partial;
  }

  // The same for the candidate text[start, start + length), continuing the
  // saved partial match of text[start, start + length - 1) when there is one.
  Probe probeFrom(std::size_t index, std::string_view text, std::size_t start, std::size_t length) noexcept {
    std::string_view candidate = text.substr(start, length);
    Progress& saved = progress[index];
    bool resume = saved.restartable && saved.start == start && saved.length + 1 == length;
    // Short candidates are matched whole: that is cheaper than the DFA.
    if (!dfaCapable[index] || (!resume && length < kIncrementalFrom)) return probe(index, candidate);
    const CompiledPattern& pattern = patterns[index];
    std::string_view subject = resume ? candidate.substr(length - 1) : candidate;
    int rc = pcre2_dfa_match_8(pattern.scanner(), reinterpret_cast<PCRE2_SPTR8>(subject.data()),
                               subject.size(), 0, PCRE2_PARTIAL_HARD | (resume ? PCRE2_DFA_RESTART : 0U),
                               pattern.scannerData(), nullptr, workspaces[index].data(), kWorkspaceSize);
    saved = Progress{start, length, rc == PCRE2_ERROR_PARTIAL};
    const std::size_t newFrom = resume ? length - 2 : 2;
    if (rc == PCRE2_ERROR_PARTIAL) {
      // A longer candidate may match; end the subject here on a copy of the
      // state to learn whether this one does.
      endWorkspace = workspaces[index];
      int end =
          pcre2_dfa_match_8(pattern.scanner(), reinterpret_cast<PCRE2_SPTR8>(subject.data() + subject.size()),
                            0, 0, PCRE2_PARTIAL_SOFT | PCRE2_DFA_RESTART, pattern.scannerData(), nullptr,
                            endWorkspace.data(), kWorkspaceSize);
      if (end >= 0) return counted(pattern, candidate, newFrom);
      if (end == PCRE2_ERROR_PARTIAL || end == PCRE2_ERROR_NOMATCH) return Probe::partial;
      saved.restartable = false;
      return probe(index, candidate);
    }
    if (rc >= 0) return counted(pattern, candidate, newFrom);
    if (rc == PCRE2_ERROR_NOMATCH) return Probe::none;
    // The DFA matcher gave up (its workspace is too small, say).
    return probe(index, candidate);
  }

  CandidateState extend(PatternMask alive, std::string_view candidate) const noexcept {
    CandidateState state;
    while (alive != 0) {
      auto index = static_cast<std::size_t>(std::countr_zero(alive));
      alive &= alive - 1;
      Probe result = probe(index, candidate);
      if (result == Probe::none) continue;
      state.alive |= PatternMask{1} << index;
      if (result == Probe::full && state.firstMatch == kNoPattern) state.firstMatch = static_cast<int>(index);
    }
    return state;
  }

  // The state of text[start, start + length) from the patterns alive for the
  // candidate one byte shorter.
  CandidateState extendFrom(PatternMask alive, std::string_view text, std::size_t start,
                            std::size_t length) noexcept {
    CandidateState state;
    while (alive != 0) {
      auto index = static_cast<std::size_t>(std::countr_zero(alive));
      alive &= alive - 1;
      Probe result = probeFrom(index, text, start, length);
      if (result == Probe::none) continue;
      state.alive |= PatternMask{1} << index;
      if (result == Probe::full && state.firstMatch == kNoPattern) state.firstMatch = static_cast<int>(index);
    }
    return state;
  }

  // The groups 1 to n of a plain match of the pattern that gave the token
  // its kind.
  TokenCaptures captures(std::size_t index, std::string_view text) const noexcept {
    const CompiledPattern& pattern = patterns[index];
    int rc = pcre2_match_8(pattern.code.get(), reinterpret_cast<PCRE2_SPTR8>(text.data()), text.size(), 0, 0,
                           pattern.matchData.get(), nullptr);
    KEELO_CHECK(rc > 0, "a token pattern does not match the text it was chosen for");
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer_8(pattern.matchData.get());
    TokenCaptures result;
    for (int group = 1; group < rc; ++group) {
      PCRE2_SIZE start = ovector[2 * group];
      PCRE2_SIZE end = ovector[2 * group + 1];
      result.push(start <= end && end <= text.size() ? text.substr(start, end - start) : std::string_view{});
    }
    return result;
  }
};

Lexer::Lexer(std::unique_ptr<Impl> impl) noexcept : impl_(std::move(impl)) {}
Lexer::Lexer(Lexer&&) noexcept = default;
Lexer& Lexer::operator=(Lexer&&) noexcept = default;
Lexer::~Lexer() = default;

Result<Lexer> Lexer::create() {
  if (!pcre2NewlineIsLf()) {
    logError("The PCRE2 library does not use the line feed as its newline; the token patterns need it.");
    return fail(Error::ScriptSymbolUnrecognized);
  }
  std::unique_ptr<Impl> impl(new (std::nothrow) Impl);
  if (!impl) return fail(Error::OutOfMemory);
  for (std::size_t i = 0; i < kTokenPatternCount; ++i) {
    const TokenPattern& source = tokenPatterns[i];
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code_8* code =
        pcre2_compile_8(reinterpret_cast<PCRE2_SPTR8>(source.pattern.data()), source.pattern.size(),
                        PCRE2_DOLLAR_ENDONLY, &errorCode, &errorOffset, nullptr);
    if (code == nullptr) {
      logError("PCRE2 compilation failed at offset {}: error code {}", errorOffset, errorCode);
      return fail(Error::ScriptSymbolUnrecognized);
    }
    CompiledPattern& compiled = impl->patterns[i];
    compiled.code.reset(code);
    compiled.matchData.reset(pcre2_match_data_create_from_pattern_8(code, nullptr));
    if (!compiled.matchData) return fail(Error::ScriptSymbolUnrecognized);
    compiled.kind = source.kind;
    if (source.kind == TokenKind::String) {
      compiled.scanCode.reset(pcre2_compile_8(reinterpret_cast<PCRE2_SPTR8>(kStringScanPattern.data()),
                                              kStringScanPattern.size(), PCRE2_DOLLAR_ENDONLY, &errorCode,
                                              &errorOffset, nullptr));
      if (!compiled.scanCode) {
        logError("PCRE2 compilation failed at offset {}: error code {}", errorOffset, errorCode);
        return fail(Error::ScriptSymbolUnrecognized);
      }
      compiled.scanMatchData.reset(pcre2_match_data_create_from_pattern_8(compiled.scanCode.get(), nullptr));
      if (!compiled.scanMatchData) return fail(Error::ScriptSymbolUnrecognized);
    }
    std::uint32_t backReferences = 0;
    if (pcre2_pattern_info_8(compiled.scanner(), PCRE2_INFO_BACKREFMAX, &backReferences) != 0)
      backReferences = 1;
    impl->dfaCapable[i] = backReferences == 0;
  }
  constexpr PatternMask kAll = (PatternMask{1} << kTokenPatternCount) - 1;
  // An empty candidate never makes a token: the scan relies on no pattern
  // matching the empty text.
  KEELO_CHECK(impl->extend(kAll, {}).firstMatch == kNoPattern, "a token pattern matches the empty text");
  for (std::size_t byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    impl->firstByte[byte] = impl->extend(kAll, std::string_view(&c, 1));
  }
  return Lexer(std::move(impl));
}

Result<std::vector<Token>> Lexer::tokenize(std::string_view text) {
  Impl& impl = *impl_;
  impl.progress.fill({});
  try {
    std::vector<Token> tokens;
    tokens.reserve(text.size() / 8 + 1);

    std::size_t start = 0;  // where the candidate begins
    std::uint64_t tokenLine = 1, tokenColumn = 1;
    std::uint64_t line = 1, column = 1;  // position of the byte at pos
    bool inComment = false;
    std::uint64_t commentLine = 1, commentColumn = 1;  // where the open block comment starts
    bool candidateEmpty = true;
    CandidateState current;  // the candidate text[start, pos)

    auto emit = [&](int patternIndex, std::string_view tokenText, std::uint64_t endLine,
                    std::uint64_t endColumn) {
      Token token;
      token.text = tokenText;
      token.line = tokenLine;
      token.column = tokenColumn;
      token.endLine = endLine;
      token.endColumn = endColumn;
      token.captures = impl.captures(static_cast<std::size_t>(patternIndex), tokenText);
      token.kind = impl.patterns[static_cast<std::size_t>(patternIndex)].kind;
      tokens.push_back(token);
    };
    auto unrecognized = [&]() -> Result<std::vector<Token>> {
      logError("Unrecognized symbol '{}' at {}:{}", text.substr(start), tokenLine, tokenColumn);
      return fail(Error::ScriptSymbolUnrecognized);
    };

    for (std::size_t pos = 0; pos < text.size(); ++pos) {
      const auto byte = static_cast<unsigned char>(text[pos]);
      if (inComment) {
        if (pos >= 2 && text[pos - 2] == '*' && text[pos - 1] == '/') {
          inComment = false;
          start = pos;
          tokenLine = line;
          tokenColumn = column;
          current = impl.firstByte[byte];  // the next step's candidate is this byte
          candidateEmpty = false;
        }
      } else {
        CandidateState longer = candidateEmpty ? impl.firstByte[byte]
                                               : impl.extendFrom(current.alive, text, start, pos + 1 - start);
        if (!candidateEmpty && current.firstMatch != kNoPattern && longer.firstMatch == kNoPattern) {
          TokenKind kind = impl.patterns[static_cast<std::size_t>(current.firstMatch)].kind;
          if (kind == TokenKind::CommentMultilineStart) {
            inComment = true;
            commentLine = tokenLine;
            commentColumn = tokenColumn;
          } else if (!isDropped(kind)) {
            emit(current.firstMatch, text.substr(start, pos - start), line, column);
          }
          start = pos;
          tokenLine = line;
          tokenColumn = column;
          current = impl.firstByte[byte];
        } else {
          // No pattern can match this candidate or any longer one: the scan
          // would grow it to the end of the text and report it there.
          if (longer.alive == 0) return unrecognized();
          current = longer;
        }
        candidateEmpty = false;
      }
      if (byte == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }

    // A block comment that is never closed would take the rest of the module
    // with it, blocks and all, without a word.
    auto unclosedComment = [](std::uint64_t openLine,
                              std::uint64_t openColumn) -> Result<std::vector<Token>> {
      logError("Block comment at line {}:{} is never closed with '*/'.", openLine, openColumn);
      return fail(Error::CommentUnclosed);
    };
    if (inComment) {
      const bool closedAtEnd = text.size() >= 2 && text.substr(text.size() - 2) == "*/";
      if (!closedAtEnd) return unclosedComment(commentLine, commentColumn);
    } else if (!candidateEmpty) {
      // An empty text gives no token; the parser reports the module empty.
      if (current.firstMatch == kNoPattern) return unrecognized();
      const TokenKind kind = impl.patterns[static_cast<std::size_t>(current.firstMatch)].kind;
      if (kind == TokenKind::CommentMultilineStart) return unclosedComment(tokenLine, tokenColumn);
      if (!isDropped(kind)) emit(current.firstMatch, text.substr(start), line, column);
    }
    return tokens;
  } catch (const std::bad_alloc&) {
    return fail(Error::OutOfMemory);
  }
}

Result<std::vector<Token>> tokenize(std::string_view text) {
  auto lexer = Lexer::create();
  if (!lexer) return fail(lexer.error());
  return lexer->tokenize(text);
}

}  // namespace keelo
