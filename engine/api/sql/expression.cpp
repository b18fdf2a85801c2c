/*
 * Evaluates the parsed expression tree of a statement against one row. Each node kind computes a
 * variant from its children, and ReadsFields and IsPerRow report whether any child reads a field
 * or calls a per-row function. BindNode must run before evaluation: it resolves every field node's
 * number and type on the cursor, then lets every comparison choose its null handling from which
 * sides are fields. Comparisons and predicates yield booleans, while arithmetic widens integers to
 * 64 bits and checks for overflow.
 */
#include "engine/api/sql/expression.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>

#include "engine/api/sql/cursor_access.h"
#include "engine/api/sql/sql_errors.h"
#include "platform/calendar.h"
#include "platform/codepage.h"

namespace vod::sql {
namespace {

bool AnyReadsFields(const std::vector<TVODExprNodePtr>& nodes) {
  for (const auto& n : nodes)
    if (n->ReadsFields()) return true;
  return false;
}
bool AnyPerRow(const std::vector<TVODExprNodePtr>& nodes) {
  for (const auto& n : nodes)
    if (n->IsPerRow()) return true;
  return false;
}

// True only for a constant node whose value is text, a date or a date-time.
bool IsTextDateConstant(const TVODExprNode& node) {
  const auto* c = dynamic_cast<const TVODExprNodeConst*>(&node);
  if (c == nullptr) return false;
  const TVODBaseFieldType t = c->Value().DataType();
  return IsStringType(t) || t == bftDate || t == bftDateTime;
}

bool Satisfied(TVODDataOperator op, TVODCompareResult r, bool threeValued) {
  // Three-valued: a null on either side fails every operator, NE included. Otherwise ToTwoValued
  // folds the null results into an ordinary order before the operator is tested.
  if (threeValued && (r == cmprLeftNull || r == cmprRightNull || r == cmprBothNull)) return false;
  if (!threeValued) r = ToTwoValued(r);
  switch (op) {
    case doEQ: return r == cmprEqual;
    case doNE: return r != cmprEqual;
    case doGT: return r == cmprGreater;
    case doLT: return r == cmprLower;
    case doGE: return r == cmprEqual || r == cmprGreater;
    case doLE: return r == cmprEqual || r == cmprLower;
    // Operators other than the six comparisons are never satisfied.
    default: return false;
  }
}

// LIKE: "%" any run, "_" one character; iterative with one backtrack point, so linear-ish.
bool LikeMatch(const std::u16string& text, const std::u16string& pattern) {
  // starP and starT remember the last "%" and the text position it started at. On a mismatch the
  // "%" absorbs one more character and matching resumes after it. Example: "abcd" against "a%d"
  // matches "a", records the "%" at text position 1, fails "b" and "c" against "d", then matches
  // "d" and ends with the pattern used up.
  size_t t = 0, p = 0, starP = std::u16string::npos, starT = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == u'_' || pattern[p] == text[t])) {
      ++t;
      ++p;
    } else if (p < pattern.size() && pattern[p] == u'%') {
      starP = p++;
      starT = t;
    } else if (starP != std::u16string::npos) {
      p = starP + 1;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'%') ++p;
  return p == pattern.size();
}


[[noreturn]] void RaiseArithmetic(std::string_view text) {
  RaiseVOD(kArithmeticCode, text);
}

TVODVariant IntegerResult(int64_t v) {
  TVODVariant out;
  // A result that fits 32 bits comes back as an integer, a larger one as int64. Example:
  // 2000000000 + 2000000000 gives int64 4000000000.
  if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())
    out.SetAsInteger(static_cast<int32_t>(v));
  else
    out.SetAsInt64(v);
  return out;
}

TVODVariant DoubleResult(double v) {
  // Infinity or NaN, for example 1e308 * 10, raises overflow instead of being stored.
  if (!std::isfinite(v)) RaiseArithmetic(kArithmeticOverflow);
  TVODVariant out;
  out.SetAsDouble(v);
  return out;
}

}  // namespace

bool IsTrue(const TVODVariant& value) {
  // A null counts as false.
  return !value.GetIsNull() && value.GetAsBoolean();
}

TVODVariant Logical(bool value) {
  TVODVariant v;
  v.SetAsBoolean(value);
  return v;
}

