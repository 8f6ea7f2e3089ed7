// The builtin host types of Zarn: int, float, char, string, array, map,
// blob, timestamp, range and range=. Every call builds new records.
#pragma once

#include <string_view>
#include <vector>

#include "zarn_db/types.h"

namespace zarn_db::builtin::signatures::types {

/// The ten builtin type records in catalog order: int, float, char, string,
/// array, map, blob, timestamp, range, range=.
std::vector<HostType> builtin_host_types();

HostType builtin_int_type();
HostType builtin_float_type();
HostType builtin_char_type();
HostType builtin_string_type();
HostType builtin_array_type();
HostType builtin_map_type();
HostType builtin_blob_type();
HostType builtin_timestamp_type();
/// A range type under `name` ("range" or "range="); both share one content.
HostType builtin_range_type(std::string_view name);

}  // namespace zarn_db::builtin::signatures::types
