/* The image effect API: its suite, actions, contexts, and the properties of
 * hosts, effects, clips, images and render calls. */
#ifndef LUMIVANE_OFX_IMAGE_EFFECT_H
#define LUMIVANE_OFX_IMAGE_EFFECT_H

#include "core.h"
#include "interact.h"
#include "param.h"
#include "property.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The three structs are left incomplete, so a plug-in can only store these handles and pass them
   back to the host. Separate struct tags let the compiler reject a clip handle where an effect
   handle is expected. */
typedef struct OfxImageEffectStruct* OfxImageEffectHandle;
typedef struct OfxImageClipStruct* OfxImageClipHandle;
typedef struct OfxImageMemoryStruct* OfxImageMemoryHandle;

#define kOfxImageEffectPluginApi "OfxImageEffectPluginAPI"
#define kOfxImageEffectPluginApiVersion 1

#define kOfxImageEffectSuite "OfxImageEffectSuite"

/* The host fills this table and the plug-in calls through it by offset, so the order of the fields
   is binary interface. The layout test pins 13 pointers, with clipGetImage in slot 5 and abort in
   slot 8; inserting or moving a field makes calls land on the wrong function. */
typedef struct OfxImageEffectSuiteV1 {
  OfxStatus (*getPropertySet)(OfxImageEffectHandle imageEffect, OfxPropertySetHandle* propHandle);
  OfxStatus (*getParamSet)(OfxImageEffectHandle imageEffect, OfxParamSetHandle* paramSet);
  /* Declares a clip while the effect is being described; clipGetHandle below looks up the same
     name later on an instance. */
  OfxStatus (*clipDefine)(OfxImageEffectHandle imageEffect, const char* name, OfxPropertySetHandle* propertySet);
  OfxStatus (*clipGetHandle)(OfxImageEffectHandle imageEffect, const char* name, OfxImageClipHandle* clip,
                             OfxPropertySetHandle* propertySet);
  OfxStatus (*clipGetPropertySet)(OfxImageClipHandle clip, OfxPropertySetHandle* propHandle);
  /* The image comes back as a property set, whose data pointer, bounds and row bytes are read
     through the property suite. A null region leaves the choice of area to the host. Every image
     fetched with success needs one clipReleaseImage. */
  OfxStatus (*clipGetImage)(OfxImageClipHandle clip, OfxTime time, const OfxRectD* region,
                            OfxPropertySetHandle* imageHandle);
  /* The data pointer read from the image must not be used after this call, so release only once
     the pixels are finished with. */
  OfxStatus (*clipReleaseImage)(OfxPropertySetHandle imageHandle);
  OfxStatus (*clipGetRegionOfDefinition)(OfxImageClipHandle clip, OfxTime time, OfxRectD* bounds);
  /* Returns a plain int, not an OfxStatus: non-zero means the render should stop early. Comparing
     it with kOfxStatOK would only work by accident of that being 0. */
  int (*abort)(OfxImageEffectHandle imageEffect);
  /* Yields a handle, not an address. The order is alloc, lock to get the pointer, unlock, then
     free; the pointer is good only while the block is locked. */
  OfxStatus (*imageMemoryAlloc)(OfxImageEffectHandle instanceHandle, size_t nBytes,
                                OfxImageMemoryHandle* memoryHandle);
  OfxStatus (*imageMemoryFree)(OfxImageMemoryHandle memoryHandle);
  OfxStatus (*imageMemoryLock)(OfxImageMemoryHandle memoryHandle, void** returnedPtr);
  OfxStatus (*imageMemoryUnlock)(OfxImageMemoryHandle memoryHandle);
} OfxImageEffectSuiteV1;

/* Status codes of the image effect API. */
#define kOfxStatErrImageFormat ((int)1000)
#define kOfxStatGPUOutOfMemory ((int)1001)
/* The GL names are aliases with the same numbers as the GPU ones, so a switch cannot have a case
   for both. */
#define kOfxStatGLOutOfMemory kOfxStatGPUOutOfMemory
#define kOfxStatGPURenderFailed ((int)1002)
#define kOfxStatGLRenderFailed kOfxStatGPURenderFailed

