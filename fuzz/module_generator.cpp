/*
 * Turns a stream of random choices into a small keelo model text and the CSV files it reads. It
 * first fixes the shape of the model: inputs, blocks, row counts, the hypertables they give rise
 * to, and each column's type and value bounds. Expressions come after that, so they can refer to
 * columns whose text is not written yet. Each expression carries its type, element count and an
 * interval of possible values, and a builder that sees a possible fault returns nothing, so its
 * caller draws again or falls back to something simple. Some models then get one deliberate fault,
 * whose name goes into the first line of the text for intendedFault to read back.
 */
#include "module_generator.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keelo::fuzz {

namespace {
// The writer, emit, and the reader, intendedFault, share this text. The mark counts only at the
// very start of a module, so nothing may be written before it.
constexpr std::string_view kFaultMark = "// fault: ";
}  // namespace

// The result lies in [0, n). The draw is read as a fraction of 2^64 and scaled: a draw of 2^63
// with n = 10 gives 5, and a draw of 0 gives 0. With n of 0 or 1 no draw is taken, so such a call
// does not shift the choices that follow.
std::uint64_t Choices::below(std::uint64_t n) {
  if (n <= 1) return 0;
  // The high half of a 64 x 64 product: no modulo bias worth the name, and
  // no rejection loop that could spin on fuzzer bytes.
  const unsigned __int128 wide = static_cast<unsigned __int128>(next()) * n;
  return static_cast<std::uint64_t>(wide >> 64);
}

// For p = 20 the answer is yes when below(100) gives 80 to 99. With p = 0 the answer is no but a
// draw is still used, while p of 100 or more answers without one.
bool Choices::percent(unsigned p) {
  if (p >= 100) return true;
  // Counted from the top, so that zero draws say no.
  return below(100) >= 100 - p;
}

