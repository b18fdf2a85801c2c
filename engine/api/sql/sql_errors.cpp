#include "engine/api/sql/sql_errors.h"