/* Actions. */
#define kOfxImageEffectActionGetRegionOfDefinition "OfxImageEffectActionGetRegionOfDefinition"
/* Easily confused with the action before it: region of definition asks how large the output is,
   regions of interest asks how much of each input is needed to render a given part of it. */
#define kOfxImageEffectActionGetRegionsOfInterest "OfxImageEffectActionGetRegionsOfInterest"
#define kOfxImageEffectActionGetTimeDomain "OfxImageEffectActionGetTimeDomain"
#define kOfxImageEffectActionGetFramesNeeded "OfxImageEffectActionGetFramesNeeded"
#define kOfxImageEffectActionGetClipPreferences "OfxImageEffectActionGetClipPreferences"
/* Lets the effect name a clip and time whose image can be passed through, so that the host can
   skip the render. */
#define kOfxImageEffectActionIsIdentity "OfxImageEffectActionIsIdentity"
#define kOfxImageEffectActionRender "OfxImageEffectActionRender"
/* Begin and end bracket a run of render actions, which gives an effect a place to set up and tear
   down what the frames share. */
#define kOfxImageEffectActionBeginSequenceRender "OfxImageEffectActionBeginSequenceRender"
#define kOfxImageEffectActionEndSequenceRender "OfxImageEffectActionEndSequenceRender"
#define kOfxImageEffectActionDescribeInContext "OfxImageEffectActionDescribeInContext"

/* Contexts. */
#define kOfxImageEffectContextGenerator "OfxImageEffectContextGenerator"
#define kOfxImageEffectContextFilter "OfxImageEffectContextFilter"
#define kOfxImageEffectContextTransition "OfxImageEffectContextTransition"
#define kOfxImageEffectContextPaint "OfxImageEffectContextPaint"
#define kOfxImageEffectContextGeneral "OfxImageEffectContextGeneral"
#define kOfxImageEffectContextRetimer "OfxImageEffectContextRetimer"

/* Clip names that contexts fix. */
#define kOfxImageEffectOutputClipName "Output"
#define kOfxImageEffectSimpleSourceClipName "Source"
#define kOfxImageEffectTransitionSourceFromClipName "SourceFrom"
#define kOfxImageEffectTransitionSourceToClipName "SourceTo"
/* This name and the next belong to parameters, not clips: a transition must define the first and a
   retimer the second through paramDefine, both as doubles. */
#define kOfxImageEffectTransitionParamName "Transition"
#define kOfxImageEffectRetimerParamName "SourceTime"

/* Host and effect description. */
#define kOfxImageEffectHostPropIsBackground "OfxImageEffectHostPropIsBackground"
#define kOfxImageEffectPropSupportsOverlays "OfxImageEffectPropSupportsOverlays"
#define kOfxImageEffectPropSupportsMultiResolution "OfxImageEffectPropSupportsMultiResolution"
#define kOfxImageEffectPropSupportsTiles "OfxImageEffectPropSupportsTiles"
#define kOfxImageEffectPropTemporalClipAccess "OfxImageEffectPropTemporalClipAccess"
#define kOfxImageEffectPropSupportedComponents "OfxImageEffectPropSupportedComponents"
#define kOfxImageEffectPropSupportedContexts "OfxImageEffectPropSupportedContexts"
#define kOfxImageEffectPropSupportedPixelDepths "OfxImageEffectPropSupportedPixelDepths"
/* The text lacks the "Supports" of the macro name. The standard spells it so, and the layout test
   checks it; making the two agree would stop hosts from recognising the property. */
#define kOfxImageEffectPropSupportsMultipleClipDepths "OfxImageEffectPropMultipleClipDepths"
#define kOfxImageEffectPropSupportsMultipleClipPARs "OfxImageEffectPropSupportsMultipleClipPARs"
#define kOfxImageEffectPropSetableFrameRate "OfxImageEffectPropSetableFrameRate"
#define kOfxImageEffectPropSetableFielding "OfxImageEffectPropSetableFielding"
#define kOfxImageEffectInstancePropSequentialRender "OfxImageEffectInstancePropSequentialRender"
#define kOfxImageEffectPluginPropGrouping "OfxImageEffectPluginPropGrouping"
#define kOfxImageEffectPluginPropSingleInstance "OfxImageEffectPluginPropSingleInstance"
/* Takes one of the three string values that follow, from one render at a time across all
   instances, through one per instance, to any number at once. */
