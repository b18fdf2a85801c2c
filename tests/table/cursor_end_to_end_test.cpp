// A table with several indexes filled, changed and emptied out in part through cursors, each
// post committed to the file, checked against a model in every index order in both directions,
// before and after the file is opened again by a new database object.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <tuple>

#include "tests/table/cursor_test_support.h"

namespace cursor_test {
namespace {

// Large enough for three-level trees and thousands of pages, well beyond the page cache.
constexpr int kRows = 50000;
// The first kEdits ids of the shuffled list are edited and the last kDeletes are deleted, so with
// 5000 + 5000 out of 50000 rows no row is both edited and deleted.
constexpr int kEdits = 5000;
constexpr int kDeletes = 5000;

// The columns other than ID as the model keeps them, with Dt as a whole day number; the defaulted
// == lets whole walks be compared with a single vector equality.
struct Row {
  std::string Code;
  int32_t Grp = 0;
  int32_t Dt = 0;
  double Amount = 0;
  bool operator==(const Row&) const = default;
};
using Model = std::map<int32_t, Row>;

// Writes the prefix and the number zero-padded to seven digits, e.g. ('C', 42) gives "C0000042".
// The fixed width makes string order follow numeric order, every 'D' code sorts after every 'C'
// code, and the 8 characters fit the 12-character Code field.
std::string CodeOf(char prefix, int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%c%07d", prefix, n);
  return text;
}

// Writes every column except ID into buffer b. For an insert the caller sets ID itself; for an
// edit, ID stays as it was read.
void Assign(TVODLocalCursor& c, const Row& r, uint8_t* b) {
  c.SetFieldByName("Code", Str(r.Code), b);
  c.SetFieldByName("Grp", Int(r.Grp), b);
  c.SetFieldByName("Dt", Date(r.Dt), b);
  c.SetFieldByName("Amount", Dbl(r.Amount), b);
}

// Pairs the ID with the other columns read back from b. The date comes back as a double and is
// cast to the int32 day number the model stores.
std::pair<int32_t, Row> Read(TVODLocalCursor& c, const uint8_t* b) {
  return {c.FieldByName("ID", b).GetAsInteger(),
          {c.FieldByName("Code", b).GetAsAnsiString(), c.FieldByName("Grp", b).GetAsInteger(),
           static_cast<int32_t>(c.FieldByName("Dt", b).GetAsTDate()),
           c.FieldByName("Amount", b).GetAsDouble()}};
}

// Every row in the cursor's order, forwards, checked against the walk backwards.
std::vector<std::pair<int32_t, Row>> Walk(TVODLocalCursor& c) {
  std::vector<std::pair<int32_t, Row>> rows, back;
  std::vector<uint8_t> b = c.AllocateRecordBuffer();
  // The forward pass starts at InternalFirst and reads with grmNext until the cursor answers
  // anything other than grrOK.
  c.InternalFirst();
  while (c.GetRecordBuffer(b.data(), grmNext) == grrOK) rows.push_back(Read(c, b.data()));
  c.InternalLast();
  while (c.GetRecordBuffer(b.data(), grmPrior) == grrOK) back.push_back(Read(c, b.data()));
  // The backward pass collects rows last to first, so it is reversed before the two passes are
  // compared.
  std::reverse(back.begin(), back.end());
  EXPECT_TRUE(rows == back) << "index " << c.IndexName() << " reads differently backwards";
  return rows;
}

// Opens a fresh cursor on the primary key and compares the row count and all three index orders
// with the model. A std::map iterates in ascending id, which is the primary key order.
void Check(Database& db, const Model& model) {
  auto c = db.Open("Ops", "PK_Ops");
  EXPECT_EQ(c->GetRecordCount(), static_cast<int64_t>(model.size()));
  const std::vector<std::pair<int32_t, Row>> expected(model.begin(), model.end());
  EXPECT_TRUE(Walk(*c) == expected) << "primary key order";

  c->SetIndexName("IX_Code");
  // Codes are unique, so sorting by code alone gives exactly one expected order.
  std::vector<std::pair<int32_t, Row>> byCode = expected;
  std::sort(byCode.begin(), byCode.end(),
            [](const auto& a, const auto& b) { return a.second.Code < b.second.Code; });
  EXPECT_TRUE(Walk(*c) == byCode) << "unique string order";

  // Equal keys follow their record addresses, which the model does not know: the keys must be
  // in order, and the rows of each key the model's.
  c->SetIndexName("IX_GrpDt");
  std::vector<std::pair<int32_t, Row>> rows = Walk(*c);
  // Dt is negated because IX_GrpDt lists Dt as descending: within one Grp a later date comes
  // first, e.g. (3, 40900) before (3, 40100).
  const auto key = [](const std::pair<int32_t, Row>& r) {
    return std::make_tuple(r.second.Grp, -r.second.Dt);
  };
  EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(),
                             [&](const auto& a, const auto& b) { return key(a) < key(b); }));
  std::vector<std::pair<int32_t, Row>> byGrp = expected;
  // The id breaks ties between equal keys. Sorted this way, both lists have one total order and
  // match only if the index holds exactly the model's rows.
  const auto full = [&](const auto& a, const auto& b) {
    return std::tuple_cat(key(a), std::make_tuple(a.first)) <
           std::tuple_cat(key(b), std::make_tuple(b.first));
  };
  std::sort(byGrp.begin(), byGrp.end(), full);
  std::sort(rows.begin(), rows.end(), full);
  EXPECT_TRUE(rows == byGrp) << "two-column order with a descending column";
}

