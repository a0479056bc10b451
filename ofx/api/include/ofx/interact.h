/* The interact suite, its actions and properties (overlays in the viewer). */
#ifndef LUMIVANE_OFX_INTERACT_H
#define LUMIVANE_OFX_INTERACT_H

#include "core.h"

#ifdef __cplusplus
extern "C" {
#endif

#define kOfxInteractSuite "OfxInteractSuite"

/* An incomplete type: the plug-in only passes the handle back to the host. */
typedef struct OfxInteract* OfxInteractHandle;

/* Called by offset like the other suites; the layout test pins its size at three pointers, so the
   order must stay. */
typedef struct OfxInteractSuiteV1 {
  OfxStatus (*interactSwapBuffers)(OfxInteractHandle interactInstance);
  OfxStatus (*interactRedraw)(OfxInteractHandle interactInstance);
  OfxStatus (*interactGetPropertySet)(OfxInteractHandle interactInstance, OfxPropertySetHandle* property);
} OfxInteractSuiteV1;

#define kOfxInteractActionDraw "OfxInteractActionDraw"
#define kOfxInteractActionPenMotion "OfxInteractActionPenMotion"
#define kOfxInteractActionPenDown "OfxInteractActionPenDown"
#define kOfxInteractActionPenUp "OfxInteractActionPenUp"
/* The key actions carry the key in kOfxPropKeySym and kOfxPropKeyString, defined at the end of
   this header. */
#define kOfxInteractActionKeyDown "OfxInteractActionKeyDown"
#define kOfxInteractActionKeyUp "OfxInteractActionKeyUp"
#define kOfxInteractActionKeyRepeat "OfxInteractActionKeyRepeat"
#define kOfxInteractActionGainFocus "OfxInteractActionGainFocus"
#define kOfxInteractActionLoseFocus "OfxInteractActionLoseFocus"

#define kOfxInteractPropPixelScale "OfxInteractPropPixelScale"
#define kOfxInteractPropBackgroundColour "OfxInteractPropBackgroundColour"
#define kOfxInteractPropSuggestedColour "OfxInteractPropSuggestedColour"
/* The text is "OfxInteractPropViewport", without the "Size" of the macro name. */
#define kOfxInteractPropViewportSize "OfxInteractPropViewport"
#define kOfxInteractPropBitDepth "OfxInteractPropBitDepth"
#define kOfxInteractPropHasAlpha "OfxInteractPropHasAlpha"
/* The pen position is in canonical coordinates, and the next property gives the same point in
   viewport pixels. Mixing them misplaces hit tests as soon as the viewer is zoomed or panned. */
#define kOfxInteractPropPenPosition "OfxInteractPropPenPosition"
#define kOfxInteractPropPenViewportPosition "OfxInteractPropPenViewportPosition"
#define kOfxInteractPropPenPressure "OfxInteractPropPenPressure"
#define kOfxInteractPropSlaveToParam "OfxInteractPropSlaveToParam"
#define kOfxInteractPropDrawContext "OfxInteractPropDrawContext"

/* Both key names keep the leading "k" inside the text, unlike the names above, and must be left
   that way. */
#define kOfxPropKeySym "kOfxPropKeySym"
#define kOfxPropKeyString "kOfxPropKeyString"

#ifdef __cplusplus
}
#endif

#endif
