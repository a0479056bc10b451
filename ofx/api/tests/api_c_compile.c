/* The declarations must stay valid C: hosts written in C include them. */
#include <ofx/ofx.h>

int lumivane_ofx_api_c_plugin_record_size(void) { return (int)sizeof(OfxPlugin); }
