// The module's two exported entry points. This file is compiled into each
// plug-in module, which defines lumivane::ofx::support::get_plugin_ids.
#include <lumivane/ofx/support/plugin.hpp>

OfxExport int OfxGetNumberOfPlugins(void) {
  return lumivane::ofx::support::registered_plugin_count(&lumivane::ofx::support::get_plugin_ids);
}

OfxExport OfxPlugin* OfxGetPlugin(int nth) {
  return lumivane::ofx::support::registered_plugin(&lumivane::ofx::support::get_plugin_ids, nth);
}
