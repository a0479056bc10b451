/* Every part of the OpenFX C API that Lumivane uses. */
#ifndef LUMIVANE_OFX_OFX_H
#define LUMIVANE_OFX_OFX_H

#include "core.h"
#include "gpu_render.h"
#include "image_effect.h"
#include "interact.h"
#include "memory.h"
#include "message.h"
#include "multithread.h"
#include "param.h"
#include "property.h"

#endif
