#pragma once

// The built-in filters in master-list order, and their registration with the plug-ins.

#include <span>

#include "filter/builtin_filters.h"
#include "filter/filter_registry.h"

namespace zenfir {

// The records in their order. The resize filter's items follow the resize list set last, the
// colour filters' the colour items set last; the records are made again when either changed.
std::span<const BuiltinFilter> builtin_filters();

// register_filters with these built-in filters (unless options.register_builtins is false).
int register_filters(const RegistryOptions& options, FilterTable& table = filter_table());

}  // namespace zenfir