// This is SplitMix64: a counter moves by an odd constant and the result is a mixed copy of it. The
// mixing does not feed back into state_, so a seed of 0 works as well as others, and the same seed
// replays the same model.
std::uint64_t SeededChoices::next() {
  state_ += 0x9E3779B97F4A7C15ULL;
  std::uint64_t z = state_;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// Takes up to eight bytes, the first as the lowest. Since below keeps the high half of a product,
// the eighth byte of a group steers a choice most. When the bytes run out the missing ones count
// as zero, so later draws are 0: percent says no below 100, pick takes its first weighted entry,
// and the model comes to a quick end.
std::uint64_t ByteChoices::next() {
  std::uint64_t value = 0;
  for (unsigned i = 0; i < 8 && offset_ < bytes_.size(); ++i, ++offset_) {
    value |= static_cast<std::uint64_t>(bytes_[offset_]) << (8 * i);
  }
  return value;
}

namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kDay = 86400.0;

// ---------------------------------------------------------------------------
// Value types, as keelo's type rules see them
// ---------------------------------------------------------------------------

enum class Ty : std::uint8_t { f32, i32, f64, i64, date, string, boolean, usize };

bool isFloat(Ty t) { return t == Ty::f32 || t == Ty::f64; }
// Booleans, dates and row indexes count as numbers here; string alone does not. Much of the
// generator uses this as the test for whether an operand may enter arithmetic at all.
bool isNumeric(Ty t) { return t != Ty::string; }
// Carried as machine integers: their arithmetic and conversions are checked.
bool isIntegral(Ty t) { return t == Ty::i32 || t == Ty::i64 || t == Ty::date || t == Ty::usize; }

// The order matters only through promote. A float outranks both integer types even when it is
// narrower, so i64 with f32 gives f32, and a date outranks all, so a date plus an f64 stays a
// date. The rank of string is never compared, as callers turn strings away before they promote.
unsigned rankOf(Ty t) {
  switch (t) {
    case Ty::string: return 0;
    case Ty::boolean: return 1;
    case Ty::usize: return 2;
    case Ty::i32: return 3;
    case Ty::i64: return 4;
    case Ty::f32: return 5;
    case Ty::f64: return 6;
    case Ty::date: return 7;
  }
  return 0;
}

// bool counts as i32, then the higher rank wins, the left one on a tie.
Ty promote(Ty a, Ty b) {
  // Raising both booleans first matters beside an index: usize with bool gives i32, not usize. The
  // type of t - (t > 0) in indexInto is i32 for that reason.
  if (a == Ty::boolean) a = Ty::i32;
  if (b == Ty::boolean) b = Ty::i32;
  return rankOf(b) > rankOf(a) ? b : a;
}

// A sum over booleans counts the true ones, so $sum and $sumifs give an index type for them where
// plain arithmetic would give i32.
Ty countBoolAsUsize(Ty t) { return t == Ty::boolean ? Ty::usize : t; }

// Integer values stay far inside their types, so that the bound arithmetic
// in doubles cannot round an overflow away.
double lowestSafe(Ty t) {
  // The limit of 1e15 lies below 2^53, so whole numbers up to it are exact in a double. The lower
  // limit of 0 for usize is what rejects unsigned differences: t - t0 with both in [0, 3] has the
  // bounds [-3, 3] and is refused, while t - 1 passes because the literal makes it i64.
  switch (t) {
    case Ty::f32: return -3.0e38;
    case Ty::f64: return -1.0e300;
    case Ty::i32: return -2.0e9;
    case Ty::i64:
    case Ty::date: return -1.0e15;
    case Ty::boolean:
    case Ty::usize:
    case Ty::string: return 0;
  }
  return 0;
}

double highestSafe(Ty t) {
  switch (t) {
    case Ty::f32: return 3.0e38;
    case Ty::f64: return 1.0e300;
    case Ty::i32: return 2.0e9;
    case Ty::i64:
    case Ty::date:
    case Ty::usize: return 1.0e15;
    case Ty::boolean: return 1;
    case Ty::string: return 0;
  }
  return 0;
}

// Every value an expression can take: [lo, hi], and whether NaN can occur.
// Infinite ends mean an infinity can occur.
struct Bounds {
  double lo = 0;
  double hi = 0;
  bool nan = false;
  // A special interval cannot be used for corner arithmetic, since infinities and NaN would spoil
  // the comparisons. The builders answer it with anything() for float results and with a refusal
  // for integral ones.
  bool special() const { return nan || !std::isfinite(lo) || !std::isfinite(hi); }
};

Bounds point(double v) { return {v, v, false}; }
Bounds anything() { return {-kInf, kInf, true}; }
Bounds hull(const Bounds& a, const Bounds& b) {
  return {std::min(a.lo, b.lo), std::max(a.hi, b.hi), a.nan || b.nan};
}
// An interval that may hold NaN or an infinity is inside nothing, even if its finite end fits.
// Both converts and the range checks of the integer results lean on that.
bool inside(const Bounds& b, double lo, double hi) { return !b.special() && b.lo >= lo && b.hi <= hi; }

// Whether every value converts to `to` without the kernels' conversion fault.
bool converts(const Bounds& b, Ty from, Ty to) {
  // Conversion to a float or a boolean is accepted for any number, because the worst outcome there
  // is an infinity or a plain true. Integral targets need the whole interval inside their safe
  // range: [0, 5e9] converts to i64 but not to i32, which ends at 2e9.
  if ((from == Ty::string) != (to == Ty::string)) return false;
  if (!isIntegral(to)) return true;
  return inside(b, lowestSafe(to), highestSafe(to));
}

Bounds convertBounds(const Bounds& b, Ty to) {
  // Callers check converts first; this only describes the values after the conversion. An end that
  // a float type cannot hold becomes infinite: [0, 1e300] taken to f32 is [0, infinity], which is
  // special from then on.
  if (to == Ty::boolean) return {0, 1, false};
  if (!isFloat(to)) return b;
  Bounds r = b;
  if (r.lo < lowestSafe(to)) r.lo = -kInf;
  if (r.hi > highestSafe(to)) r.hi = kInf;
  return r;
}

// Float results round: a little room on each side, never across zero.
Bounds floatResult(Bounds b, Ty type) {
  // The margin is relative to each end, so [2, 10] grows to about [1.999998, 10.00001] and an end
  // at 0 stays exactly 0. A divisor known to be positive therefore stays positive after rounding.
  // An end pushed past the type's range turns infinite in convertBounds.
  if (b.special()) return anything();
  b.lo -= std::fabs(b.lo) * 1e-6;
  b.hi += std::fabs(b.hi) * 1e-6;
  return convertBounds(b, type);
}

// ---------------------------------------------------------------------------
// Calendar arithmetic for the bounds of dates (proleptic Gregorian, UTC)
// ---------------------------------------------------------------------------

double daysFromCivil(double yearValue, int month, int day) {
  // Years are counted from 1 March, which puts the leap day last, and grouped into eras of 400
  // years or 146097 days. The constant 719468 moves day 0 to 1970-01-01: that date is taken as
  // year 1969, era 4, day 135080 of the era, and 4 * 146097 + 135080 - 719468 is 0. Subtracting
  // 399 makes the division round down for negative years.
  const auto year = static_cast<long long>(yearValue) - (month <= 2 ? 1 : 0);
  const long long era = (year >= 0 ? year : year - 399) / 400;
  const long long yoe = year - era * 400;
  const long long doy = (153LL * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<double>(era * 146097 + doe - 719468);
}

double secondsOf(int year, int month, int day) { return daysFromCivil(year, month, day) * kDay; }

// The inverse of daysFromCivil, reduced to the year. It works in doubles with floor, so seconds
// before 1970 land in the right day and large date bounds do not overflow an integer. For 0 it
// finds era 4, year 369 of the era and January, which belongs to the next calendar year: 369 +
// 1600 + 1 = 1970.
double yearOf(double seconds) {
  const double days = std::floor(seconds / kDay) + 719468;
  const double era = std::floor(days / 146097);
  const double doe = days - era * 146097;
  const double yoe =
      std::floor((doe - std::floor(doe / 1460) + std::floor(doe / 36524) - std::floor(doe / 146096)) / 365);
  const double doy = doe - (365 * yoe + std::floor(yoe / 4) - std::floor(yoe / 100));
  const double mp = std::floor((5 * doy + 2) / 153);
  const double month = mp < 10 ? mp + 3 : mp - 9;
  return yoe + era * 400 + (month <= 2 ? 1 : 0);
}

// What a date column holds: 1899-12 to 2101-02, and 0 (an empty cell).
const Bounds kDateColumnBounds{secondsOf(1899, 12, 1), secondsOf(2101, 2, 1), false};

// ---------------------------------------------------------------------------
// Expressions
// ---------------------------------------------------------------------------

// How tightly an expression's text binds, lowest first: an operand of an
// operator at level L is written bare when its level is at least L (L + 1 on
// the right: every binary operator is left-associative).
enum Level : int { kCompare = 0, kAdditive = 1, kMultiplicative = 2, kPower = 3, kUnary = 4, kPrimary = 5 };

// An expression is kept as finished text plus what is known of its values. The bounds must cover
// each value the text can give at run time, because later builders decide from them alone whether
// an operation can fault. For a string they carry no meaning.
struct Expr {
  std::string text;
  Ty type = Ty::i64;
  std::uint64_t length = 1;  // elements per parent combination, as the type checker counts them
  Bounds bounds;
  int level = kPrimary;
};

// Texts joined in order; g++ 12 warns wrongly (-Wrestrict) about
// "literal" + std::string&&.
template <class... Parts>
std::string cat(const Parts&... parts) {
  std::string text;
  (text += ... += parts);
  return text;
}

// Adds parentheses only where the text would otherwise parse differently. On the right of a minus
// the least level is 2, so b + c (level 1) becomes a - (b + c), while b * c (level 2) stays bare.
std::string operand(const Expr& e, int least) { return e.level >= least ? e.text : "(" + e.text + ")"; }

// ---------------------------------------------------------------------------
// The model
// ---------------------------------------------------------------------------

struct ColumnSpec {
  std::string name;
  Ty type = Ty::f32;
  std::string typeWord;  // empty: declared without a type, which is f32
  std::string informat;  // empty: none
  Bounds bounds;         // every value the column holds, 0 (not yet computed) included
  std::string code;      // the expression or array literal of a table column
};

// Here rows is the number of data rows in csv. Tables can take their row count from an input by
// name, so the two must agree or the planned shapes would be wrong.
struct InputSpec {
  std::string name;
  std::vector<ColumnSpec> columns;
  std::uint64_t rows = 0;
  std::string csv;
  bool typeClause = false;
};

struct Reference {
  std::size_t block = 0;
  std::string alias;  // the name of the reference's hypertable under its parent
  bool named = false;
};

// Vtables and tables share this type and one list. A reference names a vtable that was planned
// earlier, so the references cannot form a cycle and the recursive walks over them end.
struct BlockSpec {
  bool vtable = false;
  std::string name;
  std::uint64_t rows = 1;
  std::string nrowsName;  // empty: the row count is written as a number
  std::vector<Reference> refs;
  std::vector<ColumnSpec> columns;
  // Kept up to date for vtables only. Nothing refers to a table, so its height is not needed and
  // stays 0.
  int height = 0;                  // the longest chain of references below it
  std::vector<std::size_t> uses;   // the hypertables it runs into, in run order
  std::size_t firstTable = kNone;  // the first table that runs it
};

// An input, a table, or one use of a vtable block.
struct Hyper {
  std::vector<std::string> path;  // the root's name, then each alias
  // The first entry is the block's own row count, then its parent's, and so on outward, so entry k
  // is the number of values that t<k> runs through. An index list in a reference has one entry per
  // axis in this same order.
  std::vector<std::uint64_t> shape;
  std::size_t input = kNone;
  std::size_t block = kNone;
  std::size_t seq = 0;  // complete before any hypertable of a higher seq computes a column
};

struct Declaration {
  bool input = false;
  std::size_t index = 0;
};

// A column as a reference sees it. The index columns t, t1 and so on of a block's hypertable have
// no ColumnSpec, so references work on this common form instead.
struct ColumnView {
  std::string name;
  Ty type = Ty::f32;
  Bounds bounds;
};

// What the expressions of one block can use.
struct Scope {
  std::size_t block = kNone;
  std::uint64_t rows = 0;
  int depth = 0;              // t1 ... t<depth> exist at every use
  std::vector<Bounds> index;  // bounds of t, t1 ... t<depth>
  bool evaluated = false;     // some use has rows and parent rows
  std::vector<std::size_t> readable;
  // The hypertable of the block's first use, which compiles its columns:
  // there its rows before t, and its columns before this one at t, are
  // final; the rest still reads 0.
  std::size_t own = kNone;
  // The tables and vtables the first use runs under: shaped when the block
  // compiles, computed only after it (every read gives 0 in that use).
  std::vector<std::size_t> enclosing;
};

// A table reference's hypertable and index list, shared by a value range and
// the conditions that must have its element count.
struct Pattern {
  std::size_t hyper = kNone;
  std::vector<std::string> axes;  // ":" or an index text
  std::uint64_t length = 1;
};

bool isKeyword(std::string_view word) {
  static constexpr std::array<std::string_view, 17> kKeywords = {
      "table",    "vtable",  "config",  "python", "python_path", "source", "name", "nrows", "type",
      "distinct", "columns", "vtables", "input",  "self",        "t",      "true", "false"};
  for (std::string_view keyword : kKeywords) {
    if (word == keyword) return true;
  }
  return false;
}

bool isIdentifier(std::string_view word) {
  // Decides whether a name may appear without quotes. total passes, while t, t0 and t12 would be
  // read as index variables, and Plan Code fails because of its blank.
  if (word.empty() || isKeyword(word)) return false;
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (!letter(word[0])) return false;
  for (char c : word) {
    if (!letter(c) && !digit(c)) return false;
  }
  // t followed by digits is an index variable.
  return !(word[0] == 't' && word.size() > 1 && std::all_of(word.begin() + 1, word.end(), digit));
}

// Holds one model while it is built. The planning steps append to the member lists and store
// indexes into them, so a Generator serves a single run, and the choices it was given must outlive
// it.
class Generator {
 public:
  explicit Generator(Choices& choices) : c_(choices) {}

  // Each step reads what the ones before it stored. Row counts are needed to shape the
  // hypertables, and the bounds of all columns must exist before the first expression, since a
  // block may refer to its own later columns. The fault comes last because it overwrites text that
  // is already complete.
  GeneratedModel run() {
    planInputs();
    planBlocks();
    buildHypertables();
    planColumns();
    for (std::size_t b = 0; b < blocks_.size(); ++b) generateBlock(b);
    if (chance(12)) injectFault();
    return emit();
  }

 private:
  // --- choices -------------------------------------------------------------

  std::uint64_t below(std::uint64_t n) { return c_.below(n); }
  bool chance(unsigned p) { return c_.percent(p); }
  // An index by weight; zero draws give the first entry of nonzero weight.
  std::size_t pick(std::initializer_list<unsigned> weights) {
    // Walks the weights until the draw falls inside one. With {3, 2, 2, 1} and a draw of 5, taking
    // away 3 and then 2 leaves 0, which falls into index 2. A weight of 0 switches an entry off,
    // so callers keep at least one weight above 0.
    std::uint64_t total = 0;
    for (unsigned w : weights) total += w;
    std::uint64_t r = below(total);
    std::size_t i = 0;
    for (unsigned w : weights) {
      if (r < w) return i;
      r -= w;
      ++i;
    }
    return 0;
  }
  template <class T>
  const T& oneOf(const std::vector<T>& items) {
    // The list must not be empty. The result refers into the list, so a list built in place as the
    // argument is fine only where the result is copied in the same statement, as the callers here
    // do.
    return items[below(items.size())];
  }
  std::int64_t between(std::int64_t lo, std::int64_t hi) {
    // Both ends can be drawn: between(-2, 14) has 17 outcomes, and a zero draw gives lo.
    return lo + static_cast<std::int64_t>(below(static_cast<std::uint64_t>(hi - lo + 1)));
  }

  // --- names ---------------------------------------------------------------

  // A name as a block or column declaration writes it.
  std::string declared(const std::string& name) {
    // A quoted form is needed for a name such as Iss Age and is drawn now and then for plain ones.
    // The fixed names hold no quote characters, so they need no escaping in any of the four forms.
    if (isIdentifier(name) && !chance(10)) return name;
    switch (pick({3, 2, 2, 1})) {
      case 0: return "\"" + name + "\"";
      case 1: return "'" + name + "'";
      case 2: return "'" + name + "'n";
      default: return "\"" + name + "\"n";
    }
  }
  // The first name of a reference path: an identifier or a name literal.
  std::string head(const std::string& name) {
    if (isIdentifier(name) && !chance(10)) return name;
    return chance(50) ? "'" + name + "'n" : "\"" + name + "\"n";
  }
  // A name after a dot.
  std::string member(const std::string& name) {
    if (isIdentifier(name) && !chance(10)) return name;
    switch (pick({3, 2, 1})) {
      case 0: return "'" + name + "'n";
      case 1: return "\"" + name + "\"";
      default: return "'" + name + "'";
    }
  }

  std::string columnName(std::vector<std::string>& taken) {
    // Some words hold blanks and so force quoted names wherever the column is used. With age
    // already taken, a second age becomes age_1. Each further round makes the name longer, so it
    // soon outgrows the names it could collide with.
    static const std::vector<std::string> kWords = {
        "amount", "rate", "age", "flag", "when",   "label",     "count",    "total",   "value",
        "k",      "x",    "y",   "fund", "issued", "Plan Code", "pay rate", "Iss Age", "due date"};
    std::string name = oneOf(kWords);
    if (chance(60)) name += std::to_string(taken.size());
    // Growing the name ends the search whatever the draws are.
    while (std::find(taken.begin(), taken.end(), name) != taken.end())
      name += cat("_", std::to_string(taken.size()));
    taken.push_back(name);
    return name;
  }

  // --- inputs --------------------------------------------------------------

  struct Cell {
    // The text goes into the file and the value into the column's bounds, so the value must be
    // what the reader makes of the text. NaN has no place in an interval and travels as a flag.
    std::string text;
    double value = 0;
    bool nan = false;
  };

  Cell integerCell(Ty type) {
    // The ends of the type now and then; arithmetic keeps away from them.
    if (chance(3)) {
      // The extreme value also enters the column's bounds, which puts them outside the safe range
      // of i32 (2e9) or i64 (1e15). From then on converts refuses the column for integer
      // arithmetic, while it can still be read, compared or used in float arithmetic.
      if (type == Ty::i32)
        return chance(50) ? Cell{"2147483647", 2147483647.0, false}
                          : Cell{"-2147483648", -2147483648.0, false};
      return chance(50) ? Cell{"9223372036854775807", 9223372036854775807.0, false}
                        : Cell{"-9223372036854775808", -9223372036854775808.0, false};
    }
    std::int64_t v = 0;
    // The widest group of values does not fit i32, so its weight is 0 for that type.
    switch (pick({6, 3, type == Ty::i64 ? 1u : 0u})) {
      case 0: v = between(-20, 20); break;
      case 1: v = between(-5000, 5000); break;
      default: v = between(-2000000000000, 2000000000000); break;
    }
    // The digits are made from the absolute value, so that grouping and leading zeros do not count
    // the sign. For -12345 the digits 12345 become 12_345, and the minus is put in front at the
    // end.
    std::string digits = std::to_string(v < 0 ? -v : v);
    switch (pick({8, 1, 1, 1})) {
      case 1: {
        // Underscores between groups of three digits.
        std::string grouped;
        for (std::size_t i = 0; i < digits.size(); ++i) {
          if (i > 0 && (digits.size() - i) % 3 == 0) grouped += '_';
          grouped += digits[i];
        }
        digits = grouped;
        break;
      }
      case 2: digits = "00" + digits; break;
      case 3:
        if (v >= 0) return {"+" + digits, static_cast<double>(v), false};
        break;
      default: break;
    }
    return {(v < 0 ? "-" : "") + digits, static_cast<double>(v), false};
  }

  Cell floatCell() {
    switch (pick({10, 2, 1, 1, 1, 1, 1, 1})) {
      case 0: {
        // Quarters are exact both in two decimals and in binary: 37 gives the text 9.25 and
        // exactly the value 9.25. The bounds therefore match what is read from the file.
        const std::int64_t quarters = between(-400, 400);
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", static_cast<double>(quarters) / 4);
        return {text, static_cast<double>(quarters) / 4, false};
      }
      case 1: {
        const std::int64_t whole = between(0, 3000);
        return {std::to_string(whole), static_cast<double>(whole), false};
      }
      case 2: return {"1e3", 1000, false};
      case 3: return {"2.5E-2", 0.025, false};
      case 4: return {"0x1.8p1", 3, false};
      // A hexadecimal float: 1.8 in base 16 is 1.5, and p1 doubles it, which gives 3.
      case 5: return {"1_250.5", 1250.5, false};
      case 6: return oneOf(std::vector<Cell>{{"inf", kInf, false}, {"-Infinity", -kInf, false}});
      default: return {oneOf(std::vector<std::string>{"nan", "NaN"}), 0, true};
    }
  }

  Cell boolCell() {
    // The values beside these texts do not reach the bounds, because fillInput sets [0, 1] for a
    // boolean column whatever its cells hold. That leaves room for odd words in the list.
    static const std::vector<Cell> kCells = {{"true", 1, false}, {"false", 0, false}, {"TRUE", 1, false},
                                             {"yes", 1, false},  {"Y", 1, false},     {"1", 1, false},
                                             {"0", 0, false},    {"no", 0, false},    {"maybe", 0, false}};
    return oneOf(kCells);
  }

  Cell dateCell(const std::string& informat) {
    // Days stop at 28, so each drawn date exists in its month, February included. The value is
    // midnight of the day even when a time is written after it; fillInput widens the bounds by two
    // days to cover that.
    const int year = static_cast<int>(between(1950, 2049));
    const int month = static_cast<int>(between(1, 12));
    const int day = static_cast<int>(between(1, 28));
    char text[48];
    if (informat == "%d/%m/%Y") {
      std::snprintf(text, sizeof text, "%02d/%02d/%04d", day, month, year);
    } else if (informat == "%m/%d/%Y") {
      std::snprintf(text, sizeof text, "%02d/%02d/%04d", month, day, year);
    } else if (informat == "%d.%m.%Y") {
      std::snprintf(text, sizeof text, "%d.%d.%04d", day, month, year);
    } else if (informat == "%Y-%m-%d %H:%M") {
      std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", year, month, day,
                    static_cast<int>(between(0, 23)), static_cast<int>(between(0, 59)));
    } else {
      std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
    }
    return {text, secondsOf(year, month, day), false};
  }

  Cell stringCell() {
    static const std::vector<std::string> kWords = {"A", "B", "C", "plan A", "x1",
                                                    "M", "F", "",  "Z9",     "long name"};
    // Beyond the 256 bytes of a string cell, or not ASCII.
    if (chance(3)) return {chance(50) ? std::string(300, 'L') : "Z\xC3\xBCrich", 0, false};
    // An empty text, which formulas must read as text too.
    if (chance(15)) return {"", 0, false};
    return {oneOf(kWords), 0, false};
  }

  void planInputs() {
    const std::uint64_t count = below(3);
    for (std::uint64_t i = 0; i < count; ++i) {
      InputSpec input;
      // The position in the name keeps input names apart. The name also becomes the file name in
      // emit, so two equal ones would give two files of the same name.
      input.name = chance(15) ? cat("policy data ", std::to_string(i)) : cat("in", std::to_string(i));
      input.typeClause = chance(20);
      input.rows = chance(10) ? 0 : 1 + below(5);
      std::vector<std::string> taken;
      const std::uint64_t columns = 1 + below(5);
      for (std::uint64_t k = 0; k < columns; ++k) {
        ColumnSpec column;
        column.name = columnName(taken);
        // Text twice: codes that lookups compare, empty texts among them.
        static const std::vector<std::string> kWords = {"int", "f64", "string", "date", "bool",  "float",
                                                        "i32", "i64", "f32",    "",     "string"};
        column.typeWord = oneOf(kWords);
        // The type is derived from the word once, here, so that the declaration in the text and
        // the type the generator reasons with cannot drift apart.
        column.type = typeOfWord(column.typeWord);
        if (column.type == Ty::date && chance(50)) {
          column.informat = oneOf(
              std::vector<std::string>{"%Y-%m-%d", "%d/%m/%Y", "%m/%d/%Y", "%d.%m.%Y", "%Y-%m-%d %H:%M"});
        } else if (column.type != Ty::date && chance(3)) {
          column.informat = "%Y";  // kept, and read by nothing
        }
        input.columns.push_back(column);
      }
      fillInput(input);
      inputs_.push_back(std::move(input));
    }
  }

  static Ty typeOfWord(const std::string& word) {
    // The short words are wider than they look: int is 64 bits and float is f64. A column declared
    // without a word falls through to f32, like one that says f32.
    if (word == "int" || word == "i64") return Ty::i64;
    if (word == "i32") return Ty::i32;
    if (word == "f64" || word == "float") return Ty::f64;
    if (word == "string") return Ty::string;
    if (word == "date") return Ty::date;
    if (word == "bool") return Ty::boolean;
    return Ty::f32;
  }

  // The CSV file and the bounds of every column over its cells.
  void fillInput(InputSpec& input) {
    // Cells are drawn column by column, since the bounds belong to a column, but stored by row,
    // since the file is written by row. The bounds begin at zero, so a column with the cells 5 and
    // 7 has [0, 7].
    std::vector<std::vector<std::string>> cells(input.rows);
    for (ColumnSpec& column : input.columns) {
      Bounds bounds = point(0);  // an empty cell reads as zero
      const std::string informat =
          column.type == Ty::date && !column.informat.empty() ? column.informat : "%Y-%m-%d";
      for (std::uint64_t r = 0; r < input.rows; ++r) {
        // A line that holds nothing at the end of the file is no row: the
        // last row's first column always has a cell.
        const bool last = r + 1 == input.rows && &column == &input.columns.front();
        Cell cell;
        if (!last && chance(8)) {
          cell = {"", 0, false};
        } else {
          switch (column.type) {
            case Ty::i32:
            case Ty::i64: cell = integerCell(column.type); break;
            case Ty::f32:
            case Ty::f64: cell = floatCell(); break;
            case Ty::boolean: cell = boolCell(); break;
            case Ty::date: cell = dateCell(informat); break;
            default:
              cell = stringCell();
              if (last && cell.text.empty()) cell.text = "-";
              break;
          }
        }
        if (column.type == Ty::boolean) {
          bounds = {0, 1, false};
        } else if (column.type == Ty::date) {
          // The reader takes local time, and a time of day: two days either way.
          bounds = hull(bounds, {cell.value - 2 * kDay, cell.value + 2 * kDay, false});
        } else {
          bounds = hull(bounds, cell.nan ? Bounds{0, 0, true} : point(cell.value));
        }
        cells[r].push_back(cell.text);
      }
      column.bounds = bounds;
    }
    // The header in any order, sometimes with a column no declaration reads.
    std::vector<std::size_t> order(input.columns.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // A shuffle that swaps each position with one at or before it. Only the order in the file
    // changes; input.columns keeps the declared order, so names and cells are both looked up
    // through this list.
    for (std::size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[below(i)]);
    const bool extra = chance(20);
    const std::string eol = chance(20) ? "\r\n" : "\n";
    std::string csv = chance(10) ? "\xEF\xBB\xBF" : "";
    // Header and rows go through the same function, so they share one column order and one
    // decision about the extra column, and each line has the same number of fields. The cell texts
    // and names hold neither commas nor quotes, so nothing is quoted here, and withBadCell can
    // split a line at its commas.
    auto line = [&](auto&& field, const std::string& extraField) {
      std::string text;
      for (std::size_t i = 0; i < order.size(); ++i) {
        if (i > 0) text += ",";
        text += field(order[i]);
      }
      if (extra) text += "," + extraField;
      return text;
    };
    csv += line([&](std::size_t i) { return input.columns[i].name; }, "note");
    for (std::uint64_t r = 0; r < input.rows; ++r) {
      csv += eol + line([&](std::size_t i) { return cells[r][i]; }, cat("n", std::to_string(r)));
    }
    if (input.rows == 0 || !chance(15)) csv += eol;  // else the last line ends without a line end
    if (chance(10)) csv += eol + eol;                // blank lines after the last row are no rows
    input.csv = csv;
  }

  // --- blocks --------------------------------------------------------------

  std::string uniqueAlias(const BlockSpec& block, std::size_t upTo) {
    // Only the aliases before position upTo are settled, so only those are compared. The caller
    // settles aliases in order and checks each later one against all before it, which makes the
    // whole set distinct.
    const std::string alias =
        chance(20) ? cat("path ", std::to_string(below(10))) : cat("a", std::to_string(below(10)));
    for (std::size_t r = 0; r < upTo; ++r) {
      // No drawn name, block name or other reference's fallback is "ref<upTo>".
      if (block.refs[r].alias == alias) return cat("ref", std::to_string(upTo));
    }
    return alias;
  }

  void planBlocks() {
    // Vtables are planned first and tables after them, so a block index below firstTable means a
    // vtable. There are zero to four vtables and one to three tables.
    const std::uint64_t vtables = below(5);
    for (std::uint64_t i = 0; i < vtables; ++i) {
      BlockSpec block;
      block.vtable = true;
      block.name = chance(10) ? cat("per path ", std::to_string(i)) : cat("V", std::to_string(i));
      // References to earlier vtables keep the nesting at most three deep.
      std::vector<std::size_t> lower;
      for (std::size_t j = 0; j < blocks_.size(); ++j) {
        // A vtable that refers to one of height 1 gets height 2, and height 2 is no longer offered
        // here. If V1 uses V0 and V2 uses V1, then V3 cannot use V2. Together with the table that
        // runs it, the deepest shape has four axes.
        if (blocks_[j].height <= 1) lower.push_back(j);
      }
      if (!lower.empty()) {
        // The picked position is itself the count: zero, one or two references with the weights 3,
        // 4 and 2. The same vtable may be drawn twice; the aliases set later keep the two uses
        // apart.
        const std::uint64_t refs = pick({3, 4, 2});
        for (std::uint64_t r = 0; r < refs; ++r) block.refs.push_back({oneOf(lower), "", false});
      }
      for (const Reference& ref : block.refs)
        block.height = std::max(block.height, blocks_[ref.block].height + 1);
      blocks_.push_back(std::move(block));
    }
    const std::size_t firstTable = blocks_.size();
    const std::uint64_t tables = 1 + below(3);
    for (std::uint64_t i = 0; i < tables; ++i) {
      BlockSpec block;
      block.name = chance(10) ? cat("results ", std::to_string(i)) : cat("T", std::to_string(i));
      if (firstTable > 0) {
        const std::uint64_t refs = pick({4, 4, 2, 1});
        for (std::uint64_t r = 0; r < refs; ++r) block.refs.push_back({below(firstTable), "", false});
      }
      blocks_.push_back(std::move(block));
    }
    // Every vtable runs somewhere.
    std::vector<bool> used(blocks_.size(), false);
    // Marks a block and everything it reaches through references. The lambda receives itself as an
    // argument because it has no name of its own to call.
    auto mark = [&](auto&& self, std::size_t b) -> void {
      used[b] = true;
      for (const Reference& ref : blocks_[b].refs) self(self, ref.block);
    };
    for (std::size_t b = firstTable; b < blocks_.size(); ++b) mark(mark, b);
    // A vtable that no table reaches is attached to one, because scopeOf takes the first use of
    // each block and needs it to exist. Going from the last vtable down avoids needless
    // references: when an unused V1 refers to an unused V0, attaching V1 marks both.
    for (std::size_t v = firstTable; v-- > 0;) {
      if (used[v]) continue;
      const std::size_t table = firstTable + below(blocks_.size() - firstTable);
      blocks_[table].refs.push_back({v, "", false});
      mark(mark, v);
    }
    // Aliases: every reference of a block needs a hypertable name of its own.
    for (BlockSpec& block : blocks_) {
      for (std::size_t r = 0; r < block.refs.size(); ++r) {
        Reference& ref = block.refs[r];
        ref.alias = blocks_[ref.block].name;
        bool clash = false;
        for (std::size_t q = 0; q < r; ++q) clash = clash || block.refs[q].alias == ref.alias;
        // Without a name clause a hypertable goes by the name of its source block. A second
        // reference to the same source therefore needs a name, and others get one now and then.
        // The named flag makes blockText write the clause.
        if (clash || chance(25)) {
          ref.alias = uniqueAlias(block, r);
          ref.named = true;
        }
      }
    }

    // Run order: the inputs, then the tables; sometimes an input after the
    // first table.
    for (std::size_t i = 0; i < inputs_.size(); ++i) decls_.push_back({true, i});
    for (std::size_t b = firstTable; b < blocks_.size(); ++b) decls_.push_back({false, b});
    if (!inputs_.empty() && chance(15)) {
      // The last input moves one place down, past the first table: I0, I1, T0, T1 becomes I0, T0,
      // I1, T1. The first table can then no longer refer to that input, and row counts are chosen
      // only after this so that they see the final order.
      const Declaration moved = decls_[inputs_.size() - 1];
      decls_.erase(decls_.begin() + static_cast<std::ptrdiff_t>(inputs_.size()) - 1);
      decls_.insert(decls_.begin() + static_cast<std::ptrdiff_t>(inputs_.size()), moved);
    }

    // Row counts: a number, or the name of an input or table declared before.
    for (std::size_t d = 0; d < decls_.size(); ++d) {
      if (decls_[d].input) continue;
      BlockSpec& table = blocks_[decls_[d].index];
      // A vtable gets its row count once, at the first table that reaches it, and keeps it in
      // every later use. Its count may come from a declaration by name, and choosing it here
      // limits that to declarations before this first table.
      auto note = [&](auto&& self, std::size_t b) -> void {
        if (blocks_[b].firstTable == kNone) {
          blocks_[b].firstTable = d;
          if (blocks_[b].vtable) chooseRows(blocks_[b], d);
        }
        for (const Reference& ref : blocks_[b].refs) self(self, ref.block);
      };
      // The vtables' rows first: they are written before the table.
      for (const Reference& ref : table.refs) note(note, ref.block);
      chooseRows(table, d);
      table.firstTable = d;
    }
  }

  void chooseRows(BlockSpec& block, std::size_t declaration) {
    // Zero rows are rare but wanted: a block without rows is checked and compiled, yet its
    // expressions are not evaluated. A named count can bring in zero as well.
    block.rows = chance(6) ? 0 : 1 + below(4);
    if (declaration == 0 || !chance(block.vtable ? 15 : 30)) return;
    // Drawing below the own position gives an earlier declaration, whose row count is already
    // known. The count is copied together with the name, so the planned shape is the one the name
    // stands for at run time.
    const Declaration& named = decls_[below(declaration)];
    if (named.input) {
      block.nrowsName = inputs_[named.index].name;
      block.rows = inputs_[named.index].rows;
    } else if (const BlockSpec& table = blocks_[named.index]; !table.refs.empty() && chance(25)) {
      // The hypertable of one of the table's vtable references, a name with a dot.
      const Reference& ref = oneOf(table.refs);
      block.nrowsName = cat(table.name, ".", ref.alias);
      block.rows = blocks_[ref.block].rows;
    } else {
      block.nrowsName = table.name;
      block.rows = table.rows;
    }
  }

  void buildHypertables() {
    // Hypertables are appended in the order they are completed, so the position in hypers_ and seq
    // are the same number. Inputs have a single axis and no parents.
    for (const Declaration& decl : decls_) {
      if (decl.input) {
        Hyper hyper;
        hyper.path = {inputs_[decl.index].name};
        hyper.shape = {inputs_[decl.index].rows};
        hyper.input = decl.index;
        hyper.seq = hypers_.size();
        hypers_.push_back(std::move(hyper));
      } else {
        visit(decl.index, {blocks_[decl.index].name}, {});
      }
    }
  }

  // Post-order, as the table runner goes: a block's vtables complete before
  // its own columns are computed.
  void visit(std::size_t b, const std::vector<std::string>& path,
             const std::vector<std::uint64_t>& parentShape) {
    // The block's own rows go in front of its parent's shape. For a table of 3 rows that runs a
    // vtable of 2 rows, the vtable has the shape {2, 3}: t runs over 2 values and t1 over 3.
    // Children are stored first, so here the vtable comes before the table.
    std::vector<std::uint64_t> shape{blocks_[b].rows};
    shape.insert(shape.end(), parentShape.begin(), parentShape.end());
    for (const Reference& ref : blocks_[b].refs) {
      std::vector<std::string> childPath = path;
      childPath.push_back(ref.alias);
      visit(ref.block, childPath, shape);
    }
    Hyper hyper;
    hyper.path = path;
    hyper.shape = shape;
    hyper.block = b;
    hyper.seq = hypers_.size();
    blocks_[b].uses.push_back(hypers_.size());
    hypers_.push_back(std::move(hyper));
  }

  Scope scopeOf(std::size_t b) const {
    const BlockSpec& block = blocks_[b];
    Scope scope;
    scope.block = b;
    scope.rows = block.rows;
    // A block has one text but may run in several places, so the text must hold at each of them.
    // The depth is the smallest over all uses: a vtable used directly under a table and also one
    // level deeper may refer to t1 but not to t2.
    scope.depth = std::numeric_limits<int>::max();
    for (std::size_t use : block.uses) {
      const Hyper& h = hypers_[use];
      scope.depth = std::min(scope.depth, static_cast<int>(h.shape.size()) - 1);
      scope.evaluated = scope.evaluated ||
                        std::all_of(h.shape.begin(), h.shape.end(), [](std::uint64_t n) { return n > 0; });
    }
    for (int k = 0; k <= scope.depth; ++k) {
      std::uint64_t most = 0;
      for (std::size_t use : block.uses)
        most = std::max(most, hypers_[use].shape[static_cast<std::size_t>(k)]);
      // The largest index over all uses, one less than the row count: uses with 4 and 2 parent
      // rows give [0, 3]. An axis without rows gets [0, 0], as there is no index to describe.
      scope.index.push_back({0, most > 0 ? static_cast<double>(most - 1) : 0, false});
    }
    const std::size_t first = hypers_[block.uses.front()].seq;
    for (std::size_t h = 0; h < hypers_.size(); ++h) {
      // Anything completed before the first use is final at each later use too. That covers
      // earlier inputs and tables, the block's own child vtables, and vtables that ran before it
      // under the same parent.
      if (hypers_[h].seq < first) scope.readable.push_back(h);
    }
    scope.own = block.uses.front();
    const std::vector<std::string>& path = hypers_[scope.own].path;
    for (std::size_t h = 0; h < hypers_.size(); ++h) {
      const std::vector<std::string>& above = hypers_[h].path;
      // A hypertable encloses this one when its path is a shorter beginning of this path: T0 and
      // T0.V0 both enclose T0.V0.V1.
      if (hypers_[h].block != kNone && above.size() < path.size() &&
          std::equal(above.begin(), above.end(), path.begin())) {
        scope.enclosing.push_back(h);
      }
    }
    return scope;
  }

  std::vector<ColumnView> columnsOf(const Hyper& h) const {
    // The views are never empty: an input has at least one column, and a block's hypertable starts
    // with its index columns. Those come before the planned columns, so the first view of a block
    // is t.
    std::vector<ColumnView> views;
    if (h.input != kNone) {
      for (const ColumnSpec& c : inputs_[h.input].columns) views.push_back({c.name, c.type, c.bounds});
      return views;
    }
    for (std::size_t axis = 0; axis < h.shape.size(); ++axis) {
      const double last = h.shape[axis] > 0 ? static_cast<double>(h.shape[axis] - 1) : 0;
      views.push_back({axis == 0 ? "t" : cat("t", std::to_string(axis)), Ty::usize, {0, last, false}});
    }
    for (const ColumnSpec& c : blocks_[h.block].columns) views.push_back({c.name, c.type, c.bounds});
    return views;
  }

  // --- columns -------------------------------------------------------------

  void planColumns() {
    // The bounds drawn here are a promise. Other expressions rely on them before the column has
    // any text, and columnExpression later clamps the text to keep it.
    for (BlockSpec& block : blocks_) {
      std::vector<std::string> taken;
      const std::uint64_t count = 1 + below(5);
      for (std::uint64_t k = 0; k < count; ++k) {
        ColumnSpec column;
        column.name = columnName(taken);
        static const std::vector<std::string> kWords = {"int",   "f64", "bool", "date", "string",
                                                        "float", "i32", "i64",  "f32",  ""};
        column.typeWord = oneOf(kWords);
        column.type = typeOfWord(column.typeWord);
        column.bounds = columnBounds(column.type);
        if (column.type == Ty::date && chance(5)) column.informat = "%Y-%m-%d";
        block.columns.push_back(std::move(column));
      }
    }
  }

  Bounds columnBounds(Ty type) {
    static const std::array<double, 4> kIntegers = {100, 10000, 1e9, 1e12};
    static const std::array<double, 4> kFloats = {10, 1000, 1e6, 1e9};
    switch (type) {
      case Ty::boolean: return {0, 1, false};
      case Ty::date: return kDateColumnBounds;
      case Ty::i32: {
        // Either 100 or 10000, then times 1 or 100, so at most a million, which leaves room for
        // i32 arithmetic. Each interval from this function contains 0, because a value not yet
        // computed reads as 0.
        const double k = kIntegers[below(2)] * (chance(50) ? 1 : 100);
        return {-k, k, false};
      }
      case Ty::i64: {
        const double k = kIntegers[below(4)];
        return {-k, k, false};
      }
      case Ty::f32:
      case Ty::f64: {
        // Some float columns may hold NaN and infinities.
        if (chance(15)) return anything();
        const double k = kFloats[below(4)];
        return {-k, k, false};
      }
      default: return {};
    }
  }

  void generateBlock(std::size_t b) {
    // Nearly every expression builder below reads scope_, so it must describe block b before the
    // first of them is called. An array literal needs one element per row and is therefore not
    // offered to a block without rows.
    scope_ = scopeOf(b);
    for (ColumnSpec& column : blocks_[b].columns) {
      if (scope_.rows > 0 && chance(10)) {
        column.code = arrayLiteral(column);
        continue;
      }
      column.code = columnExpression(column, static_cast<int>(below(5))).text;
    }
  }

  // Values inside the column's bounds: blocks generated before this one may
  // read them already.
  std::string arrayLiteral(const ColumnSpec& column) {
    std::string text = "[";
    for (std::uint64_t r = 0; r < scope_.rows; ++r) {
      if (r > 0) text += chance(80) ? ", " : ",";
      switch (column.type) {
        case Ty::string: text += "\"" + oneOf(std::vector<std::string>{"A", "b", "", "c d"}) + "\""; break;
        case Ty::boolean: text += chance(50) ? "true" : "false"; break;
        case Ty::date: {
          const double seconds = secondsOf(static_cast<int>(between(1960, 2040)), 1, 1);
          text += std::to_string(static_cast<std::int64_t>(seconds < 0 ? 0 : seconds));
          break;
        }
        default: {
          // The upper end leaves space for the half that may follow. A float column has bounds of
          // at least 10, so the digits stop at 9 and 9.5 still fits; wide columns stop at 90.
          const std::int64_t v = between(0, static_cast<std::int64_t>(std::min(90.0, column.bounds.hi - 1)));
          text += std::to_string(v);
          if (isFloat(column.type) && chance(40)) text += ".5";
        }
      }
    }
    return text + "]";
  }

  // An expression the column stores without a fault.
  Expr columnExpression(const ColumnSpec& column, int depth) {
    Expr e;
    // A range of one element stored as it is: a number into a date column
    // counts seconds.
    if (column.type == Ty::date && chance(35)) {
      // The range is stored without arithmetic around it, so there is no place for a clamp. It is
      // taken only when its bounds already lie within the column's, and after three misses the
      // ordinary ways below are used.
      for (int attempt = 0; attempt < 3; ++attempt) {
        auto range = oneElementRange(isNumeric, depth);
        if (range && inside(range->bounds, column.bounds.lo, column.bounds.hi)) return *range;
      }
    }
    switch (column.type) {
      case Ty::string: return str(depth);
      case Ty::date: e = chance(80) ? dateExpr(depth) : num(depth); break;
      // A boolean column takes any number, NaN included, so its expression needs no clamp.
      case Ty::boolean: return chance(70) ? cond(depth) : num(depth);
      default: e = num(depth); break;
    }
    // A float column that may hold NaN and infinities accepts whatever comes. For the others, an
    // i32 column with the bounds [-100, 100] and an expression in [0, 500] gets text such as
    // $min($max(e, -100), 100).
    if (isIntegral(column.type) || !column.bounds.special()) {
      if (!inside(e.bounds, column.bounds.lo, column.bounds.hi)) {
        if (column.type == Ty::date) {
          // The clamping dates lie well within the bounds of date columns, 1899-12 to 2101-02.
          // makeDate allows one day on each side of a date, so the limits need that space.
          e = clampTo(e, dateLiteral(1900, 1, 1), dateLiteral(2100, 12, 31));
        } else {
          e = clampTo(e, intLiteral(column.bounds.lo), intLiteral(column.bounds.hi));
        }
      }
    }
    return e;
  }

  // --- leaves --------------------------------------------------------------

  static Expr intLiteral(double value) {
    // Negative numbers are written as a unary minus before the digits, which is why their level is
    // kUnary and not kPrimary. Callers pass whole numbers, so cutting the value to an integer
    // loses nothing.
    const auto v = static_cast<std::int64_t>(value);
    if (v < 0) return {cat("-", std::to_string(-v)), Ty::i64, 1, point(value), kUnary};
    return {std::to_string(v), Ty::i64, 1, point(value), kPrimary};
  }

  Expr floatLiteral() {
    static const std::vector<std::pair<std::string, double>> kFloats = {
        {"0.5", 0.5},     {"1.25", 1.25},     {".5", 0.5},    {"2.", 2},   {"3.0", 3},
        {"0.001", 0.001}, {"100.75", 100.75}, {"12.5", 12.5}, {"0.1", 0.1}};
    const auto& [text, value] = oneOf(kFloats);
    return {text, Ty::f64, 1, point(value), kPrimary};
  }

  Expr numberLiteral() {
    switch (pick({6, 2, 2, 1})) {
      case 0: return intLiteral(static_cast<double>(between(0, 9)));
      case 1: return floatLiteral();
      case 2: return {chance(50) ? "true" : "false", Ty::boolean, 1, {0, 1, false}, kPrimary};
      default: return intLiteral(static_cast<double>(between(10, 2000)));
    }
  }

  // t0 is a second spelling of the row index t, with the same bounds.
  Expr tVariable() { return {chance(35) ? "t0" : "t", Ty::usize, 1, scope_.index[0], kPrimary}; }

  std::optional<Expr> outerIndex() {
    // A block that has no parent at one of its uses cannot name t1, even if it has parents at the
    // others. Otherwise the level is drawn from 1 to the shared depth.
    if (scope_.depth < 1) return std::nullopt;
    const auto level = 1 + below(static_cast<std::uint64_t>(scope_.depth));
    return Expr{cat("t", std::to_string(level)), Ty::usize, 1, scope_.index[level], kPrimary};
  }

  template <class Pred>
  std::vector<const ColumnSpec*> ownColumns(Pred pred) const {
    // The pointers lead into the block's own column list. They stay good because that list does
    // not grow while expressions are generated.
    std::vector<const ColumnSpec*> found;
    for (const ColumnSpec& c : blocks_[scope_.block].columns) {
      if (pred(c.type)) found.push_back(&c);
    }
    return found;
  }

  template <class Pred>
  std::optional<Expr> selfReference(Pred pred, int depth) {
    // Any own column will do, the one being computed and later ones included. Values not computed
    // yet read as 0, and the planned bounds contain 0, so the promised interval is right in each
    // case.
    const auto columns = ownColumns(pred);
    if (columns.empty()) return std::nullopt;
    const ColumnSpec& c = *oneOf(columns);
    const Expr index = selfIndex(depth);
    return Expr{cat("self.", member(c.name), "[", index.text, "]"), c.type, 1, c.bounds, kPrimary};
  }

  // A reference of one element per parent combination, to a column of a
  // hypertable complete before this block computes.
  template <class Pred>
  std::optional<Expr> tableReference(Pred pred, int depth) {
    std::vector<std::pair<std::size_t, ColumnView>> candidates;
    for (std::size_t h : sources()) {
      const Hyper& hyper = hypers_[h];
      const bool sized =
          std::all_of(hyper.shape.begin(), hyper.shape.end(), [](std::uint64_t n) { return n > 0; });
      // An axis without rows has no element to read, so a block that runs must skip such a
      // hypertable. A block that is never evaluated may still name it, since the index text is
      // then only compiled.
      if (!sized && scope_.evaluated) continue;
      for (const ColumnView& view : columnsOf(hyper)) {
        if (pred(view.type)) candidates.push_back({h, view});
      }
    }
    if (candidates.empty()) return std::nullopt;
    const auto& [h, view] = oneOf(candidates);
    std::string text = pathText(hypers_[h]) + "." + member(view.name) + "[";
    for (std::size_t axis = 0; axis < hypers_[h].shape.size(); ++axis) {
      if (axis > 0) text += chance(85) ? ", " : ",";
      text += indexInto(hypers_[h].shape[axis], depth).text;
    }
    return Expr{text + "]", view.type, 1, view.bounds, kPrimary};
  }

  // The hypertables a reference may read; now and then the block's own, and
  // in a vtable the tables it runs under, which are not computed yet.
  std::vector<std::size_t> sources() {
    std::vector<std::size_t> found = scope_.readable;
    if (scope_.own != kNone && chance(20)) found.push_back(scope_.own);
    for (std::size_t h : scope_.enclosing) {
      if (chance(25)) found.push_back(h);
    }
    return found;
  }

  std::string pathText(const Hyper& h) {
    // The first name and the names after a dot allow different quoted forms, hence the two
    // helpers. A result may read T0.'path 3'n.
    std::string text = head(h.path.front());
    for (std::size_t i = 1; i < h.path.size(); ++i) {
      text += ".";
      text += member(h.path[i]);
    }
    return text;
  }

  Expr numberLeaf(int depth) {
    // Some of these sources may not exist: there may be no outer index, no numeric column or
    // nothing readable. After four misses a plain digit is used, so the function returns whatever
    // the draws are.
    for (int attempt = 0; attempt < 4; ++attempt) {
      std::optional<Expr> e;
      switch (pick({4, 3, 2, 4, 4, 1})) {
        case 0: e = numberLiteral(); break;
        case 1: e = tVariable(); break;
        case 2: e = outerIndex(); break;
        case 3: e = selfReference(isNumeric, depth); break;
        case 4: e = tableReference(isNumeric, depth); break;
        default: e = oneElementRange(isNumeric, depth); break;
      }
      if (e) return *e;
    }
    return intLiteral(static_cast<double>(below(10)));
  }

  // --- operators -----------------------------------------------------------

  static std::optional<Expr> arithmetic(char op, const Expr& a, const Expr& b) {
    if (a.length != 1 || b.length != 1 || !isNumeric(a.type) || !isNumeric(b.type)) return std::nullopt;
    // Division gives f32 even for two integers, so 7 / 2 is 3.5 and a zero divisor does not fault.
    // The other operators follow promote.
    const Ty r = op == '/' ? Ty::f32 : promote(a.type, b.type);
    // Both operands are converted to the result type before the operation, so a conversion that
    // could fault rules the whole expression out.
    if (!converts(a.bounds, a.type, r) || !converts(b.bounds, b.type, r)) return std::nullopt;
    const Bounds x = convertBounds(a.bounds, r);
    const Bounds y = convertBounds(b.bounds, r);
    Bounds out;
    // Over two intervals a product has its extremes at the corners: [-2, 3] times [4, 5] gives -8,
    // -10, 12 and 15, hence [-10, 15]. The same holds for a quotient when the divisor cannot be 0.
    auto corners = [](double p, double q, double s, double u) {
      return Bounds{std::min({p, q, s, u}), std::max({p, q, s, u}), false};
    };
    if (isFloat(r)) {
      if (x.special() || y.special()) {
        out = anything();
      } else {
        switch (op) {
          case '+': out = {x.lo + y.lo, x.hi + y.hi, false}; break;
          case '-': out = {x.lo - y.hi, x.hi - y.lo, false}; break;
          case '*': out = corners(x.lo * y.lo, x.lo * y.hi, x.hi * y.lo, x.hi * y.hi); break;
          case '/':
            // A divisor interval that contains 0 may give an infinity or NaN. For floats that is a
            // value and not a fault, so the expression is kept with the widest bounds.
            if (y.lo <= 0 && y.hi >= 0) {
              out = anything();
            } else {
              out = corners(x.lo / y.lo, x.lo / y.hi, x.hi / y.lo, x.hi / y.hi);
            }
            break;
          default: out = floatPower(x, y); break;
        }
      }
      out = floatResult(out, r);
    } else {
      switch (op) {
        case '+': out = {x.lo + y.lo, x.hi + y.hi, false}; break;
        case '-': out = {x.lo - y.hi, x.hi - y.lo, false}; break;
        case '*': out = corners(x.lo * y.lo, x.lo * y.hi, x.hi * y.lo, x.hi * y.hi); break;
        default: {
          // A negative exponent of an integer is a fault; keep it out.
          if (y.lo < 0 || y.hi > 40) return std::nullopt;
          const double base = std::max(std::fabs(x.lo), std::fabs(x.hi));
          // The largest power comes from the largest base magnitude and exponent: [-3, 2] ^ [0, 3]
          // has 3 ^ 3 = 27. The lower end is -27 because an odd exponent keeps the sign, and 0
          // would do for a base that cannot be negative. The magnitude is at least 1 since x ^ 0
          // is 1.
          const double magnitude = std::max(1.0, std::pow(base, y.hi));
          out = {x.lo < 0 ? -magnitude : 0, magnitude, false};
          break;
        }
      }
      // Integer overflow is a fault, so the whole result interval must be safe. Two i32 operands
      // in [0, 100000] could reach 1e10, far beyond 2e9, and are refused.
      if (out.lo < lowestSafe(r) || out.hi > highestSafe(r)) return std::nullopt;
    }
    const int level = op == '+' || op == '-' ? kAdditive : op == '^' ? kPower : kMultiplicative;
    const char* spaced = op == '^'   ? " ^ "
                         : op == '+' ? " + "
                         : op == '-' ? " - "
                         : op == '*' ? " * "
                                     : " / ";
    return Expr{operand(a, level) + spaced + operand(b, level + 1), r, 1, out, level};
  }

  static Bounds floatPower(const Bounds& x, const Bounds& y) {
    const bool integralExponent = y.lo == y.hi && std::floor(y.lo) == y.lo;
    if (x.lo < 0 && !integralExponent) return anything();       // NaN
    if (x.lo <= 0 && x.hi >= 0 && y.lo < 0) return anything();  // 1 / 0
    // For a fixed sign the power grows or shrinks steadily in each argument, so trying the largest
    // and smallest base magnitude with both exponent ends finds the maximum. For [0.5, 4] ^ [-1,
    // 2] the candidates include 4 ^ 2 = 16 and 0.5 ^ -1 = 2, and the bounds become [0, 16]. The
    // lower end is kept simple instead of tight.
    const double most = std::max(std::fabs(x.lo), std::fabs(x.hi));
    const double least = x.lo <= 0 && x.hi >= 0 ? 0 : std::min(std::fabs(x.lo), std::fabs(x.hi));
    double magnitude = 1;
    for (double base : {most, least}) {
      for (double exponent : {y.lo, y.hi}) magnitude = std::max(magnitude, std::pow(base, exponent));
    }
    if (!std::isfinite(magnitude)) return anything();
    return {x.lo < 0 ? -magnitude : 0, magnitude, false};
  }

  static std::optional<Expr> negate(const Expr& a) {
    // Booleans and indexes become i32 before the sign changes, so that the result can be negative.
    // The ends swap places: [2, 5] becomes [-5, -2]. Dates and strings have no negation, a rule
    // compileFault makes use of.
    if (a.length != 1 || a.type == Ty::date || a.type == Ty::string) return std::nullopt;
    const Ty r = a.type == Ty::boolean || a.type == Ty::usize ? Ty::i32 : a.type;
    if (!converts(a.bounds, a.type, r)) return std::nullopt;
    Bounds b = convertBounds(a.bounds, r);
    b = {-b.hi, -b.lo, b.nan};
    if (!isFloat(r) && (b.lo < lowestSafe(r) || b.hi > highestSafe(r))) return std::nullopt;
    // "- -x" would lex as two minus signs anyway; the blank keeps it readable.
    const std::string inner = operand(a, kUnary);
    return Expr{(inner.front() == '-' ? "- " : "-") + inner, r, 1, b, kUnary};
  }

  static std::optional<Expr> compare(std::string_view op, const Expr& a, const Expr& b) {
    // A range against a single value gives one result per element, and two ranges must have the
    // same count. Strings can only be tested for equality. No conversion is checked, because the
    // operands of a comparison are not held to an integral type's safe range.
    if (a.length != b.length && a.length != 1 && b.length != 1) return std::nullopt;
    const bool strings = a.type == Ty::string && b.type == Ty::string;
    if (!(isNumeric(a.type) && isNumeric(b.type)) && !(strings && op == "==")) return std::nullopt;
    const std::uint64_t length = a.length == 1 ? b.length : a.length;
    return Expr{operand(a, kCompare) + " " + std::string(op) + " " + operand(b, kAdditive),
                Ty::boolean,
                length,
                {0, 1, false},
                kCompare};
  }

  std::string_view comparisonOperator() {
    static constexpr std::array<std::string_view, 6> kOps = {"==", "!=", "<", ">", "<=", ">="};
    return kOps[below(kOps.size())];
  }

  static std::string call(std::string_view name, std::initializer_list<const Expr*> args) {
    std::string text = cat("$", name, "(");
    bool first = true;
    for (const Expr* arg : args) {
      if (!first) text += ", ";
      text += arg->text;
      first = false;
    }
    return text + ")";
  }

  // The functions of single values take no range of several elements, nor
  // one of none, which fails when it is read.
  static std::optional<Expr> minMax(bool isMin, const Expr& a, const Expr& b) {
    if (a.length != 1 || b.length != 1 || !isNumeric(a.type) || !isNumeric(b.type)) return std::nullopt;
    const Ty r = promote(a.type, b.type);
    if (!converts(a.bounds, a.type, r) || !converts(b.bounds, b.type, r)) return std::nullopt;
    const Bounds x = convertBounds(a.bounds, r);
    const Bounds y = convertBounds(b.bounds, r);
    // Takes the result without NaN first. If e can be anything, $max(e, 0) has the bounds [0,
    // infinity] and no NaN, since a NaN gives way to the 0. A $min with 10 around that gives [0,
    // 10], so a clamp makes even such an expression usable.
    Bounds out = isMin ? Bounds{std::min(x.lo, y.lo), std::min(x.hi, y.hi), x.nan && y.nan}
                       : Bounds{std::max(x.lo, y.lo), std::max(x.hi, y.hi), x.nan && y.nan};
    // A NaN second argument gives the first; a NaN first argument, the
    // second. Clamping a NaN therefore gives the bound.
    if (y.nan) out = hull(out, x);
    if (x.nan) out = hull(out, {y.lo, y.hi, out.nan});
    return Expr{call(isMin ? "min" : "max", {&a, &b}), r, 1, out, kPrimary};
  }

  Expr clampTo(const Expr& e, const Expr& lo, const Expr& hi) {
    // Which of the two functions goes inside is drawn. Both orders give [lo, hi] as long as lo is
    // not above hi, which callers must ensure. When no conversion is possible the expression is
    // dropped and lo takes its place.
    if (chance(50)) {
      if (auto low = minMax(false, e, lo)) {
        if (auto both = minMax(true, *low, hi)) return *both;
      }
    } else if (auto high = minMax(true, e, hi)) {
      if (auto both = minMax(false, *high, lo)) return *both;
    }
    return lo;  // e cannot be converted: its type's range is too narrow for lo
  }

  static std::optional<Expr> select(const Expr& c, const Expr& a, const Expr& b) {
    // Both values are computed whatever the condition says, so both must convert to the common
    // type without a fault. The result may be either one: 2 or 7.5 gives an f64 in [2, 7.5]. A
    // string can only be paired with a string.
    if (!isNumeric(c.type) || (a.type == Ty::string) != (b.type == Ty::string)) return std::nullopt;
    if (c.length != 1 || a.length != 1 || b.length != 1) return std::nullopt;
    if (a.type == Ty::string) return Expr{call("if", {&c, &a, &b}), Ty::string, 1, {}, kPrimary};
    const Ty r = promote(a.type, b.type);
    if (!converts(a.bounds, a.type, r) || !converts(b.bounds, b.type, r)) return std::nullopt;
    return Expr{call("if", {&c, &a, &b}), r, 1, hull(convertBounds(a.bounds, r), convertBounds(b.bounds, r)),
                kPrimary};
  }

  static std::optional<Expr> modulo(const Expr& a, const Expr& b) {
    if (a.length != 1 || b.length != 1 || !isNumeric(a.type) || !isNumeric(b.type)) return std::nullopt;
    const Ty r = promote(a.type, b.type);
    if (!converts(a.bounds, a.type, r) || !converts(b.bounds, b.type, r)) return std::nullopt;
    const Bounds x = convertBounds(a.bounds, r);
    const Bounds y = convertBounds(b.bounds, r);
    Bounds out;
    if (isFloat(r)) {
      // A float remainder by a divisor that may be 0 is kept as an unknown value, while the
      // integer branch below must refuse it.
      if (x.special() || y.special() || (y.lo <= 0 && y.hi >= 0)) {
        out = anything();
      } else if (y.lo > 0) {
        out = floatResult({0, y.hi, false}, r);
      } else {
        const double most = std::max(std::fabs(y.lo), std::fabs(y.hi));
        out = floatResult({-most, most, false}, r);
      }
    } else {
      if (y.lo <= 0 && y.hi >= 0) return std::nullopt;  // division by zero
      // The remainder takes the sign of the divisor, whatever the sign of the dividend. A divisor
      // in [1, 12] gives [0, 11], and one in [-5, -2] gives [-4, 0]. fitIndex and numberIn rely on
      // this to bring negative numbers into range.
      out = y.lo > 0 ? Bounds{0, y.hi - 1, false} : Bounds{y.lo + 1, 0, false};
    }
    return Expr{call("mod", {&a, &b}), r, 1, out, kPrimary};
  }

  static std::optional<Expr> rounding(bool down, const Expr& a) {
    // The result is an i32, so the argument must fit that type even when it is a float. One
    // interval serves both directions: [1.2, 3.7] gives [1, 4].
    if (a.length != 1 || !isNumeric(a.type) || !converts(a.bounds, a.type, Ty::i32)) return std::nullopt;
    const Bounds out{std::floor(a.bounds.lo), std::ceil(a.bounds.hi), false};
    return Expr{call(down ? "floor" : "ceiling", {&a}), Ty::i32, 1, out, kPrimary};
  }

  static std::optional<Expr> datePart(int which, const Expr& d) {
    if (d.type != Ty::date || d.length != 1 || d.bounds.special()) return std::nullopt;
    static constexpr std::array<std::string_view, 3> kNames = {"year", "month", "day"};
    Bounds out;
    switch (which) {
      // The year grows with the date, so the two ends of the date's interval give the two ends
      // here. Month and day come around again each year and get their full ranges.
      case 0: out = {yearOf(d.bounds.lo), yearOf(d.bounds.hi), false}; break;
      case 1: out = {1, 12, false}; break;
      default: out = {1, 31, false}; break;
    }
    return Expr{call(kNames[static_cast<std::size_t>(which)], {&d}), Ty::i32, 1, out, kPrimary};
  }

  static std::optional<Expr> days360(const Expr& a, const Expr& b) {
    if (a.type != Ty::date || b.type != Ty::date || a.length != 1 || b.length != 1) return std::nullopt;
    if (a.bounds.special() || b.bounds.special()) return std::nullopt;
    // The order of the two dates is open, so both differences are tried and the result may have
    // either sign. Dates from the middle of 2000 to the middle of 2010 are 10 years apart at most,
    // which gives 10 * 360 + 400 = 4000 and the bounds [-4000, 4000].
    const double years = std::max(yearOf(b.bounds.hi + kDay) - yearOf(a.bounds.lo - kDay),
                                  yearOf(a.bounds.hi + kDay) - yearOf(b.bounds.lo - kDay));
    const double most = years * 360 + 400;
    if (most > highestSafe(Ty::i32)) return std::nullopt;
    return Expr{call("days360", {&a, &b}), Ty::i32, 1, {-most, most, false}, kPrimary};
  }

  // $date normalises months and days beyond their ranges into the years
  // around them; the bounds take a day more on each side for local time.
  static std::optional<Expr> makeDate(const Expr& y, const Expr& m, const Expr& d) {
    for (const Expr* part : {&y, &m, &d}) {
      if (part->length != 1 || !isNumeric(part->type) || !converts(part->bounds, part->type, Ty::i32)) {
        return std::nullopt;
      }
    }
    // These limits keep the calendar arithmetic small and the result an ordinary date. They leave
    // space for months and days a little out of range, which dateExpr asks for on purpose.
    if (y.bounds.lo < 1700 || y.bounds.hi > 2400 || m.bounds.lo < -36 || m.bounds.hi > 48 ||
        d.bounds.lo < -400 || d.bounds.hi > 400) {
      return std::nullopt;
    }
    // The date is day 1 of month y * 12 + m - 1 (counted from year 0), plus
    // d - 1 days; both parts grow with their arguments.
    auto firstOfMonth = [](double year, double month) {
      // Months are counted in one line from year 0. Month 14 of 2001 is 2001 * 12 + 13 = 24025,
      // which is year 2002 and month 2. Month 0 of 2001 is 24011, which is December 2000.
      const double months = year * 12 + month - 1;
      const double normalYear = std::floor(months / 12);
      return daysFromCivil(normalYear, static_cast<int>(months - normalYear * 12) + 1, 1);
    };
    const double lowDays =
        firstOfMonth(std::trunc(y.bounds.lo), std::trunc(m.bounds.lo)) + std::trunc(d.bounds.lo) - 1;
    const double highDays =
        firstOfMonth(std::trunc(y.bounds.hi), std::trunc(m.bounds.hi)) + std::trunc(d.bounds.hi) - 1;
    return Expr{call("date", {&y, &m, &d}),
                Ty::date,
                1,
                {(lowDays - 1) * kDay, (highDays + 1) * kDay, false},
                kPrimary};
  }

  static Expr dateLiteral(int year, int month, int day) {
    // The result is used without a check, so the arguments must meet the limits of makeDate: years
    // from 1700 to 2400, with ordinary months and days.
    return *makeDate(intLiteral(year), intLiteral(month), intLiteral(day));
  }

  // --- index expressions ---------------------------------------------------

  // An index in [0, length - 1]; when the axis has no rows there is none,
  // and the expression is never evaluated.
  Expr indexInto(std::uint64_t length, int depth) {
    if (length == 0) return tVariable();
    const double last = static_cast<double>(length - 1);
    const Expr t = tVariable();
    // Each draw proposes an index, and the test at the end of the loop admits it only if its
    // bounds fit the axis. A proposal may therefore fail, and after four failures a literal row is
    // used.
    for (int attempt = 0; attempt < 4; ++attempt) {
      std::optional<Expr> e;
      switch (pick({3, 4, 3, 2, 2, 2, 2, 1, 3})) {
        case 0: e = intLiteral(static_cast<double>(below(length))); break;
        case 1:
        case 2: {
          // t or an outer index, capped at the last row when the axis is shorter.
          const std::optional<Expr> variable = attempt % 2 == 0 ? std::optional<Expr>(t) : outerIndex();
          if (!variable) break;
          // With t in [0, 3] and an axis of 2 rows the text becomes $min(t, 1). On an axis of 4
          // rows or more t is used bare.
          e = fitsIndex(variable->bounds, variable->type, length) ? variable
                                                                  : minMax(true, *variable, intLiteral(last));
          break;
        }
        case 3: {
          // The row before, kept from 0: t - 1 in its guarded forms.
          const double top = std::max(0.0, t.bounds.hi - 1);
          switch (pick({2, 2, 1, 1})) {
            case 0:
              // The bounds are given by hand, since interval arithmetic would not see that both
              // sides depend on the same t: [0, 3] minus [0, 1] is [-1, 3]. In truth row 0 stays 0
              // and row 3 becomes 2, so the index is never negative.
              e = Expr{t.text + " - (" + tVariable().text + " > 0)", Ty::i32, 1, {0, top, false}, kAdditive};
              break;
            // The subtraction is used without a check, as an index and a small i64 literal cannot
            // be refused. The $max brings the -1 of row 0 back to 0.
            case 1: e = minMax(false, *arithmetic('-', t, intLiteral(1)), intLiteral(0)); break;
            case 2:
              e = Expr{
                  "$if(" + t.text + " == 0, 0, " + t.text + " - 1)", Ty::i64, 1, {0, top, false}, kPrimary};
              break;
            default:
              e = Expr{
                  "$if(" + t.text + " > 0, " + t.text + " - 1, 0)", Ty::i64, 1, {0, top, false}, kPrimary};
              break;
          }
          break;
        }
        case 4: {
          // The row after, capped at the last.
          auto next = arithmetic('+', chance(70) ? t : outerIndex().value_or(t), intLiteral(1));
          if (next) e = minMax(true, *next, intLiteral(last));
          break;
        }
        case 5: {
          // A fraction, cut toward zero.
          const Expr variable = chance(60) ? t : outerIndex().value_or(t);
          // For t up to 3, t + 0.5 stays below 4 and is cut back to t, which fits an axis of 4
          // rows. Halving always moves toward row 0.
          e = chance(70) ? arithmetic('+', variable, {"0.5", Ty::f64, 1, point(0.5), kPrimary})
                         : arithmetic('/', variable, intLiteral(2));
          break;
        }
        case 6: {
          // A comparison: row 0 or 1.
          const Expr variable = chance(60) ? t : outerIndex().value_or(t);
          static constexpr std::array<std::string_view, 5> kOps = {">", ">=", "<", "==", "!="};
          // The bounds of a comparison are [0, 1], so this passes the final test only on an axis
          // of at least 2 rows.
          e = compare(kOps[below(kOps.size())], variable, intLiteral(static_cast<double>(below(6))));
          break;
        }
        case 7:
          // A range of indexes, which the type checker takes as one; each
          // parent combination reads its own element.
          if (depth > 0) e = groupArgument(isNumeric, depth - 1);
          break;
        default:
          if (depth > 0) e = fitIndex(num(depth - 1), length);
          break;
      }
      if (e && e->length > 0 && fitsIndex(e->bounds, e->type, length)) return *e;
    }
    return intLiteral(static_cast<double>(below(length)));
  }

  static bool fitsIndex(const Bounds& b, Ty type, std::uint64_t length) {
    // For 4 rows an integer may reach 3, while a float need only stay below 4, since 3.9 is cut to
    // 3. Negative values are refused for both, even small fractions that would be cut to 0.
    if (b.special() || b.lo < 0 || type == Ty::string) return false;
    // A float index is truncated toward zero.
    return isFloat(type) ? b.hi < static_cast<double>(length) : b.hi <= static_cast<double>(length - 1);
  }

  Expr fitIndex(const Expr& e, std::uint64_t length) {
    // Brings a number into [0, length - 1] by capping, by a remainder or by a clamp at both ends.
    // The length is at least 1 here, because indexInto deals with empty axes itself.
    if (e.length == 1 && fitsIndex(e.bounds, e.type, length)) return e;
    if (e.length != 1 || !isNumeric(e.type)) return intLiteral(0);
    const Expr last = intLiteral(static_cast<double>(length - 1));
    if (!e.bounds.special() && e.bounds.lo >= 0 && chance(40)) {
      if (auto capped = minMax(true, e, last)) return *capped;
    }
    if (!e.bounds.special() && chance(50)) {
      // An integer modulo 4 lies in [0, 3] and is a valid row even when e is negative. For a float
      // the upper end is slightly above 4, so indexInto turns that form down and draws again.
      if (auto wrapped = modulo(e, intLiteral(static_cast<double>(length)))) return *wrapped;
    }
    return clampTo(e, intLiteral(0), last);
  }

  // A block without rows is treated as if it had one, which gives an ordinary index text. It is
  // compiled but not evaluated.
  Expr selfIndex(int depth) { return indexInto(std::max<std::uint64_t>(scope_.rows, 1), depth); }

  // A number inside [lo, hi] (whole numbers), for the arguments that need one.
  Expr numberIn(double lo, double hi, int depth) {
    if (depth <= 0 || chance(40))
      return intLiteral(
          static_cast<double>(between(static_cast<std::int64_t>(lo), static_cast<std::int64_t>(hi))));
    const Expr e = num(depth - 1);
    if (inside(e.bounds, lo, hi) && e.length == 1) return e;
    if (isIntegral(e.type) && !e.bounds.special() && chance(60)) {
      // For [1, 12] this writes $mod(e, 12) + 1, and for [-3, 40] it takes the remainder by 44 and
      // adds -3. Integers spread over the whole interval this way, where a clamp would pile up at
      // its ends.
      if (auto wrapped = modulo(e, intLiteral(hi - lo + 1))) {
        if (auto shifted = arithmetic('+', *wrapped, intLiteral(lo))) return *shifted;
      }
    }
    return clampTo(e, intLiteral(lo), intLiteral(hi));
  }

  // --- ranges --------------------------------------------------------------

  // A hypertable with a column the predicate takes, and its index list:
  // full ranges on some axes, in-bounds indexes on the others.
  template <class Pred>
  std::optional<Pattern> rangePattern(Pred pred, int depth) {
    // A hypertable is listed once however many of its columns fit, so wide tables are not
    // preferred. The column itself is chosen later, in rangeOf.
    std::vector<std::size_t> candidates;
    for (std::size_t h : sources()) {
      for (const ColumnView& view : columnsOf(hypers_[h])) {
        if (pred(view.type)) {
          candidates.push_back(h);
          break;
        }
      }
    }
    if (candidates.empty()) return std::nullopt;
    Pattern pattern;
    pattern.hyper = oneOf(candidates);
    const Hyper& h = hypers_[pattern.hyper];
    bool ranged = false;
    for (std::size_t axis = 0; axis < h.shape.size(); ++axis) {
      const bool empty = h.shape[axis] == 0;
      // An axis without rows gets a full range, since no index into it exists, and the element
      // count becomes 0. If no axis has been ranged by the last one, that axis gets a further
      // chance, but a pattern of single indexes can still come out. For the shape {4, 3}, a range
      // on the first axis gives 4 elements and on both gives 12.
      if (empty || chance(axis == 0 ? 85 : 35) || (axis + 1 == h.shape.size() && !ranged && chance(80))) {
        pattern.axes.push_back(":");
        pattern.length *= h.shape[axis];
        ranged = true;
      } else {
        pattern.axes.push_back(indexInto(h.shape[axis], depth).text);
      }
    }
    return pattern;
  }

  // A full range over one axis of `length` rows of any readable hypertable,
  // in-bounds indexes on its other axes.
  std::optional<Pattern> patternOfLength(std::uint64_t length, int depth) {
    std::vector<std::pair<std::size_t, std::size_t>> found;  // hypertable, ranged axis
    for (std::size_t h : sources()) {
      const auto& shape = hypers_[h].shape;
      for (std::size_t axis = 0; axis < shape.size(); ++axis) {
        bool others = true;
        // The axes other than the ranged one need an index, so they must have rows unless the
        // block is never evaluated. For a length of 4, the shape {4, 2} offers its first axis.
        for (std::size_t a = 0; a < shape.size(); ++a) others = others && (a == axis || shape[a] > 0);
        if (shape[axis] == length && (others || !scope_.evaluated)) found.push_back({h, axis});
      }
    }
    if (found.empty()) return std::nullopt;
    const auto [h, ranged] = oneOf(found);
    Pattern pattern;
    pattern.hyper = h;
    pattern.length = length;
    for (std::size_t axis = 0; axis < hypers_[h].shape.size(); ++axis) {
      pattern.axes.push_back(axis == ranged ? ":" : indexInto(hypers_[h].shape[axis], depth).text);
    }
    return pattern;
  }

  template <class Pred>
  std::optional<Expr> rangeOf(const Pattern& pattern, Pred pred) {
    // The index texts come ready from the pattern, so two ranges made from the same one cover the
    // same elements in the same order, whichever columns they read. Lookups depend on that for
    // their values and conditions.
    std::vector<ColumnView> views;
    for (const ColumnView& view : columnsOf(hypers_[pattern.hyper])) {
      if (pred(view.type)) views.push_back(view);
    }
    if (views.empty()) return std::nullopt;
    const ColumnView& view = oneOf(views);
    std::string text = pathText(hypers_[pattern.hyper]) + "." + member(view.name) + "[";
    for (std::size_t axis = 0; axis < pattern.axes.size(); ++axis) {
      if (axis > 0) text += ", ";
      text += pattern.axes[axis];
    }
    return Expr{text + "]", view.type, pattern.length, view.bounds, kPrimary};
  }

  // A condition of exactly the pattern's element count.
  std::optional<Expr> mask(const Pattern& pattern, int depth) {
    for (int attempt = 0; attempt < 4; ++attempt) {
      std::optional<Expr> e;
      switch (pick({6, 2, 2, 1, 1, 4})) {
        case 0: {
          auto range = rangeOf(pattern, isNumeric);
          if (!range) break;
          const Expr other = num(depth - 1);
          e = chance(75) ? compare(comparisonOperator(), *range, other)
                         : compare(comparisonOperator(), other, *range);
          break;
        }
        case 1: {
          auto range = rangeOf(pattern, [](Ty t) { return t == Ty::string; });
          if (range) e = compare("==", *range, str(depth - 1));
          break;
        }
        case 2: e = rangeOf(pattern, [](Ty t) { return t == Ty::boolean; }); break;
        case 3: {
          auto left = rangeOf(pattern, isNumeric);
          auto right = rangeOf(pattern, isNumeric);
          if (left && right) e = compare(comparisonOperator(), *left, *right);
          break;
        }
        case 4:
          // A plain condition has one element and can stand beside the values only when the
          // pattern has one too.
          if (pattern.length == 1) e = cond(depth - 1);
          break;
        default: {
          // Another hypertable's range of as many elements: an input beside a
          // table of a row per input row, say.
          auto other = patternOfLength(pattern.length, depth);
          if (!other) break;
          auto range = rangeOf(*other, isNumeric);
          auto strings = rangeOf(*other, [](Ty t) { return t == Ty::string; });
          if (strings && chance(30)) {
            e = compare("==", *strings, str(depth - 1));
          } else if (range) {
            e = compare(comparisonOperator(), *range, num(depth - 1));
          }
          break;
        }
      }
      // The check is on the exact count, since $lookup and $sumifs need one condition result per
      // value. After four misses nothing is returned, and the caller gives up the whole function
      // call.
      if (e && e->length == pattern.length && isNumeric(e->type)) return e;
    }
    return std::nullopt;
  }

  // A condition that no row meets: a code that no row has.
  std::optional<Expr> absentCode(const Pattern& pattern) {
    auto range = rangeOf(pattern, [](Ty) { return true; });
    if (!range) return std::nullopt;
    Expr code;
    if (range->type == Ty::string) {
      code = {chance(50) ? "\"Q\"" : "'no such code'", Ty::string, 1, {}, kPrimary};
    } else if (range->type == Ty::date) {
      // After every date a column holds, and a date a spreadsheet can show.
      code = dateLiteral(2200, 1, 1);
    } else {
      const double far = 987654321;
      code = intLiteral(range->bounds.hi < far ? far : -far);
    }
    return compare("==", *range, code);
  }

  // An argument of a group function: a range of the predicate's type, a
  // comparison over one, or now and then a single value.
  template <class Pred>
  std::optional<Expr> groupArgument(Pred pred, int depth) {
    if (chance(8)) {
      // The predicate is probed with sample types to see what it wants: one that takes strings but
      // not i64 gets a string, others get a number. The result is still tested, as a number drawn
      // for a date predicate is usually no date.
      Expr single = pred(Ty::string) && !pred(Ty::i64) ? str(depth - 1) : num(depth - 1);
      if (pred(single.type)) return single;
    }
    auto pattern = rangePattern(pred, depth);
    if (!pattern) return std::nullopt;
    if (pred(Ty::boolean) && chance(30)) {
      if (auto condition = mask(*pattern, depth)) return condition;
    }
    return rangeOf(*pattern, pred);
  }

  std::optional<Expr> groupFunction(int depth) {
    switch (pick({4, 2, 2, 2})) {
      case 0: {
        auto arg = groupArgument(isNumeric, depth);
        if (!arg || !isNumeric(arg->type)) return std::nullopt;
        const Ty r = countBoolAsUsize(arg->type);
        const double n = static_cast<double>(arg->length);
        Bounds out = arg->length == 0 ? point(0) : convertBounds(arg->bounds, r);
        // The interval is stretched to include 0, so it covers each partial sum and not only the
        // final one. Four elements in [2, 5] give [0, 20]. An integral sum is refused when any of
        // these values could leave the safe range.
        if (arg->length > 0) out = {std::min(0.0, n * out.lo), std::max(0.0, n * out.hi), out.nan};
        if (isFloat(r)) {
          out = floatResult(out, r);
        } else if (!inside(out, lowestSafe(r), highestSafe(r))) {
          return std::nullopt;
        }
        return Expr{call("sum", {&*arg}), r, 1, out, kPrimary};
      }
      case 1:
      case 2: {
        const bool isMin = chance(50);
        auto arg = groupArgument(isNumeric, depth);
        if (!arg || !isNumeric(arg->type)) return std::nullopt;
        Bounds out = arg->bounds;
        if (arg->length == 0) {
          // No elements: the type's far end, which only a float survives.
          if (arg->type == Ty::boolean) {
            out = {0, 1, false};
          } else if (isFloat(arg->type)) {
            const double end = arg->type == Ty::f32 ? 3.4028234663852886e38 : 1.7976931348623157e308;
            // The far end of the type lies beyond highestSafe, so floatResult makes one end
            // infinite. The result counts as special, and later arithmetic treats it as an unknown
            // value.
            out = floatResult(point(isMin ? end : -end), arg->type);
          } else {
            return std::nullopt;
          }
        }
        return Expr{call(isMin ? "min_range" : "max_range", {&*arg}), arg->type, 1, out, kPrimary};
      }
      default: {
        auto arg = groupArgument([](Ty) { return true; }, depth);
        if (!arg) return std::nullopt;
        const double n = static_cast<double>(arg->length);
        // The element count is already known when the text is made, so the bounds are a single
        // point.
        return Expr{call("rows", {&*arg}), Ty::i32, 1, point(n), kPrimary};
      }
    }
  }

  // $lookup of a value of the predicate's type under one to three conditions.
  template <class Pred>
  std::optional<Expr> lookup(Pred pred, int depth) {
    auto pattern = rangePattern(pred, depth);
    if (!pattern) return std::nullopt;
    auto values = rangeOf(*pattern, pred);
    if (!values) return std::nullopt;
    std::string text = "$lookup(" + values->text;
    const std::uint64_t conditions = 1 + pick({6, 3, 1});
    // Now and then no row matches, and the lookup gives the type's zero.
    const std::uint64_t absent = chance(25) ? below(conditions) : conditions;
    for (std::uint64_t i = 0; i < conditions; ++i) {
      auto condition = i == absent ? absentCode(*pattern) : mask(*pattern, depth);
      if (!condition) return std::nullopt;
      text += chance(80) ? ", " : "\n            , ";
      text += condition->text;
    }
    // Zero joins the bounds because it is the answer when no row matches, even if the column
    // itself could not hold it.
    Bounds out = values->type == Ty::string ? Bounds{} : hull(values->bounds, point(0));
    return Expr{text + ")", values->type, 1, out, kPrimary};
  }

  std::optional<Expr> sumifs(int depth) {
    auto pattern = rangePattern(isNumeric, depth);
    if (!pattern) return std::nullopt;
    auto values = rangeOf(*pattern, isNumeric);
    if (!values) return std::nullopt;
    const Ty r = countBoolAsUsize(values->type);
    const double n = static_cast<double>(values->length);
    Bounds out = convertBounds(values->bounds, r);
    // Any subset of the elements may match, from none to all. For 5 elements in [-3, 10] the sum
    // lies in [-15, 50] whichever of them are taken.
    out = {std::min(0.0, n * out.lo), std::max(0.0, n * out.hi), out.nan};
    if (isFloat(r)) {
      out = floatResult(out, r);
    } else if (!inside(out, lowestSafe(r), highestSafe(r))) {
      return std::nullopt;
    }
    std::string text = "$sumifs(" + values->text;
    const std::uint64_t conditions = 1 + pick({6, 3, 1});
    const std::uint64_t absent = chance(10) ? below(conditions) : conditions;
    for (std::uint64_t i = 0; i < conditions; ++i) {
      auto condition = i == absent ? absentCode(*pattern) : mask(*pattern, depth);
      if (!condition) return std::nullopt;
      text += ", " + condition->text;
    }
    return Expr{text + ")", r, 1, out, kPrimary};
  }

  // --- expressions by kind -------------------------------------------------

  // An argument of a function of single values: now and then a range of one
  // element, which the type checker takes as a single value (a longer one
  // it refuses).
  Expr elementArg(int depth) {
    if (chance(6)) {
      if (auto range = oneElementRange(isNumeric, depth)) return *range;
    }
    return num(depth);
  }

  // A condition of $if or $or, now and then over a range of one element.
  Expr condArg(int depth) {
    if (chance(6)) {
      if (auto pattern = oneElementPattern(depth)) {
        if (auto condition = mask(*pattern, depth)) return *condition;
      }
    }
    return cond(depth);
  }

  // A full range over axes of one row, in-bounds indexes on the others.
  std::optional<Pattern> oneElementPattern(int depth) {
    // Half of the time one axis of exactly one row is sought; otherwise an ordinary pattern is
    // drawn and dropped unless it has one element. The second way can also give a pattern made of
    // indexes alone.
    if (chance(50)) return patternOfLength(1, depth);
    auto pattern = rangePattern(isNumeric, depth);
    if (!pattern || pattern->length != 1) return std::nullopt;
    return pattern;
  }

  // A range that happens to hold one element, which arithmetic takes as a
  // value.
  template <class Pred>
  std::optional<Expr> oneElementRange(Pred pred, int depth) {
    auto pattern = oneElementPattern(depth);
    if (!pattern) return std::nullopt;
    return rangeOf(*pattern, pred);
  }

  Expr num(int depth) {
    // Operands are built with a smaller depth, so the recursion ends at a leaf. A builder that
    // refuses its operands costs one of four attempts, and then a leaf is used as well, so a
    // number comes back for any draws.
    if (depth <= 0) return numberLeaf(depth);
    for (int attempt = 0; attempt < 4; ++attempt) {
      std::optional<Expr> e;
      switch (pick({3, 8, 1, 2, 2, 2, 1, 1, 1, 1, 3, 1, 1, 1, 1})) {
        case 0: return numberLeaf(depth);
        case 1: {
          static constexpr std::array<char, 5> kOps = {'+', '-', '*', '/', '^'};
          const char op = kOps[pick({4, 4, 3, 2, 1})];
          const Expr a = num(depth - 1);
          Expr b;
          if (op == '^') {
            // Small exponents keep most powers inside the safe ranges. The other choice, a float
            // literal, leads to float powers, which cannot be refused for overflow.
            b = chance(70) ? numberIn(0, 3, depth - 1) : floatLiteral();
          } else if (op == '*' && chance(50)) {
            // Multiplying by a literal half of the time keeps products small enough for arithmetic
            // to accept more of them.
            b = numberLiteral();
          } else {
            b = num(depth - 1);
          }
          e = arithmetic(op, a, b);
          break;
        }
        case 2: e = negate(num(depth - 1)); break;
        // The depth is passed on unchanged because cond lowers it for its own operands.
        case 3: e = cond(depth); break;
        case 4: e = select(condArg(depth - 1), elementArg(depth - 1), elementArg(depth - 1)); break;
        case 5: e = minMax(chance(50), elementArg(depth - 1), elementArg(depth - 1)); break;
        case 6: {
          const Expr divisor =
              chance(60) ? intLiteral(static_cast<double>(between(1, 12))) : numberIn(1, 30, depth - 1);
          e = modulo(elementArg(depth - 1), divisor);
          break;
        }
        case 7: e = rounding(chance(50), elementArg(depth - 1)); break;
        case 8: e = datePart(static_cast<int>(below(3)), dateExpr(depth - 1)); break;
        case 9: e = days360(dateExpr(depth - 1), dateExpr(depth - 1)); break;
        case 10: e = groupFunction(depth); break;
        case 11: e = lookup(isNumeric, depth); break;
        case 12: e = sumifs(depth); break;
        case 13: e = orOf(depth); break;
        default: {
          const Expr inner = num(depth - 1);
          e = Expr{"(" + inner.text + ")", inner.type, inner.length, inner.bounds, kPrimary};
          break;
        }
      }
      if (e && e->length == 1) return *e;
    }
    return numberLeaf(depth);
  }

  std::optional<Expr> orOf(int depth) {
    const Expr a = condArg(depth - 1);
    const Expr b = condArg(depth - 1);
    if (a.length != 1 || b.length != 1 || !isNumeric(a.type) || !isNumeric(b.type)) return std::nullopt;
    return Expr{call("or", {&a, &b}), Ty::boolean, 1, {0, 1, false}, kPrimary};
  }

  Expr cond(int depth) {
    for (int attempt = 0; attempt < 4; ++attempt) {
      std::optional<Expr> e;
      // At depth 0 only boolean references and the words true and false have weight, as the other
      // forms need operands of their own.
      switch (depth <= 0 ? pick({0, 0, 0, 3, 1}) : pick({6, 1, 1, 2, 1, 1})) {
        case 0: e = compare(comparisonOperator(), num(depth - 1), num(depth - 1)); break;
        case 1: e = compare("==", str(depth - 1), str(depth - 1)); break;
        case 2: e = orOf(depth); break;
        case 3: {
          auto isBool = [](Ty t) { return t == Ty::boolean; };
          e = chance(50) ? selfReference(isBool, depth) : tableReference(isBool, depth);
          break;
        }
        case 4: e = Expr{chance(50) ? "true" : "false", Ty::boolean, 1, {0, 1, false}, kPrimary}; break;
        default: e = num(depth - 1); break;
      }
      if (e && e->length == 1 && isNumeric(e->type)) return *e;
    }
    // Comparing an index with a literal cannot be refused, so the value is certain to be there.
    // The text is t > 0 or t0 > 0.
    return compare(">", tVariable(), intLiteral(0)).value();
  }

  Expr dateExpr(int depth) {
    auto isDate = [](Ty t) { return t == Ty::date; };
    for (int attempt = 0; attempt < 4; ++attempt) {
      std::optional<Expr> e;
      switch (depth <= 0 ? pick({2, 2, 2, 0, 0, 0, 0}) : pick({2, 2, 4, 2, 1, 1, 1})) {
        case 0: e = selfReference(isDate, depth); break;
        case 1: e = tableReference(isDate, depth); break;
        case 2:
          // Now and then a month or day beyond its range, which $date carries
          // into the next or previous month or year.
          e = makeDate(numberIn(1950, 2050, depth - 1),
                       chance(85) ? numberIn(1, 12, depth - 1) : numberIn(-2, 14, depth - 1),
                       chance(85) ? numberIn(1, 28, depth - 1) : numberIn(-3, 40, depth - 1));
          break;
        case 3: {
          const Expr base = dateExpr(depth - 1);
          const Expr days = numberIn(-400, 400, depth - 1);
          // Dates count seconds, so days are multiplied first: 30 days are 2592000. With at most
          // 400 days the product is small, and adding it to a date gives a date again, because
          // date has the highest rank.
          auto seconds = arithmetic('*', intLiteral(86400), days);
          if (seconds) e = arithmetic(chance(70) ? '+' : '-', base, *seconds);
          break;
        }
        case 4: e = select(cond(depth - 1), dateExpr(depth - 1), dateExpr(depth - 1)); break;
        case 5: e = minMax(chance(50), dateExpr(depth - 1), dateExpr(depth - 1)); break;
        default:
          if (chance(50)) {
            e = lookup(isDate, depth);
          } else if (auto arg = groupArgument(isDate, depth); arg && arg->length > 0) {
            const bool isMin = chance(50);
            e = Expr{call(isMin ? "min_range" : "max_range", {&*arg}), Ty::date, 1, arg->bounds, kPrimary};
          }
          break;
      }
      // Adding and choosing may still give a refusal, and group arguments may fail to appear, so
      // type and count are tested in one place. The fallback is a literal date between 1960 and
      // 2040.
      if (e && e->type == Ty::date && e->length == 1) return *e;
    }
    return dateLiteral(static_cast<int>(between(1960, 2040)), static_cast<int>(between(1, 12)),
                       static_cast<int>(between(1, 28)));
  }

  Expr stringLiteral() {
    static const std::vector<std::string> kTexts = {"A", "B", "plan A", "", "M", "x1", "long name", "Z9"};
    // The longest literal a column takes: 256 bytes with its quotes.
    if (chance(2)) return {cat("\"", std::string(254, 'L'), "\""), Ty::string, 1, {}, kPrimary};
    // The empty text more often than the others.
    const std::string text = chance(15) ? std::string() : oneOf(kTexts);
    // None of the texts holds a quote character, so either kind of quote can enclose them without
    // escaping.
    return {chance(70) ? "\"" + text + "\"" : "'" + text + "'", Ty::string, 1, {}, kPrimary};
  }

  Expr str(int depth) {
    auto isString = [](Ty t) { return t == Ty::string; };
    for (int attempt = 0; attempt < 4; ++attempt) {
      std::optional<Expr> e;
      switch (depth <= 0 ? pick({3, 3, 3, 0, 0}) : pick({2, 2, 2, 2, 2})) {
        case 0: e = stringLiteral(); break;
        case 1: e = selfReference(isString, depth); break;
        case 2: e = tableReference(isString, depth); break;
        case 3: e = select(cond(depth - 1), str(depth - 1), str(depth - 1)); break;
        default: e = lookup(isString, depth); break;
      }
      if (e && e->type == Ty::string && e->length == 1) return *e;
    }
    return stringLiteral();
  }

  // --- faults --------------------------------------------------------------

  struct Fault {
    // Here error is the name that follows the fault mark in the module, so each text must lead to
    // exactly the error named beside it.
    std::string text;
    std::string error;
    bool column = false;  // the text is the column's whole expression
  };

  // One column made to fail: a run-time fault where the block's steps run,
  // else a fault the compiler finds.
  void injectFault() {
    // A run-time fault shows only in a block whose expressions are computed, so blocks with an
    // empty axis at each use are left out. For them, and for models where no block runs, the fault
    // must be one found without evaluation.
    std::vector<std::size_t> evaluated;
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
      if (scopeOf(b).evaluated) evaluated.push_back(b);
    }
    const bool runtime = !evaluated.empty() && chance(65);
    if (!runtime && !inputs_.empty() && chance(15)) {
      csvFault();
      return;
    }
    const std::size_t b = runtime ? oneOf(evaluated) : below(blocks_.size());
    scope_ = scopeOf(b);
    ColumnSpec& column = blocks_[b].columns[below(blocks_[b].columns.size())];
    std::optional<Fault> made;
    // A kind of fault may not suit the block, for example when it has no numeric column. After
    // eight misses the model stays free of faults and carries no mark, because faultName_ is set
    // only on success.
    for (int attempt = 0; attempt < 8 && !made; ++attempt)
      made = runtime ? runtimeFault(column) : compileFault(column);
    if (!made) return;
    faultName_ = made->error;
    if (made->column) {
      column.code = made->text;
      return;
    }
    // The faulting value decides between two valid ones. $if computes the
    // condition and both values and converts them to one type, which must
    // not fail before the fault does.
    const Expr condition{made->text, Ty::boolean, 1, {0, 1, false}, kPrimary};
    const Expr yes = columnExpression(column, 1);
    Expr no = columnExpression(column, 1);
    // If the two values cannot share a type without a risk of another fault, the first is used for
    // both. The result must still be the intended error and not one from a conversion.
    if (!select(condition, yes, no)) no = yes;
    column.code = cat("$if(", made->text, ", ", yes.text, ", ", no.text, ")");
  }

  std::optional<Fault> runtimeFault(const ColumnSpec& column) {
    const Expr t = tVariable();
    switch (pick({3, 3, 3, 2, 2, 1})) {
      case 0: {
        // A row outside the block.
        const auto numeric = ownColumns(isNumeric);
        if (numeric.empty()) return std::nullopt;
        const std::string rows = std::to_string(scope_.rows);
        static const std::vector<std::string> kForms = {"t + 1", "t - 1", "", "t0 + $rows(t)"};
        // It is enough that one row fails. With 3 rows, t + 1 reads row 3 when t is 2, and t - 1
        // reads row -1 when t is 0. The row count itself is outside for each row.
        std::string index = oneOf(kForms);
        if (index.empty()) index = rows;
        return Fault{cat("self.", member(oneOf(numeric)->name), "[", index, "]"), "ReferenceOutOfBounds"};
      }
      case 1: {
        std::vector<std::size_t> sized;
        for (std::size_t h : scope_.readable) {
          const auto& shape = hypers_[h].shape;
          if (std::all_of(shape.begin(), shape.end(), [](std::uint64_t n) { return n > 0; }) &&
              !columnsOf(hypers_[h]).empty()) {
            sized.push_back(h);
          }
        }
        if (sized.empty()) return std::nullopt;
        const Hyper& h = hypers_[oneOf(sized)];
        const auto views = columnsOf(h);
        const ColumnView& view = oneOf(views);
        // One axis goes out of bounds and the others keep valid indexes, so the failure has a
        // single cause. Adding t to the row count moves the index further out, never back in.
        const std::size_t outside = below(h.shape.size());
        std::string text = pathText(h) + "." + member(view.name) + "[";
        for (std::size_t axis = 0; axis < h.shape.size(); ++axis) {
          if (axis > 0) text += ", ";
          if (axis != outside) {
            text += indexInto(h.shape[axis], 1).text;
          } else if (chance(30)) {
            text += "-1";
          } else {
            text += std::to_string(h.shape[axis]) + (chance(50) ? " + " + t.text : "");
          }
        }
        const std::string ref = text + "]";
        // The text becomes the condition of an $if, which must be a number. A string element is
        // therefore turned into a comparison; it is read first, so the bad index still decides.
        return Fault{view.type == Ty::string ? ref + " == \"\"" : ref, "ReferenceOutOfBounds"};
      }
      case 2: {
        // Each text fails on the first row already. The i32 product is 65536 * 32768 = 2^31, one
        // above the largest i32. In t - ($sum(true) + t) the operands are unsigned and the result
        // would be -1.
        static const std::vector<std::string> kOverflows = {"9223372036854775807 + (t + 1)",
                                                            "$floor(2147483647.0) + $floor(1.0)",
                                                            "2 ^ 63",
                                                            "$floor(65536.0) * $ceiling(32767.5)",
                                                            "-$floor(-2147483648.0)",
                                                            "t - ($sum(true) + t)",
                                                            "(0 - 9223372036854775807) - 2"};
        return Fault{oneOf(kOverflows), "Overflow"};
      }
      case 3: {
        // A value the column's type cannot hold.
        switch (column.type) {
          case Ty::i32:
            // These must be the column's whole expression, since it is the store into the column
            // that fails. 2100-01-01 is 4102444800 seconds, which is a good date but too large for
            // an i32.
            return Fault{
                oneOf(std::vector<std::string>{"3000000000 + t", "$date(2100, 1, 1)", "-2147483649.5"}),
                "Overflow", true};
          case Ty::i64:
            return Fault{oneOf(std::vector<std::string>{"20000000000000000000.0",
                                                        "10000000000000000000.0 + t", "2.0 ^ 70"}),
                         "Overflow", true};
          case Ty::date: return Fault{"10000000000000000000.0 * (t + 1)", "Overflow", true};
          default: return std::nullopt;
        }
      }
      case 4: {
        // All of these work on integers, because a float division by zero gives an infinity or NaN
        // and no error. Zero to a negative power belongs here, as it means 1 / 0.
        static const std::vector<std::string> kZeros = {"$mod(t + 1, 0)", "$mod(7, t - t)", "$mod(t, 0)",
                                                        "0 ^ -1", "0 ^ (t - t - 1)"};
        return Fault{oneOf(kZeros), "DivisionByZero"};
      }
      default: {
        // The seconds stay within 64 bits, so no overflow comes first: 946684800 * 100000000 is
        // about 9.5e16. As a date that is some three billion years away.
        static const std::vector<std::string> kDates = {
            "$year($date(2000, 1, 1) + 100000000000000000)",
            "$days360($date(2000, 1, 1), $date(2000, 1, 1) * 100000000)"};
        return Fault{oneOf(kDates), "DateOutOfRange"};
      }
    }
  }

  std::optional<Fault> compileFault(const ColumnSpec& column) {
    switch (pick({4, 2, 1, 1, 1, 1, 1, 1, 1, 3})) {
      case 0: {
        // Each text is paired with the error it must cause. All of them stand alone and refer to
        // no column, so they suit any block.
        static const std::vector<std::pair<std::string, std::string>> kTypeErrors = {
            {"\"a\" + 1", "ExpressionDatatypeInvalid"},
            {"$year(t)", "SpecialFunctionWrongParameterType"},
            {"-$date(2000, 1, 1)", "UnaryMinusRequiresNumeric"},
            {"$sum(\"x\")", "SpecialFunctionWrongParameterType"},
            {"\"a\" != \"b\"", "ExpressionDatatypeInvalid"},
            {"$if(t, \"a\", 1)", "SpecialFunctionWrongParameterType"},
            {"$days360(t, t)", "SpecialFunctionWrongParameterType"},
            {"t < \"b\"", "ExpressionDatatypeInvalid"},
            {"$floor(\"1\")", "SpecialFunctionWrongParameterType"}};
        const auto& [text, error] = oneOf(kTypeErrors);
        return Fault{text, error};
      }
      case 1: {
        // A string where the column holds numbers, or the reverse.
        if (column.type == Ty::string) return Fault{num(1).text, "TableColumnExpressionMissingValue", true};
        return Fault{stringLiteral().text, "TableColumnExpressionMissingValue", true};
      }
      case 2: {
        // A range where one value is due.
        if (column.type == Ty::string) return std::nullopt;
        auto pattern = rangePattern(isNumeric, 1);
        // A range of one element counts as a single value and would compile, so it cannot serve as
        // this fault.
        if (!pattern || pattern->length == 1) return std::nullopt;
        auto range = rangeOf(*pattern, isNumeric);
        if (!range) return std::nullopt;
        switch (pick({1, 1, 1})) {
          case 0: return Fault{range->text + " + 1", "ExpressionRangeInvalid"};
          case 1: return Fault{range->text, "ExpressionRangeInvalid", true};
          default:
            return Fault{"$lookup(" + range->text + ", t > 0)", "SpecialFunctionMismatchedParameterShape"};
        }
      }
      case 3: {
        static const std::vector<std::string> kUnknown = {"self.nothing[t]", "nowhere.x[0]"};
        std::string text = oneOf(kUnknown);
        if (chance(50) && !scope_.readable.empty()) {
          const Hyper& h = hypers_[oneOf(scope_.readable)];
          text = pathText(h) + ".nothing[";
          // The list has the right number of indexes, so that the unknown column is the only thing
          // wrong with the reference.
          for (std::size_t axis = 0; axis < h.shape.size(); ++axis) text += axis > 0 ? ", 0" : "0";
          text += "]";
        }
        return Fault{text, "TableColumnSelfrefNotFound"};
      }
      case 4: {
        // A table declared after the one that first runs this block.
        std::vector<std::size_t> later;
        // For a vtable this starts after the first table that runs it, since the block is compiled
        // there. A table that comes later has no values at that point.
        for (std::size_t d = blocks_[scope_.block].firstTable + 1; d < decls_.size(); ++d) {
          if (!decls_[d].input) later.push_back(decls_[d].index);
        }
        if (later.empty()) return std::nullopt;
        return Fault{cat(head(blocks_[oneOf(later)].name), ".", member("t"), "[0]"),
                     "TableReferenceNotComputed"};
      }
      case 5: {
        int deepest = 0;
        // Here the deepest use counts, where scopeOf takes the shallowest, because the level must
        // be too high at each use. For uses of depth 1 and 2 the text is t3.
        for (std::size_t use : blocks_[scope_.block].uses) {
          deepest = std::max(deepest, static_cast<int>(hypers_[use].shape.size()) - 1);
        }
        return Fault{cat("t", std::to_string(deepest + 1)), "TableIndexLevelTooHigh"};
      }
      case 6: {
        static const std::vector<std::string> kArity = {"$mod(t)", "$if(t, 1)", "$date(2000, 1)",
                                                        "$days360(t)"};
        return Fault{oneOf(kArity), "SpecialFunctionWrongNumberOfParameters"};
      }
      case 7: {
        const auto numeric = ownColumns(isNumeric);
        if (numeric.empty()) return Fault{"$average(t)", "TableColumnExpressionSpecialFunctionUnrecognized"};
        return Fault{cat("$sum(self.", member(oneOf(numeric)->name), "[:])"), "TableColumnSelfrefInvalid"};
      }
      case 8: {
        auto pattern = rangePattern(isNumeric, 1);
        if (!pattern) return std::nullopt;
        const Hyper& h = hypers_[pattern->hyper];
        auto views = columnsOf(h);
        std::string text = pathText(h) + "." + member(views.front().name) + "[";
        if (chance(50)) {
          // The loop runs one step past the last axis, so a hypertable with two axes gets three
          // indexes.
          for (std::size_t axis = 0; axis <= h.shape.size(); ++axis) text += axis > 0 ? ", 0" : "0";
          return Fault{"$sum(" + text + "])", "HypertableRefWrongNumberOfIndices"};
        }
        text += "0:1";
        for (std::size_t axis = 1; axis < h.shape.size(); ++axis) text += ", 0";
        return Fault{"$sum(" + text + "])", "NotImplemented"};
      }
      default: {
        // A range of several elements where a function takes single values.
        auto pattern = rangePattern(isNumeric, 1);
        // As above, one element would pass as a single value. The other arguments in the forms
        // below are valid, so the range is the sole cause of the error.
        if (!pattern || pattern->length <= 1) return std::nullopt;
        auto range = rangeOf(*pattern, isNumeric);
        if (!range) return std::nullopt;
        const std::string& r = range->text;
        const Expr value = elementArg(1);
        const std::string& single = value.text;
        if (range->type == Ty::date && chance(40)) {
          const std::string date = dateExpr(1).text;
          const std::vector<std::string> forms = {cat("$year(", r, ")"), cat("$month(", r, ")"),
                                                  cat("$days360(", date, ", ", r, ")")};
          return Fault{oneOf(forms), "SpecialFunctionWrongParameterType"};
        }
        const std::vector<std::string> forms = {cat("$max(", single, ", ", r, ")"),
                                                cat("$min(", r, ", ", single, ")"),
                                                cat("$if(", r, " > ", operand(value, kAdditive), ", 1, 2)"),
                                                cat("$if(t > 0, ", r, ", ", single, ")"),
                                                cat("$floor(", r, ")"),
                                                cat("$ceiling(", r, ")"),
                                                cat("$mod(", r, ", 7)"),
                                                cat("$or(", single, ", ", r, ")"),
                                                cat("$date(2000, 1, ", r, ")")};
        return Fault{oneOf(forms), "SpecialFunctionWrongParameterType"};
      }
    }
  }

  void csvFault() {
    InputSpec& input = inputs_[below(inputs_.size())];
    ColumnSpec& column = input.columns[below(input.columns.size())];
    // An input without rows has no cell to spoil, and string and boolean columns accept any text.
    // These cases use a missing column instead.
    if (input.rows == 0 || column.type == Ty::string || column.type == Ty::boolean || chance(25)) {
      // The header lacks a declared column: the declaration names one more.
      ColumnSpec missing;
      missing.name = "missing";
      missing.type = Ty::i64;
      missing.typeWord = "int";
      // The CSV text was finished in fillInput, so a column added now appears in the declaration
      // but not in the header.
      input.columns.push_back(missing);
      faultName_ = "InputFileColumnNotFound";
      return;
    }
    // Replace the first cell of the column's last row in the file.
    std::string bad;
    switch (column.type) {
      case Ty::date:
        bad = "not a date";
        faultName_ = "InvalidDateFormat";
        break;
      case Ty::i32:
        // The number is well formed but exceeds 2147483647, while the other text stops being a
        // number at its last character. The i64 case below works the same way with a longer number
        // and a decimal point.
        bad = chance(50) ? "99999999999" : "12x";
        faultName_ = bad == "12x" ? "InvalidCharacter" : "Overflow";
        break;
      case Ty::i64:
        bad = chance(50) ? "99999999999999999999" : "1.5";
        faultName_ = bad == "1.5" ? "InvalidCharacter" : "Overflow";
        break;
      default:
        bad = "1..2";
        faultName_ = "InvalidCharacter";
        break;
    }
    // The indexes come from the distance of the references to the start of their lists. The change
    // itself is made in emit, which leaves the stored CSV as it was.
    badCell_ = {static_cast<std::size_t>(&input - inputs_.data()),
                static_cast<std::size_t>(&column - input.columns.data()), bad};
  }

  // --- text ----------------------------------------------------------------

  std::string typeText(const ColumnSpec& column) {
    // A column without a type word is written without angle brackets, so an informat drawn for it
    // is left out too.
    if (column.typeWord.empty()) return "";
    std::string text = chance(85) ? " <" : "<";
    text += column.typeWord;
    if (!column.informat.empty()) text += " \"" + column.informat + "\"";
    return text + ">";
  }

  std::string inputText(const InputSpec& input) {
    std::string text = cat("input ", declared(input.name), " {\n");
    if (input.typeClause) text += chance(50) ? "    type: \"csv\";\n" : "    type: 'csv';\n";
    text += "    columns: {\n";
    for (const ColumnSpec& column : input.columns) {
      text += cat("        ", declared(column.name), typeText(column), ";\n");
    }
    return text + "    }\n}\n";
  }

  std::string blockText(const BlockSpec& block) {
    // Clauses in any order, the references and the column parts each in
    // their own order.
    std::vector<std::string> refs;
    for (const Reference& ref : block.refs) {
      std::string text = cat("    vtable: { source: ", declared(blocks_[ref.block].name), ";");
      if (ref.named) text += cat(" name: ", declared(ref.alias), ";");
      refs.push_back(text + " }\n");
    }
    std::vector<std::string> columnParts;
    std::string part;
    // Now and then the columns are spread over two columns clauses. The split lies between 1 and
    // the last column, so neither part is empty.
    const std::size_t split =
        block.columns.size() > 1 && chance(15) ? 1 + below(block.columns.size() - 1) : kNone;
    for (std::size_t i = 0; i < block.columns.size(); ++i) {
      if (i == split) {
        columnParts.push_back(part);
        part.clear();
      }
      const ColumnSpec& column = block.columns[i];
      if (chance(5)) part += "        // " + column.name + "\n";
      part += cat("        ", declared(column.name), typeText(column), ": ", chance(3) ? "/* note */ " : "",
                  column.code, ";\n");
    }
    columnParts.push_back(part);
    std::string nrows;
    if (!block.nrowsName.empty()) {
      // The clause can be missing only when the block has no rows; any other count is written out
      // or named.
      nrows = cat("    nrows: ", declared(block.nrowsName), ";\n");
    } else if (block.rows > 0 || chance(50)) {
      nrows = cat("    nrows: ", std::to_string(block.rows)) + ";\n";
    }
    std::vector<std::string> clauses;
    std::size_t r = 0;
    std::size_t p = 0;
    bool nrowsDone = nrows.empty();
    while (r < refs.size() || p < columnParts.size() || !nrowsDone) {
      // A list that is used up gets weight 0, and the loop ends before all three weights are 0.
      // References and column parts each keep their order, because the hypertables were planned in
      // the order of the references and columns are computed in the order they are declared.
      switch (pick({nrowsDone ? 0u : 3u, r < refs.size() ? 2u : 0u, p < columnParts.size() ? 1u : 0u})) {
        case 0:
          clauses.push_back(nrows);
          nrowsDone = true;
          break;
        case 1: clauses.push_back(refs[r++]); break;
        default: clauses.push_back("    columns: {\n" + columnParts[p++] + "    }\n"); break;
      }
    }
    std::string text = cat(block.vtable ? "vtable " : "table ", declared(block.name), " {\n");
    for (const std::string& clause : clauses) text += clause;
    return text + "}\n";
  }

  GeneratedModel emit() {
    GeneratedModel model;
    std::string& text = model.module;
    // The mark must be the first thing in the text, since intendedFault looks nowhere else.
    if (!faultName_.empty()) text += std::string(kFaultMark) + faultName_ + "\n";
    text += "// generated model\n";
    std::vector<bool> written(blocks_.size(), false);
    for (std::size_t d = 0; d < decls_.size(); ++d) {
      text += "\n";
      if (decls_[d].input) {
        text += inputText(inputs_[decls_[d].index]);
        continue;
      }
      // The vtables this table runs first come before it, in any order.
      std::vector<std::size_t> due;
      for (std::size_t b = 0; b < blocks_.size(); ++b) {
        // A vtable is written just before the first table that runs it. By then the declarations
        // that its row count may name are in the text. A later table that runs it too finds it
        // already written.
        if (blocks_[b].vtable && blocks_[b].firstTable == d && !written[b]) due.push_back(b);
      }
      for (std::size_t i = due.size(); i > 1; --i) std::swap(due[i - 1], due[below(i)]);
      for (std::size_t b : due) {
        text += blockText(blocks_[b]) + "\n";
        written[b] = true;
      }
      text += blockText(blocks_[decls_[d].index]);
    }
    for (std::size_t i = 0; i < inputs_.size(); ++i) {
      std::string csv = inputs_[i].csv;
      if (badCell_.input == i) csv = withBadCell(inputs_[i], csv);
      model.files.emplace_back(inputs_[i].name + ".csv", std::move(csv));
    }
    return model;
  }

  // The CSV text with the last data row's cell of the chosen column replaced.
  std::string withBadCell(const InputSpec& input, const std::string& csv) const {
    const std::size_t headerEnd = csv.find('\n');
    std::string header = csv.substr(0, headerEnd);
    // The line end and the byte order mark are removed from this copy only, so that the first and
    // last names compare equal to the declared ones.
    if (!header.empty() && header.back() == '\r') header.pop_back();
    if (header.starts_with("\xEF\xBB\xBF")) header.erase(0, 3);
    std::size_t field = 0;
    for (std::size_t at = 0, start = 0;; ++field) {
      at = header.find(',', start);
      // The header may be in another order than the declaration, so the position is found by name.
      // If the name is not there the text is returned unchanged.
      if (header.substr(start, at == std::string::npos ? std::string::npos : at - start) ==
          input.columns[badCell_.column].name) {
        break;
      }
      if (at == std::string::npos) return csv;
      start = at + 1;
    }
    // Lines: header, then one per row.
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Splitting at line feeds leaves a carriage return at the end of its line, so joining the
    // lines again gives back the same bytes apart from the one cell.
    while (start <= csv.size()) {
      const std::size_t end = csv.find('\n', start);
      lines.push_back(csv.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    std::string& row = lines[input.rows];
    const bool cr = !row.empty() && row.back() == '\r';
    if (cr) row.pop_back();
    std::vector<std::string> cells;
    for (std::size_t at = 0, from = 0;; from = at + 1) {
      at = row.find(',', from);
      cells.push_back(row.substr(from, at == std::string::npos ? std::string::npos : at - from));
      if (at == std::string::npos) break;
    }
    if (field < cells.size()) cells[field] = badCell_.text;
    row.clear();
    for (std::size_t i = 0; i < cells.size(); ++i) row += (i > 0 ? "," : "") + cells[i];
    if (cr) row += "\r";
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) joined += (i > 0 ? "\n" : "") + lines[i];
    return joined;
  }

  struct BadCell {
    // The default matches no input index, so emit leaves all files alone unless csvFault has
    // chosen a cell.
    std::size_t input = kNone;
    std::size_t column = kNone;
    std::string text;
  };

  Choices& c_;
  std::vector<InputSpec> inputs_;
  std::vector<BlockSpec> blocks_;
  std::vector<Declaration> decls_;
  // Filled once by buildHypertables. Scopes, patterns and the uses of a block hold positions in
  // this list, so it must not be reordered later.
  std::vector<Hyper> hypers_;
  // The block that expressions are being written for. generateBlock sets it, and injectFault sets
  // it again before it builds expressions for another block.
  Scope scope_;
  std::string faultName_;
  BadCell badCell_;
};

}  // namespace

// The model depends on the choices alone, so the same seed or the same bytes give the same module
// and files.
GeneratedModel generateModel(Choices& choices) { return Generator(choices).run(); }

// Gives Overflow for a module that starts with the mark and that word on its first line, and an
// empty string for one without a mark. If there is no line feed, the rest of the text is taken.
std::string intendedFault(std::string_view module) {
  if (!module.starts_with(kFaultMark)) return "";
  const std::string_view rest = module.substr(kFaultMark.size());
  return std::string(rest.substr(0, rest.find('\n')));
}

}  // namespace keelo::fuzz