#define kOfxImageEffectPluginRenderThreadSafety "OfxImageEffectPluginRenderThreadSafety"
#define kOfxImageEffectRenderUnsafe "OfxImageEffectRenderUnsafe"
#define kOfxImageEffectRenderInstanceSafe "OfxImageEffectRenderInstanceSafe"
#define kOfxImageEffectRenderFullySafe "OfxImageEffectRenderFullySafe"
/* Lets the host split a single frame among several render calls, which makes sense only for an
   effect declared fully safe. */
#define kOfxImageEffectPluginPropHostFrameThreading "OfxImageEffectPluginPropHostFrameThreading"
/* The value is a pointer to the overlay's entry function, not a string. */
#define kOfxImageEffectPluginPropOverlayInteractV1 "OfxImageEffectPluginPropOverlayInteractV1"
#define kOfxImageEffectPluginPropOverlayInteractV2 "OfxImageEffectPluginPropOverlayInteractV2"
#define kOfxImageEffectPluginPropFieldRenderTwiceAlways "OfxImageEffectPluginPropFieldRenderTwiceAlways"
/* Names a parameter whose change makes the host ask for the clip preferences again. Without it,
   preferences that depend on a parameter can go stale. */
#define kOfxImageEffectPropClipPreferencesSlaveParam "OfxImageEffectPropClipPreferencesSlaveParam"
#define kOfxImageEffectPropNoSpatialAwareness "OfxImageEffectPropNoSpatialAwareness"

/* Instance properties. */
#define kOfxImageEffectPropContext "OfxImageEffectPropContext"
#define kOfxImageEffectPropPluginHandle "OfxImageEffectPropPluginHandle"
#define kOfxImageEffectPropProjectSize "OfxImageEffectPropProjectSize"
#define kOfxImageEffectPropProjectExtent "OfxImageEffectPropProjectExtent"
#define kOfxImageEffectPropProjectOffset "OfxImageEffectPropProjectOffset"
/* The standard names this one without "Project". */
#define kOfxImageEffectPropProjectPixelAspectRatio "OfxImageEffectPropPixelAspectRatio"
#define kOfxImageEffectInstancePropEffectDuration "OfxImageEffectInstancePropEffectDuration"
#define kOfxImageEffectPropFrameRate "OfxImageEffectPropFrameRate"
#define kOfxImageEffectPropFrameRange "OfxImageEffectPropFrameRange"
/* The "unmapped" properties give a clip's own rate and range, before the host conforms it to the
   project; the plain ones give the values after that. */
#define kOfxImageEffectPropUnmappedFrameRate "OfxImageEffectPropUnmappedFrameRate"
#define kOfxImageEffectPropUnmappedFrameRange "OfxImageEffectPropUnmappedFrameRange"
#define kOfxImageEffectPropFrameStep "OfxImageEffectPropFrameStep"
/* Set by the effect when its output changes from frame to frame even with constant parameters and
   inputs, as with animated noise; otherwise a host may reuse one frame for others. */
#define kOfxImageEffectFrameVarying "OfxImageEffectFrameVarying"

/* Pixel depths and components. */
#define kOfxImageEffectPropPixelDepth "OfxImageEffectPropPixelDepth"
/* None is what an unconnected clip reports, so code that derives a pixel size from the depth needs
   a case for it. */
#define kOfxBitDepthNone "OfxBitDepthNone"
#define kOfxBitDepthByte "OfxBitDepthByte"
#define kOfxBitDepthShort "OfxBitDepthShort"
#define kOfxBitDepthHalf "OfxBitDepthHalf"
#define kOfxBitDepthFloat "OfxBitDepthFloat"
#define kOfxImageEffectPropComponents "OfxImageEffectPropComponents"
#define kOfxImageComponentNone "OfxImageComponentNone"
#define kOfxImageComponentRGBA "OfxImageComponentRGBA"
#define kOfxImageComponentRGB "OfxImageComponentRGB"
#define kOfxImageComponentAlpha "OfxImageComponentAlpha"
/* Takes one of the three values below. Note that the texts of the last two contain "Alpha" while
   their macro names do not. */
