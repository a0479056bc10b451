/* GPU render properties of standard 1.5: OpenCL, CUDA and Metal. The
 * "...RenderSupported" properties are strings "false", "true" or "needed". */
#ifndef LUMIVANE_OFX_GPU_RENDER_H
#define LUMIVANE_OFX_GPU_RENDER_H

#ifdef __cplusplus
extern "C" {
#endif

#define kOfxImageEffectPropOpenCLRenderSupported "OfxImageEffectPropOpenCLRenderSupported"
/* Separate from the property above: that one is about rendering with OpenCL buffers, this one
   about OpenCL images. */
#define kOfxImageEffectPropOpenCLSupported "OfxImageEffectPropOpenCLSupported"
/* When a render call sets this to 1, the image data pointers are OpenCL memory objects and must
   not be dereferenced on the CPU. The CUDA and Metal flags below change the meaning of the data
   pointer in the same way. */
#define kOfxImageEffectPropOpenCLEnabled "OfxImageEffectPropOpenCLEnabled"
#define kOfxImageEffectPropOpenCLCommandQueue "OfxImageEffectPropOpenCLCommandQueue"
#define kOfxImageEffectPropOpenCLImage "OfxImageEffectPropOpenCLImage"

#define kOfxImageEffectPropCudaRenderSupported "OfxImageEffectPropCudaRenderSupported"
#define kOfxImageEffectPropCudaEnabled "OfxImageEffectPropCudaEnabled"
#define kOfxImageEffectPropCudaStreamSupported "OfxImageEffectPropCudaStreamSupported"
/* Holds a CUDA stream owned by the host; the plug-in queues work on it but must not destroy it. */
#define kOfxImageEffectPropCudaStream "OfxImageEffectPropCudaStream"

#define kOfxImageEffectPropMetalRenderSupported "OfxImageEffectPropMetalRenderSupported"
#define kOfxImageEffectPropMetalEnabled "OfxImageEffectPropMetalEnabled"
#define kOfxImageEffectPropMetalCommandQueue "OfxImageEffectPropMetalCommandQueue"

#define kOfxImageEffectPropOpenGLRenderSupported "OfxImageEffectPropOpenGLRenderSupported"
#define kOfxImageEffectPropOpenGLEnabled "OfxImageEffectPropOpenGLEnabled"

#ifdef __cplusplus
}
#endif

#endif
