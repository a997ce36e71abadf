#pragma once
/// Classes and functions of libVarnholtIntf.so that the shell and the outside libraries share.
#define VARNHOLTINTF_EXPORT __attribute__((visibility("default")))
/// The "C" entry points of an outside library (module, data module, cache, report); everything
/// else in it stays hidden.
#define VARNHOLT_MODULE_EXPORT extern "C" __attribute__((visibility("default")))
