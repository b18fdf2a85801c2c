// The file version of the program, read back from the executable by the wizard.
#include "platform/version_info.h"

TVX_FILE_VERSION_STAMP(TVX_VERSION_MAJOR, TVX_VERSION_MINOR, TVX_VERSION_PATCH, TVX_VERSION_TWEAK);
