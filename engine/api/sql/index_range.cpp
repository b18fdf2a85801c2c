#include "engine/api/sql/index_range.h"

#include <optional>

#include "engine/api/sql/cursor_access.h"
#include "engine/storage/vod_exception.h"

namespace vod::sql {
namespace {

// One usable term: field <op> constant, with the constant already in the field's type.
struct Bound {
  int FieldNo = -1;
  TVODDataOperator Op = doNone;  // as "field <op> value"
  TVODVariant Value;
};

TVODDataOperator Mirrored(TVODDataOperator op) {
  switch (op) {
    case doLT: return doGT;
    case doGT: return doLT;
    case doLE: return doGE;
    case doGE: return doLE;
    default: return op;
  }
}

// The constant in the field's type when comparing in that type gives the same order as the
// comparison itself.
std::optional<TVODVariant> ExactInFieldType(const TVODVariant& constant,
                                            TVODBaseFieldType fieldType) {
  const TVODBaseFieldType constType = constant.DataType();
  const TVODBaseFieldType common = GetCommonType(fieldType, constType, true);
  const bool numeric = IsNumericType(fieldType) && IsNumericType(constType);
  if (common != fieldType && !numeric) return std::nullopt;
  TVODVariant converted = constant;
  try {
    converted.Cast(fieldType);
    // Numbers must come back unchanged (5.5 is no integer, 2^40 no 32-bit value).
    if (numeric && converted.Compare(constant) != cmprEqual) return std::nullopt;
  } catch (const EVODException&) {
    // Not convertible: the rows are then tested one by one, which reports the error itself.
    return std::nullopt;
  }
  if (converted.GetIsNull()) return std::nullopt;
  return converted;
}

std::optional<Bound> UsableBound(const TVODExprNode& node, const TVODCursor& cursor) {
  const auto* comparison = dynamic_cast<const TVODExprNodeComparison*>(&node);
  if (comparison == nullptr || comparison->PrefixCompare()) return std::nullopt;
  TVODDataOperator op = comparison->Operator();
  if (op == doNE || op == doNone) return std::nullopt;
  const auto* field = dynamic_cast<const TVODExprNodeField*>(&comparison->Left());
  const auto* constant = dynamic_cast<const TVODExprNodeConst*>(&comparison->Right());
  if (field == nullptr) {
    field = dynamic_cast<const TVODExprNodeField*>(&comparison->Right());
    constant = dynamic_cast<const TVODExprNodeConst*>(&comparison->Left());
    op = Mirrored(op);
  }
  if (field == nullptr || constant == nullptr || constant->Value().GetIsNull() ||
      field->FieldNo() < 0)
    return std::nullopt;
  std::optional<TVODVariant> value =
      ExactInFieldType(constant->Value(), VisibleField(cursor, field->FieldNo()).BaseFieldType());
  if (!value) return std::nullopt;
  return Bound{field->FieldNo(), op, std::move(*value)};
}

}  // namespace

bool FindKeyRange(const TVODExpression& condition, const TVODCursor& cursor,
                  const TVODIndexDef& index, TVODKeyRange& range) {
  // The AND-ed terms of the condition (one comparison alone is a single term).
  std::vector<const TVODExprNode*> terms;
  const auto* boolean = dynamic_cast<const TVODExprNodeBoolean*>(&condition.Root());
  if (boolean != nullptr && boolean->NodeKind() == TVODExprNodeBoolean::bkAnd) {
    for (const auto& child : boolean->Children()) terms.push_back(child.get());
  } else {
    terms.push_back(&condition.Root());
  }
  std::vector<Bound> bounds;
  for (const TVODExprNode* term : terms)
    if (auto bound = UsableBound(*term, cursor)) bounds.push_back(std::move(*bound));
  if (bounds.empty()) return false;

  std::vector<uint8_t> start = cursor.AllocateKeyRecordBuffer();
  std::vector<uint8_t> end = cursor.AllocateKeyRecordBuffer();
  cursor.InternalInitKeyBuffer(start.data());
  cursor.InternalInitKeyBuffer(end.data());
  int startCount = 0, endCount = 0;
  try {
    for (const TVODIndexColumn& column : index.FIndexColumns) {
      const int fieldNo = VisibleFieldNo(cursor, column.FFieldName);
      if (fieldNo < 0) break;
      const bool text = IsStringType(VisibleField(cursor, fieldNo).BaseFieldType());
      if (text && column.FCaseInsensitive != condition.CaseInsensitive) break;
      const Bound* equal = nullptr;
      const Bound* lower = nullptr;  // by value: field > or >= value
      const Bound* upper = nullptr;
      for (const Bound& b : bounds) {
        if (b.FieldNo != fieldNo) continue;
        if (b.Op == doEQ && equal == nullptr) equal = &b;
        if ((b.Op == doGT || b.Op == doGE) && lower == nullptr) lower = &b;
        if ((b.Op == doLT || b.Op == doLE) && upper == nullptr) upper = &b;
      }
      if (equal != nullptr) {
        cursor.SetFieldValue(fieldNo, equal->Value, start.data());
        cursor.SetFieldValue(fieldNo, equal->Value, end.data());
        startCount = endCount = startCount + 1;
        continue;
      }
      // Bounds are taken inclusive: the condition decides about the rows on them. A descending
      // column meets the value's lower bound at the end of the range.
      if (column.FDescending) std::swap(lower, upper);
      const int prefix = startCount;
      if (lower != nullptr) {
        cursor.SetFieldValue(fieldNo, lower->Value, start.data());
        startCount = prefix + 1;
      }
      if (upper != nullptr) {
        cursor.SetFieldValue(fieldNo, upper->Value, end.data());
        endCount = prefix + 1;
      }
      break;
    }
  } catch (const EVODException&) {
    // A constant the field cannot hold (too long a text): no range, every row is tested.
    return false;
  }
  if (startCount == 0 && endCount == 0) return false;
  range.Start = std::move(start);
  range.End = std::move(end);
  range.StartFieldCount = startCount;
  range.EndFieldCount = endCount;
  return true;
}

}  // namespace vod::sql