void VisitNodes(TVODExprNode& node, const std::function<void(TVODExprNode&)>& visit) {
  visit(node);
  // Pre-order: each node is visited before its children.
  node.VisitChildren([&](TVODExprNode& child) { VisitNodes(child, visit); });
}

// ---------------------------------------------------------------------------------------------

void TVODExprNodeField::Bind(const TVODCursor& cursor) {
  // The number is cached so that Evaluate reads the value by position, with no name lookup for
  // each row.
  FFieldNo = cursor.FieldNoByName(FFieldName);
  FFieldType = VisibleField(cursor, FFieldNo).BaseFieldType();
}

TVODVariant TVODExprNodeField::Evaluate(const TVODRow& row) const {
  // A row without a cursor, such as the empty row a default value is evaluated with, or a negative
  // field number, raises field not found.
  if (row.Cursor == nullptr || FFieldNo < 0) RaiseVOD(30115, kFieldNotFound, FFieldName);
  return row.Cursor->GetFieldValue(FFieldNo, row.Record);
}

// ---------------------------------------------------------------------------------------------

TVODExprNodeComparison::TVODExprNodeComparison(TVODDataOperator op, TVODExprNodePtr left,
                                               TVODExprNodePtr right, bool prefixCompare,
                                               bool caseInsensitive)
    : FOperator(op), FLeft(std::move(left)), FRight(std::move(right)),
      FCaseInsensitive(caseInsensitive) {
  // Only one constant is trimmed: the right side is tried first, then the left. Example: 'ab*'
  // becomes 'ab' with FPrefixLength 2, and a lone '*' gives 0.
  if (!prefixCompare) return;
  // A text constant ending with "*" compares over its length without the star.
  for (TVODExprNode* side : {FRight.get(), FLeft.get()}) {
    auto* c = dynamic_cast<TVODExprNodeConst*>(side);
    if (c == nullptr || !c->Value().IsStringDataType() || c->Value().GetIsNull()) continue;
    if (c->Value().IsWideStringDataType()) {
      std::u16string text = c->Value().GetAsWideString();
      if (text.empty() || text.back() != u'*') continue;
      text.pop_back();
      FPrefixLength = static_cast<int32_t>(text.size());
      c->MutableValue().SetAsWideString(text);
    } else {
      std::string text = c->Value().GetAsAnsiString();
      if (text.empty() || text.back() != '*') continue;
      text.pop_back();
      FPrefixLength = static_cast<int32_t>(text.size());
      c->MutableValue().SetAsAnsiString(text);
    }
    return;
  }
}

void TVODExprNodeComparison::Bind() {
  const bool leftField = dynamic_cast<const TVODExprNodeField*>(FLeft.get()) != nullptr;
  const bool rightField = dynamic_cast<const TVODExprNodeField*>(FRight.get()) != nullptr;
  // A field compared with a text or date constant is tested two-valued, so nulls take part in the
  // order instead of failing. Every other pair is three-valued. Example: Name = 'x' with Name a
  // field is two-valued.
  FThreeValued = !((leftField && IsTextDateConstant(*FRight)) ||
                   (rightField && IsTextDateConstant(*FLeft)));
}

TVODVariant TVODExprNodeComparison::Evaluate(const TVODRow& row) const {
  const TVODVariant left = FLeft->Evaluate(row);
  const TVODVariant right = FRight->Evaluate(row);
  if (FPrefixLength == 0) {
    // "*" alone: every text starts with the empty prefix.
    const bool leftNull = left.GetIsNull(), rightNull = right.GetIsNull();
    // Null on both sides or on the left gives a null result. A null right side counts only when it
    // is not a constant, and anything else is equal, so a non-null left side satisfies EQ.
    const TVODCompareResult r = leftNull && rightNull ? cmprBothNull
                                : leftNull            ? cmprLeftNull
                                : rightNull && !dynamic_cast<const TVODExprNodeConst*>(FRight.get())
                                    ? cmprRightNull
                                    : cmprEqual;
    return Logical(Satisfied(FOperator, r, FThreeValued));
  }
  const TVODCompareResult r = left.Compare(right, true, FCaseInsensitive, FPrefixLength);
  return Logical(Satisfied(FOperator, r, FThreeValued));
}

