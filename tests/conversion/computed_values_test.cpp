/*
 * Checks the computed-value helpers of conversion against the mapping inventory. Each of the three
 * letter functions must give the first letter of its field's two-letter inventory value for one
 * source value, and the second letter for any other value. joined_text keeps empty, accented and
 * trailing-space parts exactly. positive_code keeps only values of 1 or more. schedule_period maps
 * the old codes 0 to 11 through a fixed table and gives nullopt for any other code.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/computed_values.h"
#include "conversion/mapping_inventory.h"

using namespace conversion;

namespace {

// Ties a step and field of the inventory to its letter function and to the one source value that
// yields the first letter.
struct LetterRule {
  std::string step;
  std::string field;
  std::function<std::string_view(std::int64_t)> letter;
  std::int64_t first_when;  // the source value that gives the first letter of the inventory
};

const std::vector<LetterRule>& letter_rules() {
  static const std::vector<LetterRule> rules{
      {"TraiteDevises", "Zoneuro", euro_zone_letter, 1},
      {"TraiteCategories", "Categ", category_kind_letter, 1},
      {"TraiteTaches", "Etat", task_state_letter, 7},
  };
  return rules;
}

// Takes the first field of the step's tables that matches by same_name. It throws when there is
// none, so a missing inventory entry fails the test and names the step and the field.
const FieldMapping& mapping_of(const std::string& step, const std::string& field) {
  for (const TableMapping& table : mapping_inventory()) {
    if (table.step != step) continue;
    for (const FieldMapping& fm : table.fields) {
      if (same_name(fm.field, field)) return fm;
    }
  }
  throw std::runtime_error("no mapping " + step + " " + field);
}

// Each letter code takes the inventory's first letter for its one value, the fallback for every
// other value, NULL (read as 0) included.
TEST(ComputedValues, LetterCodesAndTheirFallbacks) {
  for (const LetterRule& rule : letter_rules()) {
    const FieldMapping& fm = mapping_of(rule.step, rule.field);
    // The value must be exactly two letters: the first is the special letter and the second is the
    // fallback.
    ASSERT_EQ(fm.value.size(), 2u) << rule.field;
    const std::string first = fm.value.substr(0, 1), fallback = fm.value.substr(1, 1);
    EXPECT_EQ(rule.letter(rule.first_when), first) << rule.field;
    for (std::int64_t other : {std::int64_t{0}, std::int64_t{2}, std::int64_t{-1},
                               rule.first_when + 1, std::int64_t{32767}}) {
      // Skips the value when it equals first_when, so such a value is never checked against the
      // fallback.
      if (other == rule.first_when) continue;
      EXPECT_EQ(rule.letter(other), fallback) << rule.field << " " << other;
    }
  }
  EXPECT_EQ(euro_zone_letter(1), "I");
  EXPECT_EQ(euro_zone_letter(0), "O");
  EXPECT_EQ(category_kind_letter(1), "D");
  EXPECT_EQ(category_kind_letter(2), "R");
  EXPECT_EQ(task_state_letter(7), "T");
  EXPECT_EQ(task_state_letter(1), "N");
}

TEST(ComputedValues, JoinedTextsKeepTheirParts) {
  EXPECT_EQ(joined_text({"ALIM", "Alimentation"}, "-"), "ALIM-Alimentation");
  EXPECT_EQ(joined_text({"ALIM", ""}, "-"), "ALIM-");
  EXPECT_EQ(joined_text({"", "Loyer"}, "-"), "-Loyer");
  EXPECT_EQ(joined_text({"LOGE.ÉNER", "Énergie "}, "-"), "LOGE.ÉNER-Énergie ");
  EXPECT_EQ(joined_text({"Hélène", "Faure"}, " "), "Hélène Faure");
  EXPECT_EQ(joined_text({"seul"}, "-"), "seul");
  // The Lib field's inventory value is the separator that joined_text uses for categories.
  EXPECT_EQ(mapping_of("TraiteCategories", "Lib").value, "-");
}

TEST(ComputedValues, CodesAreKeptFromOne) {
  EXPECT_EQ(positive_code(4), 4);
  EXPECT_EQ(positive_code(1), 1);
  EXPECT_EQ(positive_code(0), std::nullopt);
  EXPECT_EQ(positive_code(-3), std::nullopt);
  EXPECT_EQ(positive_code(2147483647), 2147483647);
}

TEST(ComputedValues, SchedulePeriods) {
  // Indexed by old code. Old codes 4 and 5 give 2 and 3 again, old code 9 gives 9, and codes 10
  // and 11 give 7 and 8.
  const std::optional<std::int16_t> expected[] = {0, 1, 2, 3, 2, 3, 4, 5, 6, 9, 7, 8};
  for (std::int64_t old = 0; old < 12; ++old) {
    EXPECT_EQ(schedule_period(old), expected[old]) << old;
  }
  for (std::int64_t other : {-1, 12, 99, 65536}) {
    EXPECT_EQ(schedule_period(other), std::nullopt) << other;
  }
}

}  // namespace
