// Parsed conditions and values: a tree of nodes owned by one TVODExpression. Nodes evaluate
// against one row (a memory record of the cursor the expression is bound to), or against no row
// at all for constant expressions.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/table/cursor.h"
#include "engine/table/vod_variant.h"

namespace vod::sql {

enum TVODDataOperator : uint8_t {
  doNone = 0,
  doEQ = 1,
  doNE = 2,
  doGT = 3,
  doLT = 4,
  doGE = 5,
  doLE = 6,
  doNOT = 7,
  doAND = 8,
  doOR = 9,
  doIN = 10,
  doNOTIN = 11,
  doEXISTS = 12,
  doBETWEEN = 13,
  doNOTBETWEEN = 14,
  doLIKE = 15,
  doNOTLIKE = 16,
  doISNULL = 17,
  doISNOTNULL = 18,
  doTRUE = 19,
  doFALSE = 20,
  doADD = 21,
  doSUB = 22,
  doMUL = 23,
  doDIV = 24,
  doCONCAT = 25,
};

// The row a node reads: the cursor whose fields the expression is bound to, and a memory record
// of that cursor. Both null for constant expressions.
struct TVODRow {
  const TVODCursor* Cursor = nullptr;
  const uint8_t* Record = nullptr;
};

class TVODExprNode {
 public:
  virtual ~TVODExprNode() = default;
  // The node's value; conditions give a logical value (NULL for an unknown one).
  virtual TVODVariant Evaluate(const TVODRow& row) const = 0;
  // Whether the node is a condition (its value is a logical value by construction).
  virtual bool IsCondition() const { return false; }
  // Whether the value changes from row to row without reading a field (current date, time).
  virtual bool IsPerRow() const { return false; }
  virtual bool ReadsFields() const { return false; }
  // Levels of nodes below and including this one; the parser keeps trees shallow enough to
  // evaluate and free without deep recursion.
  int Depth() const { return FDepth; }
  void SetDepth(int depth) { FDepth = depth; }
  // Calls visit on each direct child.
  virtual void VisitChildren(const std::function<void(TVODExprNode&)>& /*visit*/) {}

 private:
  int FDepth = 1;
};
using TVODExprNodePtr = std::unique_ptr<TVODExprNode>;

// True only for a non-NULL true logical value.
bool IsTrue(const TVODVariant& value);
TVODVariant Logical(bool value);

class TVODExprNodeConst : public TVODExprNode {
 public:
  explicit TVODExprNodeConst(TVODVariant value) : FValue(std::move(value)) {}
  TVODVariant Evaluate(const TVODRow&) const override { return FValue; }
  bool IsCondition() const override {
    return FValue.DataType() == bftLogical && !FValue.GetIsNull();
  }
  const TVODVariant& Value() const { return FValue; }
  TVODVariant& MutableValue() { return FValue; }

 private:
  TVODVariant FValue;
};

class TVODExprNodeField : public TVODExprNode {
 public:
  TVODExprNodeField(std::string tableName, std::string fieldName)
      : FTableName(std::move(tableName)), FFieldName(std::move(fieldName)) {}
  // Resolves the name among the cursor's visible fields ("Field '%s' not found", 30115).
  void Bind(const TVODCursor& cursor);
  TVODVariant Evaluate(const TVODRow& row) const override;
  bool ReadsFields() const override { return true; }

  const std::string& FieldName() const { return FFieldName; }
  int FieldNo() const { return FFieldNo; }
  TVODBaseFieldType FieldType() const { return FFieldType; }

 private:
  std::string FTableName;
  std::string FFieldName;
  int FFieldNo = -1;
  TVODBaseFieldType FFieldType = bftUnknown;
};

class TVODExprNodeComparison : public TVODExprNode {
 public:
  TVODExprNodeComparison(TVODDataOperator op, TVODExprNodePtr left, TVODExprNodePtr right,
                         bool prefixCompare, bool caseInsensitive);
  TVODVariant Evaluate(const TVODRow& row) const override;
  bool IsCondition() const override { return true; }
  bool ReadsFields() const override { return FLeft->ReadsFields() || FRight->ReadsFields(); }
  bool IsPerRow() const override { return FLeft->IsPerRow() || FRight->IsPerRow(); }
  void VisitChildren(const std::function<void(TVODExprNode&)>& visit) override {
    visit(*FLeft);
    visit(*FRight);
  }
  // Settles the NULL logic once the sides are known: a field against a text, date or date-time
  // constant compares with two-valued logic, everything else with three-valued logic.
  void Bind();

  TVODDataOperator Operator() const { return FOperator; }
  const TVODExprNode& Left() const { return *FLeft; }
  const TVODExprNode& Right() const { return *FRight; }
  bool PrefixCompare() const { return FPrefixLength >= 0; }
  bool CaseInsensitive() const { return FCaseInsensitive; }
  bool ThreeValued() const { return FThreeValued; }