// ---------------------------------------------------------------------------------------------

bool TVODExprNodeBoolean::ReadsFields() const {
  return AnyReadsFields(FChildren);
}
bool TVODExprNodeBoolean::IsPerRow() const {
  return AnyPerRow(FChildren);
}

TVODVariant TVODExprNodeBoolean::Evaluate(const TVODRow& row) const {
  switch (FKind) {
    // A child's null counts as false, so NOT of null is true.
    case bkNot: return Logical(!IsTrue(FChildren[0]->Evaluate(row)));
    case bkAnd:
      // AND and OR stop at the first child that decides the result, so later children are not
      // evaluated.
      for (const auto& child : FChildren)
        if (!IsTrue(child->Evaluate(row))) return Logical(false);
      return Logical(true);
    case bkOr:
      for (const auto& child : FChildren)
        if (IsTrue(child->Evaluate(row))) return Logical(true);
      return Logical(false);
    case bkIsNull: return Logical(FChildren[0]->Evaluate(row).GetIsNull());
    case bkIsNotNull: return Logical(!FChildren[0]->Evaluate(row).GetIsNull());
    case bkIsTrue:
    case bkIsFalse:
    case bkIsUnknown: {
      const TVODVariant v = FChildren[0]->Evaluate(row);
      bool result = false;
      // IS UNKNOWN is true only for null, while IS TRUE and IS FALSE are false for null. FNegated
      // then flips the answer: null IS NOT TRUE gives true.
      if (FKind == bkIsUnknown) result = v.GetIsNull();
      else if (!v.GetIsNull()) result = v.GetAsBoolean() == (FKind == bkIsTrue);
      return Logical(result != FNegated);
    }
  }
  // Reached only for a kind outside the switch.
  return Logical(false);
}

// ---------------------------------------------------------------------------------------------

bool TVODExprNodeArithmetic::ReadsFields() const {
  return FLeft->ReadsFields() || (FRight && FRight->ReadsFields());
}
bool TVODExprNodeArithmetic::IsPerRow() const {
  return FLeft->IsPerRow() || (FRight && FRight->IsPerRow());
}

TVODVariant TVODExprNodeArithmetic::Evaluate(const TVODRow& row) const {
  const TVODVariant left = FLeft->Evaluate(row);
  if (!FRight) {
    // A sign.
    if (left.GetIsNull() || FOperator == doADD) return left;
    if (IsIntegerType(left.DataType()) || left.DataType() == bftSignedInt64) {
      const int64_t v = left.GetAsInt64();
      // Negating the smallest int64 has no int64 result, so it raises.
      if (v == std::numeric_limits<int64_t>::min()) RaiseArithmetic(kArithmeticOverflow);
      return IntegerResult(-v);
    }
    return DoubleResult(-left.GetAsDouble());
  }
  const TVODVariant right = FRight->Evaluate(row);
  // Any null operand gives a null double.
  if (left.GetIsNull() || right.GetIsNull()) return TVODVariant(bftDouble);
  const auto isInt = [](const TVODVariant& v) {
    return IsIntegerType(v.DataType()) || v.DataType() == bftSignedInt64;
  };
  // Division always goes through double, so 7 / 2 gives 3.5. Integer add, subtract and multiply
  // are checked for 64-bit overflow.
  if (isInt(left) && isInt(right) && FOperator != doDIV) {
    const int64_t a = left.GetAsInt64(), b = right.GetAsInt64();
    int64_t r = 0;
    bool overflow = false;
    switch (FOperator) {
      case doADD: overflow = __builtin_add_overflow(a, b, &r); break;
      case doSUB: overflow = __builtin_sub_overflow(a, b, &r); break;
      case doMUL: overflow = __builtin_mul_overflow(a, b, &r); break;
      default: break;
    }
    if (overflow) RaiseArithmetic(kArithmeticOverflow);
    return IntegerResult(r);
  }
  const double a = left.GetAsDouble(), b = right.GetAsDouble();
  switch (FOperator) {
    case doADD: return DoubleResult(a + b);
    case doSUB: return DoubleResult(a - b);
    case doMUL: return DoubleResult(a * b);
    case doDIV:
      // A zero divisor raises before dividing, so no infinity is produced.
      if (b == 0) RaiseArithmetic(kDivisionByZero);
      return DoubleResult(a / b);
    // Any other operator returns the left value as a double.
    default: return DoubleResult(a);
  }
}

