// What both dossiers declare alike: the compression of remarks and the sizes of the texts that
// pass from one dossier to the other, so that a text of the old dossier always fits the new one.
#pragma once

#include <string>
#include <utility>

#include "conversion/dossier_schema.h"

namespace conversion::shared_fields {

constexpr BlobCompression kZlib = BlobCompression::kZlib;
constexpr int kMemoMode = 6;

inline FieldDecl remark(std::string name) {
  return schema_fields::memo(std::move(name), kZlib, kMemoMode);
}

constexpr int kLabel = 50;
constexpr int kAddressLine = 50;
constexpr int kPostcode = 10;
constexpr int kTown = 50;
constexpr int kCurrencyCode = 3;
constexpr int kCategoryCode = 10;

}  // namespace conversion::shared_fields
