// Conversions between the INI store's text values and typed values, in the invariant culture:
// numbers (ini_numbers.h), date-times (ini_datetime.h) and byte arrays (ini_bytes.h). This header
// only gathers the three for the code that reads and writes values of every kind.
// Stateless; any thread.
#pragma once

#include "storage/ini/ini_bytes.h"     // IWYU pragma: export
#include "storage/ini/ini_datetime.h"  // IWYU pragma: export
#include "storage/ini/ini_numbers.h"   // IWYU pragma: export
