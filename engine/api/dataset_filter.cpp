#include "engine/api/dataset.h"
#include "engine/storage/vod_exception.h"

namespace vod {

// Filter texts are read by the SQL layer's condition grammar.
void TVODDataSet::ActivateFilter() {
  RaiseVOD(10266, "Filters are not available");
}

}  // namespace vod
