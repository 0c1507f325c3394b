// Our declarations against the loaded library: sizes and offsets, what the library writes into
// the structs it fills (guard bytes after each must stay untouched), and descriptors read back
// through the library's own getters.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "test_device.h"
#include "webgpu/webgpu.h"

namespace orvel::webgpu {
namespace {

// A nonzero pattern, so that a zero written by the library still counts as a change.
constexpr unsigned char kGuard = 0xA5;
// An overrun is noticed when it touches the 64 bytes after the struct, so this bounds how much
// longer the library's struct may be and still be caught completely.
constexpr std::size_t kGuardBytes = 64;

// A struct followed by guard bytes; the struct's own bytes start as guard bytes too, so a
// field the library writes is seen as changed.
template <class T>
struct Guarded {
  // One array holds the struct and its guard, so a write past the end lands in bytes we check and
  // not in a neighbouring variable. The alignment lets get() present the start as a T.
  alignas(16) unsigned char bytes[sizeof(T) + kGuardBytes];
  Guarded() {
    std::memset(bytes, kGuard, sizeof(bytes));
    // The library follows this pointer, so it must be null and not guard bytes. As a result
    // written_at reports the first pointer-sized bytes as written from the start; ask it about
    // later fields only.
    std::memset(bytes, 0, sizeof(void*));  // nextInChain
  }
  T* get() { return reinterpret_cast<T*>(bytes); }
  bool guard_intact() const {
    return std::all_of(bytes + sizeof(T), bytes + sizeof(bytes),
                       [](unsigned char b) { return b == kGuard; });
  }
  // One changed byte is enough, since a small number leaves some bytes of a field zero. The caller
  // gives an offset and size that lie within T.
  bool written_at(std::size_t offset, std::size_t size) const {
    return std::any_of(bytes + offset, bytes + offset + size,
                       [](unsigned char b) { return b != kGuard; });
  }
};

// The expected numbers are for 8-byte pointers: WGPUStringView is a pointer and a length, 16
// bytes. A mismatch here means the library would read or write our fields at the wrong places, so
// look at this test first when others in the file fail.
TEST(StructLayout, SizesAndOffsetsFollowTheLibraryBuild) {
  struct Case {
    const char* what;
    std::size_t actual;
    std::size_t expected;
  };
  // Offsets stand beside sizes because two swapped fields can leave the total unchanged. They also
  // cross-check each other: in WGPUDeviceDescriptor the uncaptured-error callback starts at 112
  // and takes 32 bytes, which ends exactly at the size of 144.
  const Case cases[] = {
      {"WGPUStringView", sizeof(WGPUStringView), 16},
      {"WGPUChainedStruct", sizeof(WGPUChainedStruct), 16},
      {"WGPUFutureWaitInfo", sizeof(WGPUFutureWaitInfo), 16},
      {"WGPUInstanceCapabilities", sizeof(WGPUInstanceCapabilities), 24},
      {"WGPUInstanceDescriptor", sizeof(WGPUInstanceDescriptor), 32},
      {"WGPURequestAdapterOptions", sizeof(WGPURequestAdapterOptions), 32},
      {"WGPURequestAdapterCallbackInfo", sizeof(WGPURequestAdapterCallbackInfo), 40},
      {"WGPUUncapturedErrorCallbackInfo", sizeof(WGPUUncapturedErrorCallbackInfo), 32},
      {"WGPULimits", sizeof(WGPULimits), 152},
      {"WGPULimits.maxBufferSize", offsetof(WGPULimits, maxBufferSize), 96},
      {"WGPULimits.maxImmediateSize", offsetof(WGPULimits, maxImmediateSize), 148},
      {"WGPUCompatibilityModeLimits", sizeof(WGPUCompatibilityModeLimits), 32},
      {"WGPUSupportedFeatures", sizeof(WGPUSupportedFeatures), 16},
      {"WGPUAdapterInfo", sizeof(WGPUAdapterInfo), 96},
      {"WGPUDeviceDescriptor", sizeof(WGPUDeviceDescriptor), 144},
      {"WGPUDeviceDescriptor.requiredLimits", offsetof(WGPUDeviceDescriptor, requiredLimits), 40},
      {"WGPUDeviceDescriptor.deviceLostCallbackInfo",
       offsetof(WGPUDeviceDescriptor, deviceLostCallbackInfo), 72},
      {"WGPUDeviceDescriptor.uncapturedErrorCallbackInfo",
       offsetof(WGPUDeviceDescriptor, uncapturedErrorCallbackInfo), 112},
      {"WGPUSurfaceSourceXlibWindow", sizeof(WGPUSurfaceSourceXlibWindow), 32},
      {"WGPUSurfaceCapabilities", sizeof(WGPUSurfaceCapabilities), 64},
      {"WGPUSurfaceConfiguration", sizeof(WGPUSurfaceConfiguration), 64},
      {"WGPUSurfaceConfiguration.usage", offsetof(WGPUSurfaceConfiguration, usage), 24},
      {"WGPUSurfaceConfiguration.presentMode", offsetof(WGPUSurfaceConfiguration, presentMode), 60},
      {"WGPUSurfaceTexture", sizeof(WGPUSurfaceTexture), 24},
      {"WGPUBufferDescriptor", sizeof(WGPUBufferDescriptor), 48},
      {"WGPUTextureDescriptor", sizeof(WGPUTextureDescriptor), 80},
      {"WGPUTextureDescriptor.format", offsetof(WGPUTextureDescriptor, format), 48},
      {"WGPUTextureViewDescriptor", sizeof(WGPUTextureViewDescriptor), 64},
      {"WGPUSamplerDescriptor", sizeof(WGPUSamplerDescriptor), 64},
      {"WGPUShaderSourceWGSL", sizeof(WGPUShaderSourceWGSL), 32},
      {"WGPUBindGroupLayoutEntry", sizeof(WGPUBindGroupLayoutEntry), 120},
      {"WGPUBindGroupLayoutEntry.buffer", offsetof(WGPUBindGroupLayoutEntry, buffer), 32},
      {"WGPUBindGroupLayoutEntry.storageTexture",
       offsetof(WGPUBindGroupLayoutEntry, storageTexture), 96},
      {"WGPUBindGroupLayoutDescriptor", sizeof(WGPUBindGroupLayoutDescriptor), 40},
      {"WGPUBindGroupEntry", sizeof(WGPUBindGroupEntry), 56},
      {"WGPUBindGroupDescriptor", sizeof(WGPUBindGroupDescriptor), 48},
      {"WGPUPipelineLayoutDescriptor", sizeof(WGPUPipelineLayoutDescriptor), 48},
      {"WGPUVertexState", sizeof(WGPUVertexState), 64},
      {"WGPUVertexAttribute", sizeof(WGPUVertexAttribute), 32},
      {"WGPUVertexBufferLayout", sizeof(WGPUVertexBufferLayout), 40},
      {"WGPUStencilFaceState", sizeof(WGPUStencilFaceState), 16},
      {"WGPUDepthStencilState", sizeof(WGPUDepthStencilState), 72},
      {"WGPUDepthStencilState.stencilReadMask", offsetof(WGPUDepthStencilState, stencilReadMask), 52},
      {"WGPURenderPassDepthStencilAttachment", sizeof(WGPURenderPassDepthStencilAttachment), 48},
      {"WGPUPrimitiveState", sizeof(WGPUPrimitiveState), 32},
      {"WGPUMultisampleState", sizeof(WGPUMultisampleState), 24},
      {"WGPUColorTargetState", sizeof(WGPUColorTargetState), 32},
      {"WGPUFragmentState", sizeof(WGPUFragmentState), 64},
      {"WGPURenderPipelineDescriptor", sizeof(WGPURenderPipelineDescriptor), 168},
      {"WGPURenderPipelineDescriptor.fragment", offsetof(WGPURenderPipelineDescriptor, fragment),
       160},
      {"WGPUComputePipelineDescriptor", sizeof(WGPUComputePipelineDescriptor), 80},
      {"WGPURenderPassColorAttachment", sizeof(WGPURenderPassColorAttachment), 72},
      {"WGPURenderPassColorAttachment.clearValue",
       offsetof(WGPURenderPassColorAttachment, clearValue), 40},
      {"WGPURenderPassDescriptor", sizeof(WGPURenderPassDescriptor), 64},
      {"WGPUComputePassDescriptor", sizeof(WGPUComputePassDescriptor), 32},
      {"WGPUTexelCopyBufferInfo", sizeof(WGPUTexelCopyBufferInfo), 24},
      {"WGPUTexelCopyTextureInfo", sizeof(WGPUTexelCopyTextureInfo), 32},
      {"WGPUTexelCopyTextureInfo.aspect", offsetof(WGPUTexelCopyTextureInfo, aspect), 24},
  };
  // EXPECT, so that one run lists every mismatch and not just the first.
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.what;
}

TEST(WebGpuLibrary, AnotherLibraryCanBeNamedAndAMissingOneIsReported) {
  // The block runs in a child process, so the changed environment variable does not reach the
  // other tests. It has to end in std::exit, because returning from the block would fail the test;
  // the exit code carries the result back.
  EXPECT_EXIT(
      {
        setenv("ORVEL_WEBGPU_LIBRARY", "/nonexistent/libdawn.so", 1);
        auto instance = create_instance();
        const bool reported =
            !instance && instance.error().find("Failed to load the WebGPU library "
                                               "/nonexistent/libdawn.so") == 0;
        std::exit(reported ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// This needs the library but no adapter or device, so it loads the library itself, and a failed
// load fails the test.
TEST(StructLayout, InstanceCapabilitiesAreWrittenWithinTheStruct) {
  ASSERT_TRUE(load_webgpu()) << load_webgpu().error();
  Guarded<WGPUInstanceCapabilities> caps;
  ASSERT_EQ(wgpu().GetInstanceCapabilities(caps.get()), WGPUStatus_Success);
  EXPECT_TRUE(caps.guard_intact());
  // An exact 1 also shows that the field was written, since guard bytes would read as 0xA5A5A5A5.
  EXPECT_EQ(caps.get()->timedWaitAnyEnable, 1u);
  EXPECT_GE(caps.get()->timedWaitAnyMaxCount, 1u);
}

// Two checks pin the end of WGPULimits from both sides. If our struct were too short, the library
// would write into the guard; if it were too long, the last field, maxImmediateSize at 148 of 152
// bytes, would keep its guard bytes.
TEST(StructLayout, LimitsEndWhereTheLibraryStopsWriting) {
  ORVEL_REQUIRE_TEST_DEVICE(gpu);
  for (bool of_device : {false, true}) {
    SCOPED_TRACE(of_device ? "device" : "adapter");
    // A fresh object on each pass, so bytes written by the adapter's getter cannot count for the
    // device's.
    Guarded<WGPULimits> limits;
    WGPUStatus status = of_device ? wgpu().DeviceGetLimits(gpu.device.get(), limits.get())
                                  : wgpu().AdapterGetLimits(gpu.adapter.get(), limits.get());
    ASSERT_EQ(status, WGPUStatus_Success);
    EXPECT_TRUE(limits.guard_intact());
    EXPECT_TRUE(limits.written_at(offsetof(WGPULimits, maxImmediateSize), 4));
    // The values below are plausibility checks on the offsets: a shifted field would show a
    // neighbour's number. The bounds are ones that a WebGPU implementation's ordinary limits meet.
    const WGPULimits& l = *limits.get();
    EXPECT_GE(l.maxTextureDimension2D, 4096u);
    EXPECT_EQ(l.maxBindGroups, 4u);
    // 1 << 28 is 256 MiB, and 1 << 27 below is 128 MiB.
    EXPECT_GE(l.maxBufferSize, 1u << 28);
    EXPECT_GE(l.maxStorageBufferBindingSize, 1u << 27);
    const std::uint32_t alignment = l.minUniformBufferOffsetAlignment;
    // A power of two shares no bit with the number below it: 256 & 255 is 0, while 96 & 95 is 64.
    // Zero would pass that test too, and the lower bound of 4 rules it out.
    EXPECT_TRUE(alignment >= 4 && alignment <= 256 && (alignment & (alignment - 1)) == 0)
        << alignment;
    EXPECT_GE(l.maxComputeWorkgroupsPerDimension, 65535u);
  }
}

// First the adapter fills a chained struct that we supply, then the device is asked for its own
// limits and must answer with the values requested at its creation.
TEST(StructLayout, CompatibilityLimitsChainIsFilledAndRaisedOnTheDevice) {
  ORVEL_REQUIRE_TEST_DEVICE(gpu);
  WGPULimits limits{};
  Guarded<WGPUCompatibilityModeLimits> compat;
  // The constructor left guard bytes in sType, so the chain header must be set before the call:
  // the library recognises the struct by that tag.
  compat.get()->chain.next = nullptr;
  compat.get()->chain.sType = WGPUSType_CompatibilityModeLimits;
  limits.nextInChain = &compat.get()->chain;
  ASSERT_EQ(wgpu().AdapterGetLimits(gpu.adapter.get(), &limits), WGPUStatus_Success);
  EXPECT_TRUE(compat.guard_intact());
  // The changed bytes show that the library recognised the chained struct and filled it, and did
  // not pass over it.
  EXPECT_TRUE(compat.written_at(offsetof(WGPUCompatibilityModeLimits, maxStorageTexturesInFragmentStage), 4));
  EXPECT_GE(compat.get()->maxStorageBuffersInVertexStage, 1u);

  // The device reports what its descriptor asked for: the descriptor's limits pointer and the
  // chain sit where the library reads them.
  LimitsWithCompat granted = device_limits(gpu.device);
  EXPECT_EQ(granted.limits.maxTextureDimension2D, gpu.requested_max_texture_2d);
  EXPECT_EQ(granted.compat.maxStorageBuffersInVertexStage, gpu.requested_vertex_storage_buffers);
}

TEST(StructLayout, AdapterInfoAndFeaturesAreWrittenWithinTheirStructs) {
  ORVEL_REQUIRE_TEST_DEVICE(gpu);
  Guarded<WGPUAdapterInfo> info;
  ASSERT_EQ(wgpu().AdapterGetInfo(gpu.adapter.get(), info.get()), WGPUStatus_Success);
  EXPECT_TRUE(info.guard_intact());
  // A reference into the guarded bytes, not a copy, so the strings it points to are gone once the
  // members are freed.
  const WGPUAdapterInfo& i = *info.get();
  // The range checks on both enums also reject an unwritten field, as 0xA5A5A5A5 lies outside
  // either range.
  EXPECT_GE(i.backendType, WGPUBackendType_Null);
  EXPECT_LE(i.backendType, WGPUBackendType_OpenGLES);
  EXPECT_GE(i.adapterType, WGPUAdapterType_DiscreteGPU);
  EXPECT_LE(i.adapterType, WGPUAdapterType_Unknown);
  EXPECT_FALSE(to_string_view(i.description).empty());
  // The library allocated the strings, so it frees them; this has to come after the last read of
  // the description.
  wgpu().AdapterInfoFreeMembers(i);

  Guarded<WGPUSupportedFeatures> features;
  // No status comes back from this call, so the guard and the entries themselves are the evidence.
  wgpu().AdapterGetFeatures(gpu.adapter.get(), features.get());
  EXPECT_TRUE(features.guard_intact());
  const WGPUSupportedFeatures& f = *features.get();
  // Each listed feature is put back to the adapter as a question. A count or pointer read from the
  // wrong place would produce numbers it does not confirm; an empty list passes without any check.
  for (std::size_t k = 0; k < f.featureCount; ++k) {
    EXPECT_TRUE(wgpu().AdapterHasFeature(gpu.adapter.get(), f.features[k])) << f.features[k];
  }
  // This releases the array behind f.features, so the loop must be finished by now.
  wgpu().SupportedFeaturesFreeMembers(f);
}

TEST(StructLayout, BufferAndTextureDescriptorsReadBackThroughTheGetters) {
  ORVEL_REQUIRE_TEST_DEVICE(gpu);
  // The last argument asks for a buffer mapped at creation, which needs a size that is a multiple
  // of 4. The usage has no map flag, so the Mapped state below can come from that request alone.
  Buffer buffer = create_buffer(gpu.device, "layout", WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst,
                                 256, true);
  EXPECT_EQ(wgpu().BufferGetSize(buffer.get()), 256u);
  EXPECT_EQ(wgpu().BufferGetUsage(buffer.get()), WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst);
  EXPECT_EQ(wgpu().BufferGetMapState(buffer.get()), WGPUBufferMapState_Mapped);
  wgpu().BufferUnmap(buffer.get());
  EXPECT_EQ(wgpu().BufferGetMapState(buffer.get()), WGPUBufferMapState_Unmapped);

  WGPUTextureDescriptor descriptor{};
  descriptor.usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst;
  descriptor.dimension = WGPUTextureDimension_2D;
  // Width, height and layers all differ, as do the mip and sample counts below, so a pair of
  // swapped fields would show up in the getters.
  descriptor.size = {24, 10, 3};
  descriptor.format = WGPUTextureFormat_R8Unorm;
  descriptor.mipLevelCount = 2;
  descriptor.sampleCount = 1;
  Texture texture(wgpu().DeviceCreateTexture(gpu.device.get(), &descriptor));
  EXPECT_EQ(wgpu().TextureGetWidth(texture.get()), 24u);
  EXPECT_EQ(wgpu().TextureGetHeight(texture.get()), 10u);
  EXPECT_EQ(wgpu().TextureGetDepthOrArrayLayers(texture.get()), 3u);
  EXPECT_EQ(wgpu().TextureGetMipLevelCount(texture.get()), 2u);
  EXPECT_EQ(wgpu().TextureGetSampleCount(texture.get()), 1u);
  EXPECT_EQ(wgpu().TextureGetFormat(texture.get()), WGPUTextureFormat_R8Unorm);
  EXPECT_EQ(wgpu().TextureGetDimension(texture.get()), WGPUTextureDimension_2D);
  EXPECT_EQ(wgpu().TextureGetUsage(texture.get()), descriptor.usage);
}

// Clearing a target and reading its bytes shows which format each number names.
TEST(StructLayout, TextureFormatNumbersNameTheirByteOrder) {
  ORVEL_REQUIRE_TEST_DEVICE(gpu);
  struct Case {
    WGPUTextureFormat format;
    std::uint8_t expected[4];
  };
  const Case cases[] = {
      {WGPUTextureFormat_RGBA8Unorm, {255, 128, 0, 255}},
      {WGPUTextureFormat_BGRA8Unorm, {0, 128, 255, 255}},
      {WGPUTextureFormat_RGBA8UnormSrgb, {255, 188, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    OffscreenTarget target = OffscreenTarget::create(gpu.device, 2, 2, c.format, "layout::target");
    CommandEncoder encoder = create_command_encoder(gpu.device, "layout::clear");
    WGPURenderPassColorAttachment attachment{};
    attachment.view = target.view.get();
    attachment.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
    attachment.loadOp = WGPULoadOp_Clear;
    attachment.storeOp = WGPUStoreOp_Store;
    // 128 / 255 lands on byte 128 exactly, where 0.5 would fall between two bytes.
    attachment.clearValue = {1.0, 128.0 / 255.0, 0.0, 1.0};
    // Clear values are linear and an sRGB target encodes them on writing: 0.5 becomes about 0.735,
    // which is 187.5 as a byte and matches the expected 188 within the tolerance. A plain Unorm
    // format would give 128.
    if (c.format == WGPUTextureFormat_RGBA8UnormSrgb) attachment.clearValue.g = 0.5;
    WGPURenderPassDescriptor pass{};
    pass.colorAttachmentCount = 1;
    pass.colorAttachments = &attachment;
    RenderPassEncoder encoded(wgpu().CommandEncoderBeginRenderPass(encoder.get(), &pass));
    // No draw is needed: the load operation clears the target as the pass begins, and the store
    // operation keeps the result.
    wgpu().RenderPassEncoderEnd(encoded.get());
    submit(gpu.queue, encoder);
    auto pixels = read_texture(gpu.instance, gpu.device, gpu.queue, target.texture.get(), 2, 2);
    ASSERT_TRUE(pixels) << pixels.error();
    // Byte 12 starts the last of the four texels, so the clear is seen to have reached the far
    // corner.
    for (int k = 0; k < 4; ++k) EXPECT_NEAR((*pixels)[12 + k], c.expected[k], 1) << k;
  }
}

// The G-buffer formats: cleared to values whose bytes tell the format apart.
TEST(StructLayout, GbufferFormatNumbersNameTheirLayout) {
  ORVEL_REQUIRE_TEST_DEVICE(gpu);
  struct Case {
    WGPUTextureFormat format;
    WGPUColor clear;
    // Passed to read_texture, and it must agree with the format: two 32-bit or four 16-bit
    // channels make 8 bytes.
    std::uint32_t bytes_per_texel;
    std::vector<std::uint8_t> expected;
  };
  // Joins the memory bytes of its arguments in order, so the argument types set the length.
  // std::uint16_t{300} gives 2C 01 on a little-endian machine, whereas a plain 300 would be an int
  // and give four bytes.
  auto bytes_of = [](auto... values) {
    std::vector<std::uint8_t> out;
    (..., [&](auto v) {
      const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
      out.insert(out.end(), p, p + sizeof v);
    }(values));
    return out;
  };
  // The values suit one layout each: 128 would saturate in a normalised format, -2.0 needs a
  // signed float, and 300 and 65535 do not fit into 8 bits.
  const Case cases[] = {
      {WGPUTextureFormat_RGBA8Uint, {1, 128, 0, 255}, 4, {1, 128, 0, 255}},
      {WGPUTextureFormat_RG32Float, {1.5, -2.0, 0, 0}, 8, bytes_of(1.5f, -2.0f)},
      {WGPUTextureFormat_RGBA16Uint, {1, 300, 0, 65535}, 8,
       bytes_of(std::uint16_t{1}, std::uint16_t{300}, std::uint16_t{0}, std::uint16_t{65535})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    OffscreenTarget target = OffscreenTarget::create(gpu.device, 1, 1, c.format, "layout::target");
    CommandEncoder encoder = create_command_encoder(gpu.device, "layout::clear");
    WGPURenderPassColorAttachment attachment{};
    attachment.view = target.view.get();
    attachment.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
    attachment.loadOp = WGPULoadOp_Clear;
    attachment.storeOp = WGPUStoreOp_Store;
    attachment.clearValue = c.clear;
    WGPURenderPassDescriptor pass{};
    pass.colorAttachmentCount = 1;
    pass.colorAttachments = &attachment;
    RenderPassEncoder encoded(wgpu().CommandEncoderBeginRenderPass(encoder.get(), &pass));
    wgpu().RenderPassEncoderEnd(encoded.get());
    submit(gpu.queue, encoder);
    auto pixels = read_texture(gpu.instance, gpu.device, gpu.queue, target.texture.get(), 1, 1,
                               c.bytes_per_texel);
    ASSERT_TRUE(pixels) << pixels.error();
    // Compared without tolerance, because integers, 1.5 and -2.0 are all stored exactly. Comparing
    // whole vectors also checks that one texel of the right size came back.
    EXPECT_EQ(*pixels, c.expected);
  }
}

// A six-layer texture binds as a cube map at the Compatibility level only when its creation
// says so through the chained view dimension.
TEST(StructLayout, TextureBindingViewDimensionChainMakesCubeMaps) {
  ORVEL_REQUIRE_TEST_DEVICE(gpu);
  for (bool chained : {true, false}) {
    SCOPED_TRACE(chained);
    // Declared outside the descriptor because the chain holds a raw pointer to it; it has to live
    // until DeviceCreateTexture returns.
    WGPUTextureBindingViewDimensionDescriptor dimension{};
    dimension.chain.sType = WGPUSType_TextureBindingViewDimensionDescriptor;
    dimension.textureBindingViewDimension = WGPUTextureViewDimension_Cube;
    WGPUTextureDescriptor descriptor{};
    descriptor.nextInChain = chained ? &dimension.chain : nullptr;
    descriptor.usage = WGPUTextureUsage_TextureBinding;
    descriptor.dimension = WGPUTextureDimension_2D;
    // A cube view needs square layers and exactly six of them.
    descriptor.size = {4, 4, 6};
    descriptor.format = WGPUTextureFormat_RGBA8Unorm;
    descriptor.mipLevelCount = 1;
    descriptor.sampleCount = 1;
    // Created before the capture starts, so the captured error concerns the view, the layout and
    // the group.
    Texture texture(wgpu().DeviceCreateTexture(gpu.device.get(), &descriptor));
    auto error = capture_validation_error(gpu.instance, gpu.device, [&] {
      WGPUTextureViewDescriptor view_descriptor{};
      view_descriptor.format = WGPUTextureFormat_RGBA8Unorm;
      view_descriptor.dimension = WGPUTextureViewDimension_Cube;
      view_descriptor.mipLevelCount = 1;
      view_descriptor.arrayLayerCount = 6;
      view_descriptor.aspect = WGPUTextureAspect_All;
      TextureView view(wgpu().TextureCreateView(texture.get(), &view_descriptor));
      WGPUBindGroupLayoutEntry entry{};
      entry.binding = 0;
      entry.visibility = WGPUShaderStage_Fragment;
      entry.texture.sampleType = WGPUTextureSampleType_Float;
      // The layout asks for the same dimension as the view above; a difference between the two
      // would be an error of its own and hide the one under test.
      entry.texture.viewDimension = WGPUTextureViewDimension_Cube;
      WGPUBindGroupLayoutDescriptor layout_descriptor{};
      layout_descriptor.entryCount = 1;
      layout_descriptor.entries = &entry;
      BindGroupLayout layout(wgpu().DeviceCreateBindGroupLayout(gpu.device.get(), &layout_descriptor));
      WGPUBindGroupEntry bind{};
      bind.binding = 0;
      bind.textureView = view.get();
      WGPUBindGroupDescriptor group_descriptor{};
      group_descriptor.layout = layout.get();
      group_descriptor.entryCount = 1;
      group_descriptor.entries = &bind;
      BindGroup group(wgpu().DeviceCreateBindGroup(gpu.device.get(), &group_descriptor));
    });
    // At the Core level every texture binds with any view dimension.
    const bool core = adapter_details(gpu.adapter).feature_level == WGPUFeatureLevel_Core;
    // With the chain no error is expected at either level; without it, none at Core and one at
    // Compatibility. The check can also fail because an expected error did not come, and then
    // error is empty, hence value_or and not a dereference.
    EXPECT_EQ(!error, chained || core) << error.value_or("");
  }
}

// Enum values seen through the library's validation: each case is valid or invalid only when
// the numbers mean what we declared.
TEST(StructLayout, SamplerAndBindingEnumsMeanWhatWeDeclared) {
  ORVEL_REQUIRE_TEST_DEVICE(gpu);
  struct SamplerCase {
    WGPUFilterMode mag, min;
    WGPUMipmapFilterMode mip;
    WGPUCompareFunction compare;
    std::uint16_t anisotropy;
    bool valid;
  };
  // The two invalid cases each differ from the first in a single filter, so the rejection can be
  // laid to that value. The last one has every filter nearest and is valid because its anisotropy
  // is 1; it also tries a comparison function.
  const SamplerCase samplers[] = {
      {WGPUFilterMode_Linear, WGPUFilterMode_Linear, WGPUMipmapFilterMode_Linear,
       WGPUCompareFunction_Undefined, 4, true},
      // Anisotropy needs every filter linear.
      {WGPUFilterMode_Nearest, WGPUFilterMode_Linear, WGPUMipmapFilterMode_Linear,
       WGPUCompareFunction_Undefined, 4, false},
      {WGPUFilterMode_Linear, WGPUFilterMode_Linear, WGPUMipmapFilterMode_Nearest,
       WGPUCompareFunction_Undefined, 4, false},
      {WGPUFilterMode_Nearest, WGPUFilterMode_Nearest, WGPUMipmapFilterMode_Nearest,
       WGPUCompareFunction_LessEqual, 1, true},
  };
  for (const SamplerCase& c : samplers) {
    SCOPED_TRACE(c.anisotropy);
    auto error = capture_validation_error(gpu.instance, gpu.device, [&] {
      WGPUSamplerDescriptor descriptor{};
      // Three different modes, so each of these numbers has to be one that the library accepts.
      descriptor.addressModeU = WGPUAddressMode_ClampToEdge;
      descriptor.addressModeV = WGPUAddressMode_Repeat;
      descriptor.addressModeW = WGPUAddressMode_MirrorRepeat;
      descriptor.magFilter = c.mag;
      descriptor.minFilter = c.min;
      descriptor.mipmapFilter = c.mip;
      descriptor.lodMaxClamp = 32.0f;
      descriptor.compare = c.compare;
      // Validation requires at least 1 here, so a zeroed field would be rejected.
      descriptor.maxAnisotropy = c.anisotropy;
      Sampler sampler(wgpu().DeviceCreateSampler(gpu.device.get(), &descriptor));
    });
    EXPECT_EQ(!error, c.valid) << error.value_or("");
  }

  // An r32float texture binds as unfilterable float; as filterable float only with the
  // float32-filterable feature.
  WGPUTextureDescriptor texture_descriptor{};
  texture_descriptor.usage = WGPUTextureUsage_TextureBinding;
  texture_descriptor.dimension = WGPUTextureDimension_2D;
  texture_descriptor.size = {4, 4, 1};
  texture_descriptor.format = WGPUTextureFormat_R32Float;
  texture_descriptor.mipLevelCount = 1;
  texture_descriptor.sampleCount = 1;
  // One texture and one view serve all three cases below; only the sample type in the layout
  // changes.
  Texture texture(wgpu().DeviceCreateTexture(gpu.device.get(), &texture_descriptor));
  TextureView view = create_default_view(texture);
  // Asked of the device and not the adapter, because a feature counts only when the device was
  // created with it.
  const bool filterable =
      wgpu().DeviceHasFeature(gpu.device.get(), WGPUFeatureName_Float32Filterable);
  struct BindCase {
    WGPUTextureSampleType type;
    bool valid;
  };
  // The Uint case must fail on every device, since the texture holds floats. It shows that the
  // sample type is really read, even where both float cases are valid.
  for (const BindCase& c : {BindCase{WGPUTextureSampleType_UnfilterableFloat, true},
                            BindCase{WGPUTextureSampleType_Float, filterable},
                            BindCase{WGPUTextureSampleType_Uint, false}}) {
    SCOPED_TRACE(c.type);
    auto error = capture_validation_error(gpu.instance, gpu.device, [&] {
      WGPUBindGroupLayoutEntry entry{};
      entry.binding = 0;
      entry.visibility = WGPUShaderStage_Fragment;
      entry.texture.sampleType = c.type;
      entry.texture.viewDimension = WGPUTextureViewDimension_2D;
      WGPUBindGroupLayoutDescriptor layout_descriptor{};
      layout_descriptor.entryCount = 1;
      layout_descriptor.entries = &entry;
      BindGroupLayout layout(wgpu().DeviceCreateBindGroupLayout(gpu.device.get(), &layout_descriptor));
      WGPUBindGroupEntry bind{};
      bind.binding = 0;
      bind.textureView = view.get();
      WGPUBindGroupDescriptor group_descriptor{};
      group_descriptor.layout = layout.get();
      group_descriptor.entryCount = 1;
      group_descriptor.entries = &bind;
      BindGroup group(wgpu().DeviceCreateBindGroup(gpu.device.get(), &group_descriptor));
    });
    EXPECT_EQ(!error, c.valid) << error.value_or("");
  }
}

// Here the faulty call is made without capture_validation_error around it, so its error goes to
// the callback given in the device descriptor.
TEST(StructLayout, UncapturedErrorsReachTheDescriptorCallback) {
  ORVEL_REQUIRE_TEST_DEVICE(gpu);
  // The list outlives a single test, so earlier entries would upset the count below.
  testing::uncaptured_errors().clear();
  // A map-read buffer cannot also be a storage buffer.
  Buffer bad = create_buffer(gpu.device, "layout::invalid",
                             WGPUBufferUsage_MapRead | WGPUBufferUsage_Storage, 16);
  // Lets callbacks that are still waiting run before the list is inspected.
  wgpu().InstanceProcessEvents(gpu.instance.get());
  // ASSERT, because the next check reads element 0, which an empty list does not have.
  ASSERT_EQ(testing::uncaptured_errors().size(), 1u);
  // The buffer's label in the message ties the report to this call and shows that the label was
  // read correctly from its descriptor.
  EXPECT_NE(testing::uncaptured_errors()[0].find("layout::invalid"), std::string::npos)
      << testing::uncaptured_errors()[0];
}

}  // namespace
}  // namespace orvel::webgpu