// ---------------------------------------------------------------------------------------------

bool TVODExprNodePredicate::ReadsFields() const {
  return AnyReadsFields(FOperands);
}
bool TVODExprNodePredicate::IsPerRow() const {
  return AnyPerRow(FOperands);
}

TVODVariant TVODExprNodePredicate::Evaluate(const TVODRow& row) const {
  const TVODVariant value = FOperands[0]->Evaluate(row);
  // A null tested value fails every predicate, the NOT forms included.
  if (value.GetIsNull()) return Logical(false);
  switch (FOperator) {
    case doLIKE:
    case doNOTLIKE: {
      const TVODVariant pattern = FOperands[1]->Evaluate(row);
      if (pattern.GetIsNull()) return Logical(false);
      std::u16string text = value.GetAsWideString(), pat = pattern.GetAsWideString();
      if (FCaseInsensitive) {
        // Case-insensitive LIKE uppercases both text and pattern before matching.
        text = platform::wide_upper(text);
        pat = platform::wide_upper(pat);
      }
      return Logical(LikeMatch(text, pat) == (FOperator == doLIKE));
    }
    case doBETWEEN:
    case doNOTBETWEEN: {
      const TVODCompareResult low = value.Compare(FOperands[1]->Evaluate(row), true, FCaseInsensitive);
      const TVODCompareResult high = value.Compare(FOperands[2]->Evaluate(row), true, FCaseInsensitive);
      // Results from cmprLeftNull upward are null results, so any null bound fails both BETWEEN
      // and NOT BETWEEN.
      if (low >= cmprLeftNull || high >= cmprLeftNull) return Logical(false);
      // Bounds are inclusive: 5 BETWEEN 1 AND 5 holds.
      const bool inside = low != cmprLower && high != cmprGreater;
      return Logical(inside == (FOperator == doBETWEEN));
    }
    case doIN:
    case doNOTIN: {
      bool found = false;
      for (size_t i = 1; i < FOperands.size() && !found; ++i) {
        const TVODCompareResult r = value.Compare(FOperands[i]->Evaluate(row), true, FCaseInsensitive);
        // NOT IN fails on the first null item met before a match. IN passes over nulls and keeps
        // looking, stopping at the first equal item.
        if (r >= cmprLeftNull && FOperator == doNOTIN) return Logical(false);
        found = r == cmprEqual;
      }
      return Logical(found == (FOperator == doIN));
    }
    default: return Logical(false);
  }
}

// ---------------------------------------------------------------------------------------------

TVODVariant TVODExprNodeNow::Evaluate(const TVODRow&) const {
  // The user's local date and time, as the platform's clock gives them.
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // The millisecond part is taken separately because to_time_t drops it.
  const auto msecs = std::chrono::duration_cast<std::chrono::milliseconds>(
                         now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  // The tm fields count years from 1900 and months from 0, hence the adjustments.
  const double date = platform::encode_tdate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  const double time = platform::encode_ttime(local.tm_hour, local.tm_min, local.tm_sec,
                                             static_cast<int>(msecs));
  TVODVariant v;
  // A date-time is the date plus the time fraction, and the date or time type takes only its own
  // part.
  if (FType == bftDate) v.SetAsTDate(date);
  else if (FType == bftTime) v.SetAsTTime(time);
  else v.SetAsTDateTime(date + time);
  return v;
}

// ---------------------------------------------------------------------------------------------

void BindNode(TVODExprNode& root, const TVODCursor& cursor) {
  // Every field node is bound in a first full pass, so each has its number and type before any
  // comparison is bound in the second.
  VisitNodes(root, [&](TVODExprNode& node) {
    if (auto* field = dynamic_cast<TVODExprNodeField*>(&node)) field->Bind(cursor);
  });
  VisitNodes(root, [&](TVODExprNode& node) {
    if (auto* comparison = dynamic_cast<TVODExprNodeComparison*>(&node)) comparison->Bind();
  });
}

void TVODExpression::Bind(const TVODCursor& cursor) {
  BindNode(*FRoot, cursor);
}

}  // namespace vod::sql
