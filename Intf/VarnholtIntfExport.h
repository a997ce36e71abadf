#pragma once
#if defined(VARNHOLTINTF_LIBRARY)
#define VARNHOLTINTF_EXPORT __attribute__((visibility("default")))
#else
#define VARNHOLTINTF_EXPORT __attribute__((visibility("default")))
#endif
/// Exported "C" entry points of the outside libraries.
#define VARNHOLT_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