#define kOfxImageEffectPropPreMultiplication "OfxImageEffectPropPreMultiplication"
#define kOfxImageOpaque "OfxImageOpaque"
#define kOfxImagePreMultiplied "OfxImageAlphaPremultiplied"
#define kOfxImageUnPreMultiplied "OfxImageAlphaUnPremultiplied"

/* Clip properties. */
#define kOfxImageClipPropOptional "OfxImageClipPropOptional"
#define kOfxImageClipPropIsMask "OfxImageClipPropIsMask"
#define kOfxImageClipPropConnected "OfxImageClipPropConnected"
/* The depth and components upstream before the host converts them; the pixels in a fetched image
   follow the mapped properties instead. */
#define kOfxImageClipPropUnmappedPixelDepth "OfxImageClipPropUnmappedPixelDepth"
#define kOfxImageClipPropUnmappedComponents "OfxImageClipPropUnmappedComponents"
#define kOfxImageClipPropContinuousSamples "OfxImageClipPropContinuousSamples"
#define kOfxImageClipPropFieldExtraction "OfxImageClipPropFieldExtraction"
#define kOfxImageClipPropFieldOrder "OfxImageClipPropFieldOrder"
/* Describes a clip in canonical coordinates, as doubles. The image property of similar name below
   is in pixels, as integers. */
#define kOfxImageEffectPropRegionOfDefinition "OfxImageEffectPropRegionOfDefinition"
#define kOfxImageEffectPropRegionOfInterest "OfxImageEffectPropRegionOfInterest"
/* A clip flag some hosts set while they render a thumbnail of the effect. */
#define kOfxImageClipPropThumbnail "kOfxImageClipPropThumbnail"

/* Image properties. */
#define kOfxImagePropData "OfxImagePropData"
/* Four integers x1, y1, x2, y2 with the upper edges exclusive: 0, 0, 1920, 1080 has 1920 columns,
   the last being x = 1919. The origin need not be zero, so subtract x1 and y1 before indexing the
   data. */
#define kOfxImagePropBounds "OfxImagePropBounds"
#define kOfxImagePropRegionOfDefinition "OfxImagePropRegionOfDefinition"
/* The byte distance from one row to the next, which may include padding or be negative. A row of
   1920 RGBA float pixels fills 30720 bytes, but the step can be larger, so advance by this value
   and not by the width. */
#define kOfxImagePropRowBytes "OfxImagePropRowBytes"
#define kOfxImagePropField "OfxImagePropField"
#define kOfxImagePropUniqueIdentifier "OfxImagePropUniqueIdentifier"
#define kOfxImagePropPixelAspectRatio "OfxImagePropPixelAspectRatio"
/* The field values drop "Image" from their text: "OfxFieldNone", not "OfxImageFieldNone". */
#define kOfxImageFieldNone "OfxFieldNone"
#define kOfxImageFieldLower "OfxFieldLower"
#define kOfxImageFieldUpper "OfxFieldUpper"
#define kOfxImageFieldBoth "OfxFieldBoth"
#define kOfxImageFieldSingle "OfxFieldSingle"
#define kOfxImageFieldDoubled "OfxFieldDoubled"

/* Render call arguments. */
#define kOfxImageEffectPropRenderWindow "OfxImageEffectPropRenderWindow"
/* Two doubles, for x and y, that relate canonical units to rendered pixels. At a scale of 0.5 a
   radius of 100 units covers 50 pixels, so spatial parameters must be multiplied by it or a proxy
   render looks different from the full one. */
#define kOfxImageEffectPropRenderScale "OfxImageEffectPropRenderScale"
#define kOfxImageEffectPropFieldToRender "OfxImageEffectPropFieldToRender"
#define kOfxImageEffectPropSequentialRenderStatus "OfxImageEffectPropSequentialRenderStatus"
#define kOfxImageEffectPropInteractiveRenderStatus "OfxImageEffectPropInteractiveRenderStatus"
#define kOfxImageEffectPropRenderQualityDraft "OfxImageEffectPropRenderQualityDraft"


#ifdef __cplusplus
}
#endif

#endif
