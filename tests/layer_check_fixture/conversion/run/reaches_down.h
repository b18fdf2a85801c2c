// A run header that reaches below the database access layer: the layer check must refuse it.
#pragma once

#include "engine/table/cursor.h"
