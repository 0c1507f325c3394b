/*
 * Gives C-compatible types and constants for driving a GPU through WebGPU, laid out so that they
 * can be passed straight to the library. Objects are opaque handles, and each is made from a
 * descriptor struct that the caller fills in. Most descriptors begin with a chain pointer, through
 * which an extension struct tagged with its sType can be attached. Requests that finish later take
 * a callback info struct holding a function, a mode and two user pointers. Field order, field
 * width and enum numbers are all part of the binary contract, so a change that still compiles can
 * make the library read the wrong bytes.
 */
#pragma once

// Our declarations of the subset of the WebGPU C API that Orvel uses, with the enum values and
// struct layouts of the Dawn build we load (a mid-2025 Dawn, whose numbering differs from
// newer published headers). Every layout here is checked against the loaded library by the
// struct-layout tests; add a field only together with a check.

#include <cstddef>
#include <cstdint>

extern "C" {

// Each handle points to its own incomplete struct, for instance WGPUBuffer to WGPUBufferImpl. The
// compiler therefore rejects a texture passed as a buffer, and nobody can look inside or copy the
// object itself.
#define ORVEL_WGPU_HANDLE(Name) typedef struct Name##Impl* Name
ORVEL_WGPU_HANDLE(WGPUInstance);
ORVEL_WGPU_HANDLE(WGPUAdapter);
ORVEL_WGPU_HANDLE(WGPUDevice);
ORVEL_WGPU_HANDLE(WGPUQueue);
ORVEL_WGPU_HANDLE(WGPUSurface);
ORVEL_WGPU_HANDLE(WGPUBuffer);
ORVEL_WGPU_HANDLE(WGPUTexture);
ORVEL_WGPU_HANDLE(WGPUTextureView);
ORVEL_WGPU_HANDLE(WGPUSampler);
ORVEL_WGPU_HANDLE(WGPUShaderModule);
ORVEL_WGPU_HANDLE(WGPUBindGroupLayout);
ORVEL_WGPU_HANDLE(WGPUBindGroup);
ORVEL_WGPU_HANDLE(WGPUPipelineLayout);
ORVEL_WGPU_HANDLE(WGPURenderPipeline);
ORVEL_WGPU_HANDLE(WGPUComputePipeline);
ORVEL_WGPU_HANDLE(WGPUCommandEncoder);
ORVEL_WGPU_HANDLE(WGPUCommandBuffer);
ORVEL_WGPU_HANDLE(WGPURenderPassEncoder);
ORVEL_WGPU_HANDLE(WGPUComputePassEncoder);
#undef ORVEL_WGPU_HANDLE

// Four bytes wide, unlike the usual one-byte C++ bool. Using bool in a struct here would change
// its layout.
typedef uint32_t WGPUBool;
typedef uint64_t WGPUFlags;

// As the length of a string view this says that data ends with a null character and the library
// should measure it.
#define WGPU_STRLEN UINT64_MAX
// Stands for everything from the offset to the end: binding a 256-byte buffer at offset 64 with
// this size covers 192 bytes.
#define WGPU_WHOLE_SIZE UINT64_MAX
#define WGPU_WHOLE_MAP_SIZE SIZE_MAX
// Marks a row or image stride as not given. Zero is an ordinary number here and doesn't mean
// unset.
#define WGPU_COPY_STRIDE_UNDEFINED UINT32_MAX
// Needed in a colour attachment whose view isn't 3D. A zero-filled attachment would name slice 0
// instead, which is refused for a 2D view.
#define WGPU_DEPTH_SLICE_UNDEFINED UINT32_MAX
// Leaves a requested limit at its default. Fill the 32-bit and 64-bit limits with their own
// marker, since zero counts as a real request.
#define WGPU_LIMIT_U32_UNDEFINED UINT32_MAX
#define WGPU_LIMIT_U64_UNDEFINED UINT64_MAX
// Takes all levels from the base level on, so a view needn't know how many the texture has. The
// marker for array layers below works likewise.
#define WGPU_MIP_LEVEL_COUNT_UNDEFINED UINT32_MAX
#define WGPU_ARRAY_LAYER_COUNT_UNDEFINED UINT32_MAX

// ---- enums (32-bit) ----

typedef enum WGPUSType {
  // These numbers tell the library which struct follows a chain header. Each one listed belongs to
  // a struct declared further down, and a wrong tag makes the library read that memory as another
  // type.
  WGPUSType_ShaderSourceWGSL = 2,
  WGPUSType_SurfaceSourceXlibWindow = 6,
  WGPUSType_CompatibilityModeLimits = 0x00020000,
  WGPUSType_TextureBindingViewDimensionDescriptor = 0x00020001,
  // Not a value to pass. As the largest signed 32-bit number it forces the enum to be at least 32
  // bits wide, and the same entry does this job in the other enums.
  WGPUSType_Force32 = 0x7FFFFFFF
} WGPUSType;

// Both results are nonzero, so a status used as a condition would be true on failure too. Compare
// it with Success.
typedef enum WGPUStatus { WGPUStatus_Success = 1, WGPUStatus_Error = 2, WGPUStatus_Force32 = 0x7FFFFFFF } WGPUStatus;

// The mode decides where a callback may run: only inside a wait on its future, also while events
// are processed, or at any moment. With the last, the callback can come on another thread, so what
// it touches needs its own synchronisation.
typedef enum WGPUCallbackMode {
  WGPUCallbackMode_WaitAnyOnly = 1,
  WGPUCallbackMode_AllowProcessEvents = 2,
  WGPUCallbackMode_AllowSpontaneous = 3,
  WGPUCallbackMode_Force32 = 0x7FFFFFFF
} WGPUCallbackMode;

typedef enum WGPUWaitStatus {
  WGPUWaitStatus_Success = 1,
  WGPUWaitStatus_TimedOut = 2,
  WGPUWaitStatus_Force32 = 0x7FFFFFFF
} WGPUWaitStatus;

typedef enum WGPURequestAdapterStatus {
  WGPURequestAdapterStatus_Success = 1,
  WGPURequestAdapterStatus_CallbackCancelled = 2,
  WGPURequestAdapterStatus_Unavailable = 3,
  WGPURequestAdapterStatus_Error = 4,
  WGPURequestAdapterStatus_Force32 = 0x7FFFFFFF
} WGPURequestAdapterStatus;

// The status enums aren't interchangeable: Error is 3 here but 4 for an adapter request, where 3
// means Unavailable.
typedef enum WGPURequestDeviceStatus {
  WGPURequestDeviceStatus_Success = 1,
  WGPURequestDeviceStatus_CallbackCancelled = 2,
  WGPURequestDeviceStatus_Error = 3,
  WGPURequestDeviceStatus_Force32 = 0x7FFFFFFF
} WGPURequestDeviceStatus;

typedef enum WGPUMapAsyncStatus {
  WGPUMapAsyncStatus_Success = 1,
  WGPUMapAsyncStatus_CallbackCancelled = 2,
  WGPUMapAsyncStatus_Error = 3,
  // Reported when the buffer is unmapped or destroyed before the mapping has finished, so it can
  // be part of an ordinary shutdown.
  WGPUMapAsyncStatus_Aborted = 4,
  WGPUMapAsyncStatus_Force32 = 0x7FFFFFFF
} WGPUMapAsyncStatus;

// Tells whether the scope itself could be popped. An error caught by the scope comes separately as
// a WGPUErrorType, so Success here doesn't mean that the commands were valid.
typedef enum WGPUPopErrorScopeStatus {
  WGPUPopErrorScopeStatus_Success = 1,
  WGPUPopErrorScopeStatus_CallbackCancelled = 2,
  WGPUPopErrorScopeStatus_Error = 3,
  WGPUPopErrorScopeStatus_Force32 = 0x7FFFFFFF
} WGPUPopErrorScopeStatus;

typedef enum WGPUErrorType {
  WGPUErrorType_NoError = 1,
  WGPUErrorType_Validation = 2,
  WGPUErrorType_OutOfMemory = 3,
  WGPUErrorType_Internal = 4,
  WGPUErrorType_Unknown = 5,
  WGPUErrorType_Force32 = 0x7FFFFFFF
} WGPUErrorType;

// Numbered one lower than the matching error types, because those start with NoError: Validation
// is 1 here and 2 there. A cast between the two would pick the wrong kind.
typedef enum WGPUErrorFilter {
  WGPUErrorFilter_Validation = 1,
  WGPUErrorFilter_OutOfMemory = 2,
  WGPUErrorFilter_Internal = 3,
  WGPUErrorFilter_Force32 = 0x7FFFFFFF
} WGPUErrorFilter;

typedef enum WGPUDeviceLostReason {
  WGPUDeviceLostReason_Unknown = 1,
  // Also reported when the program destroys the device itself, so a lost-device callback shouldn't
  // treat each call as a failure.
  WGPUDeviceLostReason_Destroyed = 2,
  WGPUDeviceLostReason_CallbackCancelled = 3,
  WGPUDeviceLostReason_FailedCreation = 4,
  WGPUDeviceLostReason_Force32 = 0x7FFFFFFF
} WGPUDeviceLostReason;

typedef enum WGPUBackendType {
  // In adapter options this places no demand on the backend and leaves the choice to the library.
  WGPUBackendType_Undefined = 0,
  WGPUBackendType_Null = 1,
  WGPUBackendType_WebGPU = 2,
  WGPUBackendType_D3D11 = 3,
  WGPUBackendType_D3D12 = 4,
  WGPUBackendType_Metal = 5,
  WGPUBackendType_Vulkan = 6,
  WGPUBackendType_OpenGL = 7,
  WGPUBackendType_OpenGLES = 8,
  WGPUBackendType_Force32 = 0x7FFFFFFF
} WGPUBackendType;

typedef enum WGPUAdapterType {
  WGPUAdapterType_DiscreteGPU = 1,
  WGPUAdapterType_IntegratedGPU = 2,
  WGPUAdapterType_CPU = 3,
  WGPUAdapterType_Unknown = 4,
  WGPUAdapterType_Force32 = 0x7FFFFFFF
} WGPUAdapterType;

typedef enum WGPUFeatureLevel {
  WGPUFeatureLevel_Undefined = 0,
  // A reduced feature set meant for older graphics APIs such as OpenGL ES. Code for it has to
  // respect tighter limits than Core, among them those in WGPUCompatibilityModeLimits.
  WGPUFeatureLevel_Compatibility = 1,
  WGPUFeatureLevel_Core = 2,
  WGPUFeatureLevel_Force32 = 0x7FFFFFFF
} WGPUFeatureLevel;

typedef enum WGPUPowerPreference {
  WGPUPowerPreference_Undefined = 0,
  WGPUPowerPreference_LowPower = 1,
  WGPUPowerPreference_HighPerformance = 2,
  WGPUPowerPreference_Force32 = 0x7FFFFFFF
} WGPUPowerPreference;

typedef enum WGPUFeatureName {
  WGPUFeatureName_DepthClipControl = 1,
  WGPUFeatureName_Depth32FloatStencil8 = 2,
  WGPUFeatureName_TimestampQuery = 3,
  WGPUFeatureName_TextureCompressionBC = 4,
  WGPUFeatureName_TextureCompressionBCSliced3D = 5,
  WGPUFeatureName_TextureCompressionETC2 = 6,
  WGPUFeatureName_TextureCompressionASTC = 7,
  WGPUFeatureName_TextureCompressionASTCSliced3D = 8,
  WGPUFeatureName_IndirectFirstInstance = 9,
  WGPUFeatureName_ShaderF16 = 10,
  WGPUFeatureName_RG11B10UfloatRenderable = 11,
  WGPUFeatureName_BGRA8UnormStorage = 12,
  // Without this feature the 32-bit float formats can't be sampled with linear filtering and have
  // to be bound as UnfilterableFloat.
  WGPUFeatureName_Float32Filterable = 13,
  WGPUFeatureName_Float32Blendable = 14,
  WGPUFeatureName_ClipDistances = 15,
  WGPUFeatureName_DualSourceBlending = 16,
  WGPUFeatureName_Subgroups = 17,
  // Separates a Core device from a Compatibility one: a device that has it isn't held to the
  // Compatibility restrictions.
  WGPUFeatureName_CoreFeaturesAndLimits = 18,
  WGPUFeatureName_Force32 = 0x7FFFFFFF
} WGPUFeatureName;

// Only some formats are listed, hence the gaps in the numbers, such as 1 to 12. A new entry needs
// the library's own number, not the next free one.
typedef enum WGPUTextureFormat {
  WGPUTextureFormat_Undefined = 0,
  WGPUTextureFormat_R8Unorm = 1,
  WGPUTextureFormat_R32Float = 12,
  WGPUTextureFormat_RGBA8Unorm = 18,
  // Stores the same bytes as RGBA8Unorm, but sampling decodes them to linear values and rendering
  // encodes them again. Picking the wrong one of the pair makes colours too dark or too bright.
  WGPUTextureFormat_RGBA8UnormSrgb = 19,
  WGPUTextureFormat_RGBA8Uint = 21,
  WGPUTextureFormat_BGRA8Unorm = 23,
  WGPUTextureFormat_BGRA8UnormSrgb = 24,
  WGPUTextureFormat_RG32Float = 29,
  WGPUTextureFormat_RG32Uint = 30,
  WGPUTextureFormat_RGBA16Uint = 32,
  WGPUTextureFormat_RGBA16Float = 34,
  WGPUTextureFormat_RGBA32Float = 35,
  WGPUTextureFormat_RGBA32Uint = 36,
  WGPUTextureFormat_Depth32Float = 42,
  WGPUTextureFormat_Force32 = 0x7FFFFFFF
} WGPUTextureFormat;

typedef enum WGPUTextureDimension {
  WGPUTextureDimension_Undefined = 0,
  WGPUTextureDimension_1D = 1,
  WGPUTextureDimension_2D = 2,
  WGPUTextureDimension_3D = 3,
  WGPUTextureDimension_Force32 = 0x7FFFFFFF
} WGPUTextureDimension;

// How a shader sees a texture, which can differ from how it is stored: a cube view looks at six
// layers of a 2D texture. The numbers differ from WGPUTextureDimension as well, with 3D being 6
// here and 3 there.
typedef enum WGPUTextureViewDimension {
  WGPUTextureViewDimension_Undefined = 0,
  WGPUTextureViewDimension_1D = 1,
  WGPUTextureViewDimension_2D = 2,
  WGPUTextureViewDimension_2DArray = 3,
  WGPUTextureViewDimension_Cube = 4,
  WGPUTextureViewDimension_CubeArray = 5,
  WGPUTextureViewDimension_3D = 6,
  WGPUTextureViewDimension_Force32 = 0x7FFFFFFF
} WGPUTextureViewDimension;

typedef enum WGPUTextureAspect {
  WGPUTextureAspect_Undefined = 0,
  WGPUTextureAspect_All = 1,
  WGPUTextureAspect_StencilOnly = 2,
  WGPUTextureAspect_DepthOnly = 3,
  WGPUTextureAspect_Force32 = 0x7FFFFFFF
} WGPUTextureAspect;

// A buffer goes from Unmapped to Pending when mapping is requested, then to Mapped, and back on
// unmap. Work that uses it can be submitted only while it is Unmapped.
typedef enum WGPUBufferMapState {
  WGPUBufferMapState_Unmapped = 1,
  WGPUBufferMapState_Pending = 2,
  WGPUBufferMapState_Mapped = 3,
  WGPUBufferMapState_Force32 = 0x7FFFFFFF
} WGPUBufferMapState;

typedef enum WGPUBufferBindingType {
  // Being zero, this makes a zero-filled layout entry declare no buffer, so only the kind of
  // resource in use needs filling in. Undefined is a different value that asks for the default
  // type.
  WGPUBufferBindingType_BindingNotUsed = 0,
  WGPUBufferBindingType_Undefined = 1,
  WGPUBufferBindingType_Uniform = 2,
  WGPUBufferBindingType_Storage = 3,
  WGPUBufferBindingType_ReadOnlyStorage = 4,
  WGPUBufferBindingType_Force32 = 0x7FFFFFFF
} WGPUBufferBindingType;

typedef enum WGPUSamplerBindingType {
  WGPUSamplerBindingType_BindingNotUsed = 0,
  WGPUSamplerBindingType_Undefined = 1,
  WGPUSamplerBindingType_Filtering = 2,
  WGPUSamplerBindingType_NonFiltering = 3,
  WGPUSamplerBindingType_Comparison = 4,
  WGPUSamplerBindingType_Force32 = 0x7FFFFFFF
} WGPUSamplerBindingType;

typedef enum WGPUTextureSampleType {
  WGPUTextureSampleType_BindingNotUsed = 0,
  WGPUTextureSampleType_Undefined = 1,
  WGPUTextureSampleType_Float = 2,
  // For textures that are read without blending neighbouring texels, such as R32Float when
  // Float32Filterable isn't enabled. It can't be paired with a Filtering sampler.
  WGPUTextureSampleType_UnfilterableFloat = 3,
  WGPUTextureSampleType_Depth = 4,
  WGPUTextureSampleType_Sint = 5,
  WGPUTextureSampleType_Uint = 6,
  WGPUTextureSampleType_Force32 = 0x7FFFFFFF
} WGPUTextureSampleType;

typedef enum WGPUStorageTextureAccess {
  WGPUStorageTextureAccess_BindingNotUsed = 0,
  WGPUStorageTextureAccess_Undefined = 1,
  WGPUStorageTextureAccess_WriteOnly = 2,
  WGPUStorageTextureAccess_ReadOnly = 3,
  WGPUStorageTextureAccess_ReadWrite = 4,
  WGPUStorageTextureAccess_Force32 = 0x7FFFFFFF
} WGPUStorageTextureAccess;

typedef enum WGPUAddressMode {
  WGPUAddressMode_Undefined = 0,
  WGPUAddressMode_ClampToEdge = 1,
  WGPUAddressMode_Repeat = 2,
  WGPUAddressMode_MirrorRepeat = 3,
  WGPUAddressMode_Force32 = 0x7FFFFFFF
} WGPUAddressMode;

typedef enum WGPUFilterMode {
  WGPUFilterMode_Undefined = 0,
  WGPUFilterMode_Nearest = 1,
  WGPUFilterMode_Linear = 2,
  WGPUFilterMode_Force32 = 0x7FFFFFFF
} WGPUFilterMode;

typedef enum WGPUMipmapFilterMode {
  WGPUMipmapFilterMode_Undefined = 0,
  WGPUMipmapFilterMode_Nearest = 1,
  WGPUMipmapFilterMode_Linear = 2,
  WGPUMipmapFilterMode_Force32 = 0x7FFFFFFF
} WGPUMipmapFilterMode;

// Three states, so that leaving a setting out can be told from turning it off. A zero-filled field
// reads as False, not as Undefined.
typedef enum WGPUOptionalBool {
  WGPUOptionalBool_False = 0,
  WGPUOptionalBool_True = 1,
  WGPUOptionalBool_Undefined = 2,
  WGPUOptionalBool_Force32 = 0x7FFFFFFF
} WGPUOptionalBool;

// Keep leaves the stored stencil value alone, whichever test passed or failed.
typedef enum WGPUStencilOperation {
  WGPUStencilOperation_Undefined = 0,
  WGPUStencilOperation_Keep = 1,
  WGPUStencilOperation_Force32 = 0x7FFFFFFF
} WGPUStencilOperation;

typedef enum WGPUCompareFunction {
  WGPUCompareFunction_Undefined = 0,
  WGPUCompareFunction_Never = 1,
  WGPUCompareFunction_Less = 2,
  WGPUCompareFunction_Equal = 3,
  WGPUCompareFunction_LessEqual = 4,
  WGPUCompareFunction_Greater = 5,
  WGPUCompareFunction_NotEqual = 6,
  WGPUCompareFunction_GreaterEqual = 7,
  WGPUCompareFunction_Always = 8,
  WGPUCompareFunction_Force32 = 0x7FFFFFFF
} WGPUCompareFunction;

typedef enum WGPUPrimitiveTopology {
  WGPUPrimitiveTopology_Undefined = 0,
  WGPUPrimitiveTopology_PointList = 1,
  WGPUPrimitiveTopology_LineList = 2,
  WGPUPrimitiveTopology_LineStrip = 3,
  WGPUPrimitiveTopology_TriangleList = 4,
  WGPUPrimitiveTopology_TriangleStrip = 5,
  WGPUPrimitiveTopology_Force32 = 0x7FFFFFFF
} WGPUPrimitiveTopology;

// For strips, the format also fixes the index that starts a new strip: 0xFFFF for 16-bit and
// 0xFFFFFFFF for 32-bit indices.
typedef enum WGPUIndexFormat {
  WGPUIndexFormat_Undefined = 0,
  WGPUIndexFormat_Uint16 = 1,
  WGPUIndexFormat_Uint32 = 2,
  WGPUIndexFormat_Force32 = 0x7FFFFFFF
} WGPUIndexFormat;

typedef enum WGPUFrontFace {
  WGPUFrontFace_Undefined = 0,
  WGPUFrontFace_CCW = 1,
  WGPUFrontFace_CW = 2,
  WGPUFrontFace_Force32 = 0x7FFFFFFF
} WGPUFrontFace;

typedef enum WGPUCullMode {
  WGPUCullMode_Undefined = 0,
  WGPUCullMode_None = 1,
  WGPUCullMode_Front = 2,
  WGPUCullMode_Back = 3,
  WGPUCullMode_Force32 = 0x7FFFFFFF
} WGPUCullMode;

typedef enum WGPUBlendOperation {
  WGPUBlendOperation_Undefined = 0,
  WGPUBlendOperation_Add = 1,
  WGPUBlendOperation_Subtract = 2,
  WGPUBlendOperation_ReverseSubtract = 3,
  // Min and Max compare the unscaled colours, and WebGPU accepts them only with both blend factors
  // set to One.
  WGPUBlendOperation_Min = 4,
  WGPUBlendOperation_Max = 5,
  WGPUBlendOperation_Force32 = 0x7FFFFFFF
} WGPUBlendOperation;

// The result is source times its factor, combined with destination times its factor. For
// premultiplied colour use One and OneMinusSrcAlpha: a source of 0.5 with alpha 0.5 over 1.0 gives
// 0.5 + 1.0 * 0.5 = 1.0.
typedef enum WGPUBlendFactor {
  WGPUBlendFactor_Undefined = 0,
  WGPUBlendFactor_Zero = 1,
  WGPUBlendFactor_One = 2,
  WGPUBlendFactor_Src = 3,
  WGPUBlendFactor_OneMinusSrc = 4,
  WGPUBlendFactor_SrcAlpha = 5,
  WGPUBlendFactor_OneMinusSrcAlpha = 6,
  WGPUBlendFactor_Dst = 7,
  WGPUBlendFactor_OneMinusDst = 8,
  WGPUBlendFactor_DstAlpha = 9,
  WGPUBlendFactor_OneMinusDstAlpha = 10,
  WGPUBlendFactor_Force32 = 0x7FFFFFFF
} WGPUBlendFactor;

// Load keeps what the attachment held before the pass, while Clear replaces it with the clear
// value. Clearing is usually cheaper when the old contents aren't needed.
typedef enum WGPULoadOp {
  WGPULoadOp_Undefined = 0,
  WGPULoadOp_Load = 1,
  WGPULoadOp_Clear = 2,
  WGPULoadOp_Force32 = 0x7FFFFFFF
} WGPULoadOp;

typedef enum WGPUStoreOp {
  WGPUStoreOp_Undefined = 0,
  WGPUStoreOp_Store = 1,
  // Gives up the contents at the end of the pass, which suits a depth buffer that nothing reads
  // later.
  WGPUStoreOp_Discard = 2,
  WGPUStoreOp_Force32 = 0x7FFFFFFF
} WGPUStoreOp;

typedef enum WGPUPresentMode {
  WGPUPresentMode_Undefined = 0,
  // Waits for the display and is available on every surface. Look for the other modes in the
  // surface's capabilities before using them.
  WGPUPresentMode_Fifo = 1,
  WGPUPresentMode_FifoRelaxed = 2,
  WGPUPresentMode_Immediate = 3,
  WGPUPresentMode_Mailbox = 4,
  WGPUPresentMode_Force32 = 0x7FFFFFFF
} WGPUPresentMode;

typedef enum WGPUCompositeAlphaMode {
  WGPUCompositeAlphaMode_Auto = 0,
  WGPUCompositeAlphaMode_Opaque = 1,
  WGPUCompositeAlphaMode_Premultiplied = 2,
  WGPUCompositeAlphaMode_Unpremultiplied = 3,
  WGPUCompositeAlphaMode_Inherit = 4,
  WGPUCompositeAlphaMode_Force32 = 0x7FFFFFFF
} WGPUCompositeAlphaMode;

typedef enum WGPUSurfaceGetCurrentTextureStatus {
  WGPUSurfaceGetCurrentTextureStatus_SuccessOptimal = 1,
  // The texture can still be drawn to and shown, but the surface no longer matches the window
  // well, so configuring it again is advisable. From Timeout on there is no texture to draw to.
  WGPUSurfaceGetCurrentTextureStatus_SuccessSuboptimal = 2,
  WGPUSurfaceGetCurrentTextureStatus_Timeout = 3,
  WGPUSurfaceGetCurrentTextureStatus_Outdated = 4,
  WGPUSurfaceGetCurrentTextureStatus_Lost = 5,
  WGPUSurfaceGetCurrentTextureStatus_Error = 6,
  WGPUSurfaceGetCurrentTextureStatus_Force32 = 0x7FFFFFFF
} WGPUSurfaceGetCurrentTextureStatus;

// ---- flags (64-bit) ----

typedef WGPUFlags WGPUBufferUsage;
// Usages are single bits joined with a bitwise or. As static constants they have internal linkage,
// so many source files can include the header without clashing definitions.
static const WGPUBufferUsage WGPUBufferUsage_None = 0x0;
// A mappable buffer may add only the copy in the opposite direction: MapRead goes with CopyDst,
// giving 0x1 | 0x8 = 0x9. Reading back a storage buffer therefore takes a copy into a second
// buffer.
static const WGPUBufferUsage WGPUBufferUsage_MapRead = 0x1;
static const WGPUBufferUsage WGPUBufferUsage_MapWrite = 0x2;
static const WGPUBufferUsage WGPUBufferUsage_CopySrc = 0x4;
static const WGPUBufferUsage WGPUBufferUsage_CopyDst = 0x8;
static const WGPUBufferUsage WGPUBufferUsage_Index = 0x10;
static const WGPUBufferUsage WGPUBufferUsage_Vertex = 0x20;
static const WGPUBufferUsage WGPUBufferUsage_Uniform = 0x40;
static const WGPUBufferUsage WGPUBufferUsage_Storage = 0x80;
static const WGPUBufferUsage WGPUBufferUsage_Indirect = 0x100;

typedef WGPUFlags WGPUTextureUsage;
static const WGPUTextureUsage WGPUTextureUsage_None = 0x0;
// The bits differ from those for buffers, where CopySrc is 0x4. Both types are plain 64-bit
// integers, so the compiler won't notice when one is used for the other.
static const WGPUTextureUsage WGPUTextureUsage_CopySrc = 0x1;
static const WGPUTextureUsage WGPUTextureUsage_CopyDst = 0x2;
static const WGPUTextureUsage WGPUTextureUsage_TextureBinding = 0x4;
static const WGPUTextureUsage WGPUTextureUsage_StorageBinding = 0x8;
static const WGPUTextureUsage WGPUTextureUsage_RenderAttachment = 0x10;

typedef WGPUFlags WGPUShaderStage;
static const WGPUShaderStage WGPUShaderStage_None = 0x0;
// Stages combine as bits: a binding seen by vertex and fragment shaders has 0x1 | 0x2 = 0x3.
static const WGPUShaderStage WGPUShaderStage_Vertex = 0x1;
static const WGPUShaderStage WGPUShaderStage_Fragment = 0x2;
static const WGPUShaderStage WGPUShaderStage_Compute = 0x4;

typedef WGPUFlags WGPUMapMode;
static const WGPUMapMode WGPUMapMode_None = 0x0;
static const WGPUMapMode WGPUMapMode_Read = 0x1;
static const WGPUMapMode WGPUMapMode_Write = 0x2;

typedef WGPUFlags WGPUColorWriteMask;
// One bit for each of the four channels, 1 + 2 + 4 + 8 = 15. A mask left at zero writes no colour
// at all.
static const WGPUColorWriteMask WGPUColorWriteMask_All = 0xF;

// ---- structs ----

typedef struct WGPUStringView {
  const char* data;
  // Counts bytes without a terminator. Text received from the library needn't end in a null
  // character, so read it by this length.
  size_t length;
} WGPUStringView;

typedef struct WGPUChainedStruct {
  // An extension struct holds this header as its first member, so a pointer to the header is also
  // a pointer to the whole struct. The structs in a chain have to stay alive during the call that
  // reads them.
  struct WGPUChainedStruct* next;
  WGPUSType sType;
} WGPUChainedStruct;

typedef struct WGPUFuture {
  uint64_t id;
} WGPUFuture;

typedef struct WGPUFutureWaitInfo {
  WGPUFuture future;
  // Written by the wait call, so after waiting on several futures this shows which of them are
  // done.
  WGPUBool completed;
} WGPUFutureWaitInfo;

typedef struct WGPUInstanceCapabilities {
  WGPUChainedStruct* nextInChain;
  // Has to be set when the instance is created if waits are to use a timeout above zero. It can't
  // be switched on later.
  WGPUBool timedWaitAnyEnable;
  size_t timedWaitAnyMaxCount;
} WGPUInstanceCapabilities;

typedef struct WGPUInstanceDescriptor {
  WGPUChainedStruct* nextInChain;
  // Held by value, not through a pointer, so a field added to the capabilities would change the
  // size of this descriptor too.
  WGPUInstanceCapabilities capabilities;
} WGPUInstanceDescriptor;

typedef struct WGPURequestAdapterOptions {
  WGPUChainedStruct* nextInChain;
  WGPUFeatureLevel featureLevel;
  WGPUPowerPreference powerPreference;
  WGPUBool forceFallbackAdapter;
  WGPUBackendType backendType;
  // Asks for an adapter that can present to this surface, which means creating the surface before
  // requesting the adapter. Null places no such demand.
  WGPUSurface compatibleSurface;
} WGPURequestAdapterOptions;

// The two user pointers come back unchanged from the callback info, so what they point to must
// live until the callback has run. The message is only lent for the call; copy it to keep it.
typedef void (*WGPURequestAdapterCallback)(WGPURequestAdapterStatus status, WGPUAdapter adapter,
                                           WGPUStringView message, void* userdata1, void* userdata2);
typedef void (*WGPURequestDeviceCallback)(WGPURequestDeviceStatus status, WGPUDevice device,
                                          WGPUStringView message, void* userdata1, void* userdata2);
// The buffer isn't among the arguments, so a callback that needs it has to reach it through a user
// pointer.
typedef void (*WGPUBufferMapCallback)(WGPUMapAsyncStatus status, WGPUStringView message,
                                      void* userdata1, void* userdata2);
// Here the device comes as a pointer to the handle, whereas the request callback above receives
// the handle by value.
typedef void (*WGPUDeviceLostCallback)(const WGPUDevice* device, WGPUDeviceLostReason reason,
                                       WGPUStringView message, void* userdata1, void* userdata2);
typedef void (*WGPUUncapturedErrorCallback)(const WGPUDevice* device, WGPUErrorType type,
                                            WGPUStringView message, void* userdata1,
                                            void* userdata2);
typedef void (*WGPUPopErrorScopeCallback)(WGPUPopErrorScopeStatus status, WGPUErrorType type,
                                          WGPUStringView message, void* userdata1,
                                          void* userdata2);

// Stamps out structs that differ only in the callback's type, keeping their field order identical.
// WGPUCallbackMode has no zero value, so the mode must be set even in a struct that was
// zero-filled.
#define ORVEL_WGPU_CALLBACK_INFO(Name, Callback) \
  typedef struct Name {                          \
    WGPUChainedStruct* nextInChain;              \
    WGPUCallbackMode mode;                       \
    Callback callback;                           \
    void* userdata1;                             \
    void* userdata2;                             \
  } Name
ORVEL_WGPU_CALLBACK_INFO(WGPURequestAdapterCallbackInfo, WGPURequestAdapterCallback);
ORVEL_WGPU_CALLBACK_INFO(WGPURequestDeviceCallbackInfo, WGPURequestDeviceCallback);
ORVEL_WGPU_CALLBACK_INFO(WGPUBufferMapCallbackInfo, WGPUBufferMapCallback);
ORVEL_WGPU_CALLBACK_INFO(WGPUDeviceLostCallbackInfo, WGPUDeviceLostCallback);
ORVEL_WGPU_CALLBACK_INFO(WGPUPopErrorScopeCallbackInfo, WGPUPopErrorScopeCallback);
#undef ORVEL_WGPU_CALLBACK_INFO

// Written out by hand because it has no mode: uncaptured errors aren't tied to a future that could
// be waited on. Using the macro would add a field and shift the callback.
typedef struct WGPUUncapturedErrorCallbackInfo {
  WGPUChainedStruct* nextInChain;
  WGPUUncapturedErrorCallback callback;
  void* userdata1;
  void* userdata2;
} WGPUUncapturedErrorCallbackInfo;

// Ends at maxImmediateSize: this build writes 152 bytes.
typedef struct WGPULimits {
  // With 8-byte pointers, this and the next 14 fields end at byte 64, and the two 64-bit sizes
  // reach 80. Three 32-bit fields and 4 bytes of padding put maxBufferSize at 96, and the twelve
  // fields after it end at 152.
  WGPUChainedStruct* nextInChain;
  uint32_t maxTextureDimension1D;
  uint32_t maxTextureDimension2D;
  uint32_t maxTextureDimension3D;
  uint32_t maxTextureArrayLayers;
  uint32_t maxBindGroups;
  uint32_t maxBindGroupsPlusVertexBuffers;
  uint32_t maxBindingsPerBindGroup;
  uint32_t maxDynamicUniformBuffersPerPipelineLayout;
  uint32_t maxDynamicStorageBuffersPerPipelineLayout;
  uint32_t maxSampledTexturesPerShaderStage;
  uint32_t maxSamplersPerShaderStage;
  uint32_t maxStorageBuffersPerShaderStage;
  uint32_t maxStorageTexturesPerShaderStage;
  uint32_t maxUniformBuffersPerShaderStage;
  uint64_t maxUniformBufferBindingSize;
  uint64_t maxStorageBufferBindingSize;
  // For the two alignments a smaller number is the stronger demand, the reverse of the max limits.
  // With an alignment of 256, a second uniform block after one of 80 bytes starts at 256, not at
  // 80.
  uint32_t minUniformBufferOffsetAlignment;
  uint32_t minStorageBufferOffsetAlignment;
  uint32_t maxVertexBuffers;
  uint64_t maxBufferSize;
  uint32_t maxVertexAttributes;
  uint32_t maxVertexBufferArrayStride;
  uint32_t maxInterStageShaderVariables;
  uint32_t maxColorAttachments;
  uint32_t maxColorAttachmentBytesPerSample;
  uint32_t maxComputeWorkgroupStorageSize;
  uint32_t maxComputeInvocationsPerWorkgroup;
  uint32_t maxComputeWorkgroupSizeX;
  uint32_t maxComputeWorkgroupSizeY;
  uint32_t maxComputeWorkgroupSizeZ;
  uint32_t maxComputeWorkgroupsPerDimension;
  uint32_t maxImmediateSize;
} WGPULimits;

// Chained to WGPULimits: read from an adapter, or raised on a device. At the Compatibility
// feature level the storage buffers of the vertex and fragment stages default to 0.
typedef struct WGPUCompatibilityModeLimits {
  // The chain header stands first and by value, and its sType must be
  // WGPUSType_CompatibilityModeLimits. With 8-byte pointers it takes 16 bytes including padding,
  // so the counts begin at byte 16.
  WGPUChainedStruct chain;
  uint32_t maxStorageBuffersInVertexStage;
  uint32_t maxStorageTexturesInVertexStage;
  uint32_t maxStorageBuffersInFragmentStage;
  uint32_t maxStorageTexturesInFragmentStage;
} WGPUCompatibilityModeLimits;

typedef struct WGPUSupportedFeatures {
  size_t featureCount;
  // The array belongs to the library and is given back through its matching free call, not with
  // delete or free.
  const WGPUFeatureName* features;
} WGPUSupportedFeatures;

typedef struct WGPUAdapterInfo {
  WGPUChainedStruct* nextInChain;
  // These views point into memory owned by the library. Copy the text if it is needed after the
  // info's members have been freed.
  WGPUStringView vendor;
  WGPUStringView architecture;
  WGPUStringView device;
  WGPUStringView description;
  WGPUBackendType backendType;
  WGPUAdapterType adapterType;
  uint32_t vendorID;
  uint32_t deviceID;
  uint32_t subgroupMinSize;
  uint32_t subgroupMaxSize;
} WGPUAdapterInfo;

typedef struct WGPUQueueDescriptor {
  WGPUChainedStruct* nextInChain;
  WGPUStringView label;
} WGPUQueueDescriptor;

typedef struct WGPUDeviceDescriptor {
  WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  size_t requiredFeatureCount;
  // A device request fails if the adapter lacks one of these features, so compare them with the
  // adapter's list first.
  const WGPUFeatureName* requiredFeatures;
  // Null asks for the default limits. A larger buffer or more bindings than the defaults allow
  // must be requested here, even if the adapter supports them.
  const WGPULimits* requiredLimits;
  WGPUQueueDescriptor defaultQueue;
  WGPUDeviceLostCallbackInfo deviceLostCallbackInfo;
  WGPUUncapturedErrorCallbackInfo uncapturedErrorCallbackInfo;
} WGPUDeviceDescriptor;

typedef struct WGPUSurfaceDescriptor {
  // The descriptor has no field for a window. The platform's window comes in through the chain,
  // here as WGPUSurfaceSourceXlibWindow.
  WGPUChainedStruct* nextInChain;
  WGPUStringView label;
} WGPUSurfaceDescriptor;

typedef struct WGPUSurfaceSourceXlibWindow {
  WGPUChainedStruct chain;
  // The Xlib Display pointer, typed as void so that this header needs no X11 include. The
  // connection has to stay open for as long as the surface uses it.
  void* display;
  uint64_t window;
} WGPUSurfaceSourceXlibWindow;

typedef struct WGPUSurfaceCapabilities {
  WGPUChainedStruct* nextInChain;
  WGPUTextureUsage usages;
  size_t formatCount;
  // The surface's preferred format comes first, so the first entry is a reasonable default.
  const WGPUTextureFormat* formats;
  size_t presentModeCount;
  const WGPUPresentMode* presentModes;
  size_t alphaModeCount;
  const WGPUCompositeAlphaMode* alphaModes;
} WGPUSurfaceCapabilities;

typedef struct WGPUSurfaceConfiguration {
  WGPUChainedStruct* nextInChain;
  WGPUDevice device;
  WGPUTextureFormat format;
  WGPUTextureUsage usage;
  // Size in pixels, and neither side may be zero. A minimised window has to be left unconfigured
  // until it has an area again.
  uint32_t width;
  uint32_t height;
  size_t viewFormatCount;
  // Further formats in which the surface texture may be viewed, for example BGRA8UnormSrgb on a
  // BGRA8Unorm surface so that rendering encodes sRGB.
  const WGPUTextureFormat* viewFormats;
  WGPUCompositeAlphaMode alphaMode;
  WGPUPresentMode presentMode;
} WGPUSurfaceConfiguration;

typedef struct WGPUSurfaceTexture {
  WGPUChainedStruct* nextInChain;
  // Check status before using this, since only the two success values come with a texture.
  WGPUTexture texture;
  WGPUSurfaceGetCurrentTextureStatus status;
} WGPUSurfaceTexture;

typedef struct WGPUBufferDescriptor {
  WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  WGPUBufferUsage usage;
  uint64_t size;
  // Lets the buffer be filled at once, even without the MapWrite usage. The size must then be a
  // multiple of 4, so 10 bytes of data need 12, and the buffer must be unmapped before the GPU
  // uses it.
  WGPUBool mappedAtCreation;
} WGPUBufferDescriptor;

typedef struct WGPUExtent3D {
  uint32_t width;
  uint32_t height;
  // Depth for a 3D texture and number of layers for a 2D one. A plain 2D texture needs 1 and a
  // cube 6; zero makes the extent empty.
  uint32_t depthOrArrayLayers;
} WGPUExtent3D;

typedef struct WGPUOrigin3D {
  uint32_t x;
  uint32_t y;
  uint32_t z;
} WGPUOrigin3D;

typedef struct WGPUTextureDescriptor {
  WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  WGPUTextureUsage usage;
  WGPUTextureDimension dimension;
  WGPUExtent3D size;
  WGPUTextureFormat format;
  // Neither this nor sampleCount may stay zero; a simple texture has 1 in both. A full chain for
  // 256 by 256 texels has 9 levels, from 256 down to 1.
  uint32_t mipLevelCount;
  uint32_t sampleCount;
  size_t viewFormatCount;
  const WGPUTextureFormat* viewFormats;
} WGPUTextureDescriptor;

// Chained to a texture descriptor: the one view dimension the texture is bound with at the
// Compatibility level (cube maps must say so when they are created).
typedef struct WGPUTextureBindingViewDimensionDescriptor {
  WGPUChainedStruct chain;
  WGPUTextureViewDimension textureBindingViewDimension;
} WGPUTextureBindingViewDimensionDescriptor;

typedef struct WGPUTextureViewDescriptor {
  WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  WGPUTextureFormat format;
  WGPUTextureViewDimension dimension;
  uint32_t baseMipLevel;
  // A zero-filled descriptor asks for zero levels, which is refused. Set a count or the undefined
  // marker here and in arrayLayerCount.
  uint32_t mipLevelCount;
  uint32_t baseArrayLayer;
  uint32_t arrayLayerCount;
  WGPUTextureAspect aspect;
  WGPUTextureUsage usage;
} WGPUTextureViewDescriptor;

typedef struct WGPUSamplerDescriptor {
  WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  WGPUAddressMode addressModeU;
  WGPUAddressMode addressModeV;
  WGPUAddressMode addressModeW;
  WGPUFilterMode magFilter;
  WGPUFilterMode minFilter;
  WGPUMipmapFilterMode mipmapFilter;
  float lodMinClamp;
  // Left at zero, this holds the sampler to the most detailed level, however many levels the
  // texture has.
  float lodMaxClamp;
  // Undefined gives an ordinary sampler. Another value makes a comparison sampler, which has to be
  // bound with the Comparison type.
  WGPUCompareFunction compare;
  // At least 1. Values above 1 require linear magnification, minification and mipmap filters.
  uint16_t maxAnisotropy;
} WGPUSamplerDescriptor;

typedef struct WGPUShaderModuleDescriptor {
  // The source text isn't a field here: a WGPUShaderSourceWGSL has to be chained on.
  WGPUChainedStruct* nextInChain;
  WGPUStringView label;
} WGPUShaderModuleDescriptor;

typedef struct WGPUShaderSourceWGSL {
  WGPUChainedStruct chain;
  WGPUStringView code;
} WGPUShaderSourceWGSL;

typedef struct WGPUBufferBindingLayout {
  WGPUChainedStruct* nextInChain;
  WGPUBufferBindingType type;
  WGPUBool hasDynamicOffset;
  // Zero is allowed and moves the size check from bind group creation to each draw or dispatch.
  uint64_t minBindingSize;
} WGPUBufferBindingLayout;

typedef struct WGPUSamplerBindingLayout {
  WGPUChainedStruct* nextInChain;
  WGPUSamplerBindingType type;
} WGPUSamplerBindingLayout;

typedef struct WGPUTextureBindingLayout {
  WGPUChainedStruct* nextInChain;
  WGPUTextureSampleType sampleType;
  WGPUTextureViewDimension viewDimension;
  WGPUBool multisampled;
} WGPUTextureBindingLayout;

typedef struct WGPUStorageTextureBindingLayout {
  WGPUChainedStruct* nextInChain;
  WGPUStorageTextureAccess access;
  WGPUTextureFormat format;
  WGPUTextureViewDimension viewDimension;
} WGPUStorageTextureBindingLayout;

typedef struct WGPUBindGroupLayoutEntry {
  WGPUChainedStruct* nextInChain;
  uint32_t binding;
  // With 8-byte pointers, 4 bytes of padding after binding put this 64-bit field at byte 16. The
  // array size follows at 24, and the buffer layout starts at 32.
  WGPUShaderStage visibility;
  uint32_t bindingArraySize;
  // One of the four layouts from here on is filled in per entry. The others stay at
  // BindingNotUsed, which is zero.
  WGPUBufferBindingLayout buffer;
  WGPUSamplerBindingLayout sampler;
  WGPUTextureBindingLayout texture;
  WGPUStorageTextureBindingLayout storageTexture;
} WGPUBindGroupLayoutEntry;

typedef struct WGPUBindGroupLayoutDescriptor {
  WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  size_t entryCount;
  const WGPUBindGroupLayoutEntry* entries;
} WGPUBindGroupLayoutDescriptor;

typedef struct WGPUBindGroupEntry {
  WGPUChainedStruct* nextInChain;
  uint32_t binding;
  // An entry names a single resource: a buffer with its range, a sampler or a texture view. The
  // other handles stay null.
  WGPUBuffer buffer;
  uint64_t offset;
  uint64_t size;
  WGPUSampler sampler;
  WGPUTextureView textureView;
} WGPUBindGroupEntry;

typedef struct WGPUBindGroupDescriptor {
  WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  WGPUBindGroupLayout layout;
  size_t entryCount;
  const WGPUBindGroupEntry* entries;
} WGPUBindGroupDescriptor;

typedef struct WGPUPipelineLayoutDescriptor {
  WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  size_t bindGroupLayoutCount;
  // The position in the array is the group number in the shader, so reordering the layouts breaks
  // the match with the group attributes in WGSL.
  const WGPUBindGroupLayout* bindGroupLayouts;
  uint32_t immediateSize;
} WGPUPipelineLayoutDescriptor;

typedef struct WGPUConstantEntry {
  WGPUChainedStruct* nextInChain;
  WGPUStringView key;
  // A double whatever the shader's constant is; the value is converted to the type declared in
  // WGSL and has to fit it.
  double value;
} WGPUConstantEntry;

typedef enum WGPUVertexStepMode {
  WGPUVertexStepMode_Undefined = 0,
  WGPUVertexStepMode_Vertex = 1,
  WGPUVertexStepMode_Instance = 2,
  WGPUVertexStepMode_Force32 = 0x7FFFFFFF
} WGPUVertexStepMode;

typedef enum WGPUVertexFormat {
  // For these float formats the number is 27 plus the component count, so Float32x3 is 27 + 3 =
  // 30.
  WGPUVertexFormat_Float32 = 28,
  WGPUVertexFormat_Float32x2 = 29,
  WGPUVertexFormat_Float32x3 = 30,
  WGPUVertexFormat_Float32x4 = 31,
  WGPUVertexFormat_Uint32 = 32,
  WGPUVertexFormat_Force32 = 0x7FFFFFFF
} WGPUVertexFormat;

typedef struct WGPUVertexAttribute {
  WGPUChainedStruct* nextInChain;
  WGPUVertexFormat format;
  uint64_t offset;
  uint32_t shaderLocation;
} WGPUVertexAttribute;

typedef struct WGPUVertexBufferLayout {
  WGPUChainedStruct* nextInChain;
  WGPUVertexStepMode stepMode;
  // Bytes from one element to the next. A position and a normal of three floats each give a stride
  // of 24, with attribute offsets 0 and 12.
  uint64_t arrayStride;
  size_t attributeCount;
  const WGPUVertexAttribute* attributes;
} WGPUVertexBufferLayout;

typedef struct WGPUVertexState {
  WGPUChainedStruct* nextInChain;
  WGPUShaderModule module;
  WGPUStringView entryPoint;
  size_t constantCount;
  const WGPUConstantEntry* constants;
  size_t bufferCount;
  // The index in this array is the slot that a vertex buffer is bound to when drawing.
  const WGPUVertexBufferLayout* buffers;
} WGPUVertexState;

typedef struct WGPUPrimitiveState {
  WGPUChainedStruct* nextInChain;
  WGPUPrimitiveTopology topology;
  // Only for strip topologies drawn with indices. It stays Undefined for lists.
  WGPUIndexFormat stripIndexFormat;
  WGPUFrontFace frontFace;
  WGPUCullMode cullMode;
  // Can be set only if the DepthClipControl feature was enabled on the device.
  WGPUBool unclippedDepth;
} WGPUPrimitiveState;

typedef struct WGPUMultisampleState {
  WGPUChainedStruct* nextInChain;
  uint32_t count;
  // Selects which samples may be written. Normally all bits are set, 0xFFFFFFFF; a mask left at
  // zero lets nothing through.
  uint32_t mask;
  WGPUBool alphaToCoverageEnabled;
} WGPUMultisampleState;

typedef struct WGPUBlendComponent {
  WGPUBlendOperation operation;
  WGPUBlendFactor srcFactor;
  WGPUBlendFactor dstFactor;
} WGPUBlendComponent;

typedef struct WGPUBlendState {
  WGPUBlendComponent color;
  WGPUBlendComponent alpha;
} WGPUBlendState;

typedef struct WGPUColorTargetState {
  WGPUChainedStruct* nextInChain;
  WGPUTextureFormat format;
  // Null turns blending off, so the shader's colour replaces the old one.
  const WGPUBlendState* blend;
  WGPUColorWriteMask writeMask;
} WGPUColorTargetState;

typedef struct WGPUFragmentState {
  WGPUChainedStruct* nextInChain;
  WGPUShaderModule module;
  WGPUStringView entryPoint;
  size_t constantCount;
  const WGPUConstantEntry* constants;
  size_t targetCount;
  const WGPUColorTargetState* targets;
} WGPUFragmentState;

typedef struct WGPUStencilFaceState {
  WGPUCompareFunction compare;
  WGPUStencilOperation failOp;
  WGPUStencilOperation depthFailOp;
  WGPUStencilOperation passOp;
} WGPUStencilFaceState;

typedef struct WGPUDepthStencilState {
  WGPUChainedStruct* nextInChain;
  WGPUTextureFormat format;
  // Must be decided explicitly for a format with depth. Zero means False, so forgetting it
  // silently leaves the depth buffer unwritten.
  WGPUOptionalBool depthWriteEnabled;
  WGPUCompareFunction depthCompare;
  WGPUStencilFaceState stencilFront;
  WGPUStencilFaceState stencilBack;
  uint32_t stencilReadMask;
  uint32_t stencilWriteMask;
  int32_t depthBias;
  float depthBiasSlopeScale;
  float depthBiasClamp;
} WGPUDepthStencilState;

typedef struct WGPURenderPipelineDescriptor {
  WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  // Null lets the library derive the layout from the shaders. Bind groups made for such a pipeline
  // can't be shared with others.
  WGPUPipelineLayout layout;
  WGPUVertexState vertex;
  WGPUPrimitiveState primitive;
  // Null when the pass has no depth attachment. Otherwise the format in the state must equal that
  // of the attachment.
  const WGPUDepthStencilState* depthStencil;
  WGPUMultisampleState multisample;
  // Null makes a pipeline without colour output, as for a shadow map that needs depth alone.
  const WGPUFragmentState* fragment;
} WGPURenderPipelineDescriptor;

typedef struct WGPUComputeState {
  WGPUChainedStruct* nextInChain;
  WGPUShaderModule module;
  WGPUStringView entryPoint;
  size_t constantCount;
  const WGPUConstantEntry* constants;
} WGPUComputeState;

typedef struct WGPUComputePipelineDescriptor {
  WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  WGPUPipelineLayout layout;
  WGPUComputeState compute;
} WGPUComputePipelineDescriptor;

typedef struct WGPUCommandEncoderDescriptor {
  WGPUChainedStruct* nextInChain;
  WGPUStringView label;
} WGPUCommandEncoderDescriptor;

typedef struct WGPUCommandBufferDescriptor {
  WGPUChainedStruct* nextInChain;
  WGPUStringView label;
} WGPUCommandBufferDescriptor;

typedef struct WGPUColor {
  double r;
  double g;
  double b;
  double a;
} WGPUColor;

typedef struct WGPURenderPassColorAttachment {
  WGPUChainedStruct* nextInChain;
  WGPUTextureView view;
  uint32_t depthSlice;
  // A single-sampled view that receives the combined samples when the pass ends. It stays null
  // when view isn't multisampled.
  WGPUTextureView resolveTarget;
  WGPULoadOp loadOp;
  WGPUStoreOp storeOp;
  WGPUColor clearValue;
} WGPURenderPassColorAttachment;

typedef struct WGPURenderPassDepthStencilAttachment {
  WGPUChainedStruct* nextInChain;
  WGPUTextureView view;
  // Must stay Undefined, like depthStoreOp, when depthReadOnly is set. The stencil pair stays
  // Undefined for a format without stencil, such as Depth32Float.
  WGPULoadOp depthLoadOp;
  WGPUStoreOp depthStoreOp;
  float depthClearValue;
  WGPUBool depthReadOnly;
  WGPULoadOp stencilLoadOp;
  WGPUStoreOp stencilStoreOp;
  uint32_t stencilClearValue;
  WGPUBool stencilReadOnly;
} WGPURenderPassDepthStencilAttachment;

typedef struct WGPURenderPassDescriptor {
  WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  size_t colorAttachmentCount;
  const WGPURenderPassColorAttachment* colorAttachments;
  const WGPURenderPassDepthStencilAttachment* depthStencilAttachment;
  // An untyped pointer has the same size as a handle, so the field keeps its place without a type
  // for query sets. Null means no occlusion queries.
  void* occlusionQuerySet;
  const void* timestampWrites;
} WGPURenderPassDescriptor;

typedef struct WGPUComputePassDescriptor {
  WGPUChainedStruct* nextInChain;
  WGPUStringView label;
  const void* timestampWrites;
} WGPUComputePassDescriptor;

typedef struct WGPUTexelCopyBufferLayout {
  uint64_t offset;
  // Copies between buffers and textures in a command encoder need a multiple of 256. A row of 100
  // RGBA8 texels has 400 bytes, so each row takes 512 and a reader must skip the last 112.
  uint32_t bytesPerRow;
  uint32_t rowsPerImage;
} WGPUTexelCopyBufferLayout;

typedef struct WGPUTexelCopyBufferInfo {
  WGPUTexelCopyBufferLayout layout;
  WGPUBuffer buffer;
} WGPUTexelCopyBufferInfo;

typedef struct WGPUTexelCopyTextureInfo {
  WGPUTexture texture;
  uint32_t mipLevel;
  // For a 2D array or cube texture z is the layer, so copying into the third cube face uses z = 2.
  WGPUOrigin3D origin;
  WGPUTextureAspect aspect;
} WGPUTexelCopyTextureInfo;

}  // extern "C"
