#include "conversion/run/step_table.h"

#include <gtest/gtest.h>

#include "conversion/mapping_inventory.h"

namespace {

using conversion::run::step_table;

// The step table and the declared mappings name the same tables: each step has a loop that
// walks the step's source in its index order and fills its main destination.
TEST(StepTable, AgreesWithTheMappingInventory) {
  for (const auto& step : step_table()) {
    SCOPED_TRACE(std::string(step.method));
    const conversion::TableMapping* loop_of_step = nullptr;
    for (const auto& loop : conversion::mapping_inventory()) {
      if (loop.step == step.method && loop.dest_table == step.destination) {
        loop_of_step = &loop;
        break;
      }
    }
    ASSERT_NE(loop_of_step, nullptr);
    EXPECT_EQ(loop_of_step->source_table, step.source_table);
    EXPECT_EQ(loop_of_step->source_index, step.source_index);
    EXPECT_EQ(loop_of_step->dest_table, step.destination);
    EXPECT_EQ(loop_of_step->empties_dest, step.empties_destination);
  }
  EXPECT_EQ(step_table().front().number, 1);
  EXPECT_EQ(step_table().back().number, 16);
}

}  // namespace
