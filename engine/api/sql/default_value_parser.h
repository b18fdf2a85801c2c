// Default values of table definitions: a default is an expression evaluated for every new row
// only when it calls a per-row function (the current date and time functions); any other
// default, "01" or "1-2" included, stays the literal it was stored as. Installed at engine start
// with SetDefaultValueParser(&SQLDefaultValueParser()).
#pragma once

#include <memory>
#include <string_view>

#include "engine/table/field_def.h"

namespace vod {

class TVODSQLDefaultValueParser : public TVODDefaultValueParser {
 public:
  std::unique_ptr<TVODDefaultValueExpression> Parse(std::string_view text) const override;
};

// The process-wide instance (stateless).
const TVODSQLDefaultValueParser& SQLDefaultValueParser();

}  // namespace vod