 private:
  TVODDataOperator FOperator;
  TVODExprNodePtr FLeft, FRight;
  bool FCaseInsensitive;
  bool FThreeValued = true;
  // Characters compared for a prefix match ("E*"), -1 for a whole comparison.
  int32_t FPrefixLength = -1;
};

// NOT (one child), AND (any number), OR (two), IS [NOT] NULL (one child), and the tests
// IS [NOT] TRUE / FALSE / UNKNOWN (one child; Negated for the NOT forms).
class TVODExprNodeBoolean : public TVODExprNode {
 public:
  enum Kind : uint8_t { bkNot, bkAnd, bkOr, bkIsNull, bkIsNotNull, bkIsTrue, bkIsFalse, bkIsUnknown };
  TVODExprNodeBoolean(Kind kind, std::vector<TVODExprNodePtr> children, bool negated = false)
      : FKind(kind), FChildren(std::move(children)), FNegated(negated) {}
  TVODVariant Evaluate(const TVODRow& row) const override;
  bool IsCondition() const override { return true; }
  bool ReadsFields() const override;
  bool IsPerRow() const override;
  void VisitChildren(const std::function<void(TVODExprNode&)>& visit) override {
    for (auto& child : FChildren) visit(*child);
  }

  Kind NodeKind() const { return FKind; }
  const std::vector<TVODExprNodePtr>& Children() const { return FChildren; }
  std::vector<TVODExprNodePtr>& MutableChildren() { return FChildren; }

 private:
  Kind FKind;
  std::vector<TVODExprNodePtr> FChildren;
  bool FNegated;
};

// + - * / on numbers (a single child for a sign). Integer overflow and division by zero raise.
class TVODExprNodeArithmetic : public TVODExprNode {
 public:
  TVODExprNodeArithmetic(TVODDataOperator op, TVODExprNodePtr left, TVODExprNodePtr right)
      : FOperator(op), FLeft(std::move(left)), FRight(std::move(right)) {}
  TVODVariant Evaluate(const TVODRow& row) const override;
  bool ReadsFields() const override;
  bool IsPerRow() const override;
  void VisitChildren(const std::function<void(TVODExprNode&)>& visit) override {
    visit(*FLeft);
    if (FRight) visit(*FRight);
  }

 private:
  TVODDataOperator FOperator;
  TVODExprNodePtr FLeft, FRight;  // FRight null for a sign
};

// [NOT] LIKE with "%" and "_"; [NOT] BETWEEN; [NOT] IN (list).
class TVODExprNodePredicate : public TVODExprNode {
 public:
  TVODExprNodePredicate(TVODDataOperator op, std::vector<TVODExprNodePtr> operands,
                        bool caseInsensitive)
      : FOperator(op), FOperands(std::move(operands)), FCaseInsensitive(caseInsensitive) {}
  TVODVariant Evaluate(const TVODRow& row) const override;
  bool IsCondition() const override { return true; }
  bool ReadsFields() const override;
  bool IsPerRow() const override;
  void VisitChildren(const std::function<void(TVODExprNode&)>& visit) override {
    for (auto& operand : FOperands) visit(*operand);
  }

 private:
  TVODDataOperator FOperator;
  std::vector<TVODExprNodePtr> FOperands;  // the tested value first
  bool FCaseInsensitive;
};

// The current date, time or date-time, read at every evaluation.
class TVODExprNodeNow : public TVODExprNode {
 public:
  explicit TVODExprNodeNow(TVODBaseFieldType type) : FType(type) {}
  TVODVariant Evaluate(const TVODRow& row) const override;
  bool IsPerRow() const override { return true; }

 private:
  TVODBaseFieldType FType;
};

// One parsed condition or value with the settings it was parsed with.
class TVODExpression {
 public:
  TVODExpression() = default;
  explicit TVODExpression(TVODExprNodePtr root) : FRoot(std::move(root)) {}

  // Binds every field reference to the cursor's fields and settles the NULL logic.
  void Bind(const TVODCursor& cursor);
  TVODVariant Evaluate(const TVODRow& row) const { return FRoot->Evaluate(row); }
  bool Matches(const TVODRow& row) const { return IsTrue(FRoot->Evaluate(row)); }
  const TVODExprNode& Root() const { return *FRoot; }
  TVODExprNode& MutableRoot() { return *FRoot; }

  bool CaseInsensitive = false;
  bool PrefixCompare = false;
  bool ThreeValuedLogic = true;

 private:
  TVODExprNodePtr FRoot;
};

// Binds every field reference of the tree to the cursor's fields and settles the NULL logic of
// its comparisons.
void BindNode(TVODExprNode& root, const TVODCursor& cursor);

// Calls visit on every node of the tree, parents before children.
void VisitNodes(TVODExprNode& node, const std::function<void(TVODExprNode&)>& visit);

}  // namespace vod::sql