TEST(CursorEndToEnd, ManyRowsThroughCursorsSurviveReopeningInEveryIndexOrder) {
  Database db;
  // ID is the primary key, Code has a unique index on a 12-character string, and IX_GrpDt is a
  // non-unique index on Grp then Dt with Dt descending. The bools follow the Index helper's order:
  // primary, then unique.
  db.CreateTable("Ops",
                 {Field("ID", aftInteger), Field("Code", aftString, 12), Field("Grp", aftInteger),
                  Field("Dt", aftDate), Field("Amount", aftDouble)},
                 {Index("PK_Ops", {"ID"}, true), Index("IX_Code", {"Code"}, false, true),
                  Index("IX_GrpDt", {"Grp", "Dt"}, false, false, {"Dt"})});
  // The fixed seed makes the codes, field values and edit order the same on every run.
  std::mt19937 rng(8);
  Model model;
  std::vector<int> codes(kRows);
  for (int i = 0; i < kRows; ++i) codes[i] = i;
  // The shuffled numbers give unique codes that arrive in random string order.
  std::shuffle(codes.begin(), codes.end(), rng);
  {
    auto c = db.Open("Ops");
    std::vector<uint8_t> b = c->AllocateRecordBuffer();
    for (int i = 0; i < kRows; ++i) {
      // 7919 shares no factor with 50000, so i * 7919 mod 50000 takes every residue exactly once
      // and each id from 1 to 50000 is used once; for example, i = 1 gives 7920. The largest
      // product, 49999 * 7919, stays below 2^31.
      const int32_t id = (i * 7919) % kRows + 1;  // not in key order
      // Grp falls in 0..49, Dt is a day number in 40000..40999 and Amount has two decimals up to
      // 999.99. That gives only 50000 possible Grp/Dt keys for 50000 rows, so many rows share a
      // key.
      const Row r{CodeOf('C', codes[i]), static_cast<int32_t>(rng() % 50),
                  40000 + static_cast<int32_t>(rng() % 1000),
                  static_cast<double>(rng() % 100000) / 100};
      c->InternalInitRecord(b.data(), true);
      c->SetFieldByName("ID", Int(id), b.data());
      Assign(*c, r, b.data());
      // Posted as the Insert helper does, with true and no previous record. The edit loop below
      // passes false and the record as it was read.
      c->InternalPost(b.data(), true, nullptr);
      // Stops at the first failed post, so the model never holds a row the file lacks.
      ASSERT_EQ(c->ErrorCode(), 0) << c->ErrorMessage();
      model[id] = r;
    }
  }
  // Cursor c was destroyed when the block above ended, as Reopen needs. Reading through a new
  // database object shows the rows reached the file.
  db.Reopen();
  Check(db, model);

  {
    auto c = db.Open("Ops", "PK_Ops");
    std::vector<uint8_t> key = c->AllocateKeyRecordBuffer(), b = c->AllocateRecordBuffer();
    std::vector<int32_t> ids;
    // The model's ids come out in ascending order and are then shuffled, so edits and deletes hit
    // the tree at random places.
    for (const auto& [id, row] : model) ids.push_back(id);
    std::shuffle(ids.begin(), ids.end(), rng);
    // Positions the cursor on one id through the primary key. It resets the key buffer, sets ID,
    // requires FindKey on one field with scEqual to succeed, and loads the current record into b,
    // which the edit or delete then uses.
    const auto seek = [&](int32_t id) {
      c->InternalInitKeyBuffer(key.data());
      c->SetFieldByName("ID", Int(id), key.data());
      EXPECT_TRUE(c->FindKey(key.data(), 1, scEqual));
      EXPECT_EQ(c->GetRecordBuffer(b.data(), grmCurrent), grrOK);
    };
    for (int i = 0; i < kEdits; ++i) {
      const int32_t id = ids[static_cast<size_t>(i)];
      seek(id);
      // A copy of the record as read goes to InternalPost next to the new values.
      const std::vector<uint8_t> before = b;
      Row& r = model[id];
      // One edit in three gives a new unique 'D' code and one in three moves Dt back 500 days, to
      // 39500..40499. The rest keep their keys, and every edit adds 1 to Amount. Each 'D' code is
      // distinct because i is.
      if (i % 3 == 0) r.Code = CodeOf('D', i);  // a unique key moves
      if (i % 3 == 1) r.Dt -= 500;              // the two-column key moves
      r.Amount += 1;
      c->InternalEdit();
      Assign(*c, r, b.data());
      c->InternalPost(b.data(), false, before.data());
      ASSERT_EQ(c->ErrorCode(), 0) << c->ErrorMessage();
    }
    for (int i = 0; i < kDeletes; ++i) {
      // Deletes take ids from the end of the shuffled list, which the edit loop never reached.
      const int32_t id = ids[static_cast<size_t>(kRows - 1 - i)];
      seek(id);
      c->InternalDelete(b.data());
      ASSERT_EQ(c->ErrorCode(), 0);
      model.erase(id);
    }
  }
  // Checked once through the database object that made the changes and once more after reopening
  // the file.
  Check(db, model);
  db.Reopen();
  Check(db, model);
}

}  // namespace
}  // namespace cursor_test
