/*
 * Covers the start-up feature request, the pure rules for limits and surface formats, the device
 * with its shared buffers and headless frames, and the staging belt beneath the uploads. The rule
 * tests need no device. Most others use the fixture's shared one, while tests that watch creation,
 * force a loss or need a refused creation make their own, so that they leave the shared device
 * alone. Staged bytes follow one path: written into a belt chunk, copied by the encoder, finished,
 * submitted and read back.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "gpu/gpu_resources.h"
#include "gpu/main_gpu_features.h"
#include "gpu_fixture.h"

namespace orvel {
namespace {

// Copying with memcpy avoids reading bytes through a float pointer; up to three trailing bytes
// that do not make a whole float are dropped.
std::vector<float> as_floats(const std::vector<std::uint8_t>& bytes) {
  std::vector<float> floats(bytes.size() / 4);
  std::memcpy(floats.data(), bytes.data(), floats.size() * 4);
  return floats;
}

TEST(MainGpuFeatures, StartupRequestAsksForFloat32FilterableWithWebGpuDefaults) {
  MainGpuFeatures features = startup_gpu_features();
  EXPECT_TRUE(features.required_features.empty());
  ASSERT_EQ(features.requested_features.size(), 1u);
  EXPECT_EQ(features.requested_features[0], WGPUFeatureName_Float32Filterable);
  const WGPULimits& l = features.requested_limits;
  EXPECT_EQ(l.maxTextureDimension2D, 8192u);
  EXPECT_EQ(l.maxBindGroups, 4u);
  EXPECT_EQ(l.maxUniformBufferBindingSize, 65536u);
  // This is 128 MiB for a storage binding, and the next value is 256 MiB for a whole buffer.
  EXPECT_EQ(l.maxStorageBufferBindingSize, 134217728u);
  EXPECT_EQ(l.maxBufferSize, 268435456u);
  EXPECT_EQ(l.minUniformBufferOffsetAlignment, 256u);
  EXPECT_EQ(l.minStorageBufferOffsetAlignment, 256u);
  EXPECT_EQ(l.maxImmediateSize, 0u);
}

// The request can be set once per process, so each scenario runs in a child process, where it
// starts empty and leaves this process untouched.
TEST(MainGpuFeatures, IsSetOnceAndFilledWithDefaultsWhenRead) {
  EXPECT_EXIT(
      {
        const MainGpuFeatures& read = main_gpu_features();
        const bool defaults = read.required_features.empty() &&
                              read.requested_features.empty() &&
                              read.requested_limits.maxBufferSize == 268435456u;
        std::exit(defaults ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_DEATH(
      {
        set_main_gpu_features(startup_gpu_features());
        set_main_gpu_features(startup_gpu_features());
      },
      "GPU Features already initialized");
  // Reading fills in the defaults and thereby counts as the initialisation, so a set that comes
  // after a read stops just as a second set does.
  EXPECT_DEATH(
      {
        (void)main_gpu_features();
        set_main_gpu_features(startup_gpu_features());
      },
      "GPU Features already initialized");
}

// Ordinary maxima take the smaller side, so 4 and 3 bind groups give 3. Alignments take the
// larger, because a bigger alignment is the stricter one: 256 against 64 gives 256, and 256
// against 512 gives 512. The two buffer sizes follow the adapter, even far above the request.
TEST(GpuResourcesRules, DeviceLimitsTakeTheSmallerExceptAlignmentsAndBufferSizes) {
  WGPULimits requested = default_gpu_limits();
  WGPULimits adapter = default_gpu_limits();
  adapter.maxTextureDimension2D = 16384;
  adapter.maxBindGroups = 3;
  adapter.minUniformBufferOffsetAlignment = 64;
  adapter.minStorageBufferOffsetAlignment = 512;
  adapter.maxBufferSize = 4ull << 30;
  adapter.maxStorageBufferBindingSize = 2ull << 30;
  WGPULimits device = compute_device_limits(requested, adapter);
  EXPECT_EQ(device.maxTextureDimension2D, 8192u);
  EXPECT_EQ(device.maxBindGroups, 3u);
  EXPECT_EQ(device.minUniformBufferOffsetAlignment, 256u);
  EXPECT_EQ(device.minStorageBufferOffsetAlignment, 512u);
  EXPECT_EQ(device.maxBufferSize, 4ull << 30);
  EXPECT_EQ(device.maxStorageBufferBindingSize, 2ull << 30);

  // A binding cannot be larger than the buffer behind it, so the adapter's 8 GiB is cut to the 4
  // GiB buffer size.
  adapter.maxStorageBufferBindingSize = 8ull << 30;
  EXPECT_EQ(compute_device_limits(requested, adapter).maxStorageBufferBindingSize, 4ull << 30);
}

TEST(GpuResourcesRules, SurfaceFormatPrefersNonSrgbBgraThenRgba) {
  using F = std::vector<WGPUTextureFormat>;
  struct Case {
    F offered;
    std::optional<WGPUTextureFormat> chosen;
  };
  // The first row shows that preference beats position, as BGRA wins from second place. Where
  // neither plain 8-bit format is offered, the first offered one is expected, and an empty list
  // gives no format.
  const Case cases[] = {
      {F{WGPUTextureFormat_RGBA8Unorm, WGPUTextureFormat_BGRA8Unorm}, WGPUTextureFormat_BGRA8Unorm},
      {F{WGPUTextureFormat_RGBA16Float, WGPUTextureFormat_RGBA8Unorm}, WGPUTextureFormat_RGBA8Unorm},
      {F{WGPUTextureFormat_RGBA16Float}, WGPUTextureFormat_RGBA16Float},
      {F{WGPUTextureFormat_BGRA8UnormSrgb, WGPUTextureFormat_RGBA8UnormSrgb},
       WGPUTextureFormat_BGRA8UnormSrgb},
      {F{}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(choose_surface_format(c.offered), c.chosen);
}

TEST(GpuResources, CreationPrintsTheStartupLines) {
  setenv("EGL_PLATFORM", "surfaceless", 0);
  testing::use_startup_gpu_features();
  ::testing::internal::CaptureStderr();
  // Creates a device of its own because the lines are printed during creation, and the shared
  // device may already exist by now.
  auto gpu = GpuResources::create_headless(0, 0);
  const std::string log = ::testing::internal::GetCapturedStderr();
  // Having no device leads to the unavailable path; another kind of error falls through to the
  // assertion below and fails the test.
  if (!gpu && webgpu::testing::is_no_device_error(gpu.error())) ORVEL_GPU_UNAVAILABLE(gpu.error());
  ASSERT_TRUE(gpu) << gpu.error();
  // Searching backwards from position 0 can match only there, so this checks that the log starts
  // with the text.
  EXPECT_EQ(log.rfind("Initializing GPU with backends: ", 0), 0u) << log;
  for (const char* line : {"\nGPU: ", "\nDriver: ", "\nBackend: "}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << " in " << log;
  }
  // Support depends on the adapter, so the test asks the device and expects the matching line:
  // either the feature is listed as enabled or there is a line of unavailable ones, not both.
  const bool filterable =
      webgpu::wgpu().DeviceHasFeature(gpu->device().get(), WGPUFeatureName_Float32Filterable);
  EXPECT_EQ(log.find("\nEnabled features: float32-filterable\n") != std::string::npos, filterable)
      << log;
  EXPECT_EQ(log.find("\nUnavailable requested features: ") != std::string::npos, !filterable)
      << log;
  // The MiB figures come from integer division, so a limit that is not a whole number of MiB is
  // printed rounded down.
  const std::string buffer_line =
      fmt::format("\nGPU buffer limits: allocation {} MiB, storage binding {} MiB\n",
                  gpu->limits().maxBufferSize / (1024 * 1024),
                  gpu->limits().maxStorageBufferBindingSize / (1024 * 1024));
  EXPECT_NE(log.find(buffer_line), std::string::npos) << log;

  // A 0 x 0 window gets a 1 x 1 surface and viewport definition.
  EXPECT_EQ(gpu->surface_config().width, 1u);
  EXPECT_EQ(gpu->surface_config().height, 1u);
  EXPECT_EQ(as_floats(testing::read_bound_buffer(*gpu, gpu->viewport_definition_buffer().get(),
                                                 WGPUBufferBindingType_Uniform, 48)),
            (std::vector<float>{1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0}));
}

TEST(GpuResources, MissingRequiredFeaturesFailTheCreation) {
  // Looked up without the shared context: the death test's child runs this body again and
  // must find the feature request still empty.
  setenv("EGL_PLATFORM", "surfaceless", 0);
  auto instance = webgpu::create_instance();
  if (!instance) ORVEL_GPU_UNAVAILABLE(instance.error());
  auto adapter = webgpu::request_preferred_adapter(*instance, nullptr);
  if (!adapter) ORVEL_GPU_UNAVAILABLE(adapter.error());
  const std::vector<WGPUFeatureName> offered = webgpu::adapter_features(*adapter);
  std::optional<WGPUFeatureName> missing;
  // Adapters differ, so the test looks for a candidate that this one lacks; requiring that feature
  // must then fail.
  for (WGPUFeatureName f : {WGPUFeatureName_TextureCompressionASTC, WGPUFeatureName_ShaderF16,
                            WGPUFeatureName_DualSourceBlending, WGPUFeatureName_Subgroups}) {
    if (std::find(offered.begin(), offered.end(), f) == offered.end()) {
      missing = f;
      break;
    }
  }
  if (!missing) GTEST_SKIP() << "the adapter offers every candidate feature";
  const webgpu::AdapterDetails details = webgpu::adapter_details(*adapter);
  // The expected text is built from the adapter's own details, so the whole message can be
  // compared on whatever machine runs the test.
  const std::string expected = fmt::format(
      "Required GPU features not supported.\n\nMissing features: {}\n\nGPU: {} ({})\nDriver: "
      "{}\n\nBackend: {}",
      webgpu::feature_name(*missing), details.name, webgpu::adapter_type_name(details.type),
      details.driver, webgpu::backend_name(details.backend));
  // Runs in a child because it sets the once-only request to something no other test could use.
  // The exit code is 0 only when creation failed with exactly the expected text.
  EXPECT_EXIT(
      {
        MainGpuFeatures features = startup_gpu_features();
        features.required_features = {*missing};
        set_main_gpu_features(features);
        auto created = GpuResources::create_headless(8, 8);
        std::exit(!created && created.error() == expected ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(GpuResources, DeviceErrorsAndLossAreLogged) {
  setenv("EGL_PLATFORM", "surfaceless", 0);
  testing::use_startup_gpu_features();
  // The device is lost on purpose further down, so it must not be the shared one.
  auto created = GpuResources::create_headless(8, 8);
  if (!created) ORVEL_GPU_UNAVAILABLE(created.error());
  GpuResources& gpu = *created;

  ::testing::internal::CaptureStderr();
  // WebGPU allows MapRead together with CopyDst but not with Storage, so this buffer provokes a
  // validation error.
  webgpu::Buffer invalid = webgpu::create_buffer(gpu.device(), "test::invalid",
                                                 WGPUBufferUsage_MapRead | WGPUBufferUsage_Storage, 16);
  // Processing events gives pending device callbacks the chance to run while stderr is still being
  // captured.
  webgpu::wgpu().InstanceProcessEvents(gpu.instance().get());
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.rfind("GPU error (Validation): ", 0), 0u) << log;
  // A validation error is logged but must not mark the device as lost.
  EXPECT_FALSE(gpu.device_lost());

  ::testing::internal::CaptureStderr();
  webgpu::wgpu().DeviceForceLoss(gpu.device().get(), WGPUDeviceLostReason_Unknown,
                                 webgpu::string_view("lost on purpose"));
  webgpu::wgpu().InstanceProcessEvents(gpu.instance().get());
  log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("GPU device lost: "), std::string::npos) << log;
  EXPECT_NE(log.find("lost on purpose"), std::string::npos) << log;
  EXPECT_TRUE(gpu.device_lost());
}

TEST(GpuResources, SharedBuffersHoldTheirFixedContents) {
  ORVEL_REQUIRE_GPU(gpu);
  const GpuBufferVector& empty = gpu.empty_buffer();
  EXPECT_EQ(empty.label(), "gpu::resources::empty_buffer");
  EXPECT_EQ(empty.len(), 1u);
  EXPECT_EQ(empty.capacity(), 1u);
  EXPECT_EQ(empty.buffer_size(), 4u);
  EXPECT_EQ(webgpu::wgpu().BufferGetUsage(empty.buffer().get()),
            WGPUBufferUsage_Storage | WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);
  // The buffer has no CopySrc usage, so it cannot be copied out directly and is read through the
  // shader instead.
  EXPECT_EQ(testing::read_bound_buffer(gpu, empty.buffer().get(),
                                       WGPUBufferBindingType_ReadOnlyStorage, 4),
            (std::vector<std::uint8_t>{0xAE, 0xAE, 0xAE, 0x00}));

  EXPECT_EQ(webgpu::wgpu().BufferGetSize(gpu.viewport_definition_buffer().get()), 48u);
  // The twelve floats are width, height and their inverses, written twice, then four zeros. The
  // values are those of the 64 x 32 device the fixture creates, so this test relies on nobody
  // having resized it yet.
  EXPECT_EQ(as_floats(testing::read_bound_buffer(gpu, gpu.viewport_definition_buffer().get(),
                                                 WGPUBufferBindingType_Uniform, 48)),
            (std::vector<float>{64, 32, 1.0f / 64, 1.0f / 32, 64, 32, 1.0f / 64, 1.0f / 32, 0, 0,
                                0, 0}));
  EXPECT_EQ(gpu.surface_config().present_mode, WGPUPresentMode_Fifo);
  EXPECT_EQ(gpu.surface_config().usage, WGPUTextureUsage_RenderAttachment);
  EXPECT_TRUE(gpu.surface_config().view_formats.empty());
}

TEST(GpuResources, ResizeRewritesTheViewportDefinitionAndTarget) {
  ORVEL_REQUIRE_GPU(gpu);
  // A zero dimension leaves the old size in place, so the width is still 64 afterwards.
  gpu.resize(0, 10);  // ignored
  EXPECT_EQ(gpu.surface_config().width, 64u);
  // The new size stays on the shared device after this test, so tests that follow should take
  // their dimensions from the frame instead of assuming 64 x 32.
  gpu.resize(20, 10);
  EXPECT_EQ(gpu.window_size(), (std::array<std::uint32_t, 2>{20, 10}));
  EXPECT_EQ(gpu.viewport_size(), (std::array<std::uint32_t, 2>{20, 10}));
  // The inverses must be rewritten together with the size: 1 / 20 is 0.05 and 1 / 10 is 0.1.
  EXPECT_EQ(as_floats(testing::read_bound_buffer(gpu, gpu.viewport_definition_buffer().get(),
                                                 WGPUBufferBindingType_Uniform, 48)),
            (std::vector<float>{20, 10, 0.05f, 0.1f, 20, 10, 0.05f, 0.1f, 0, 0, 0, 0}));
  std::optional<FrameTexture> frame = gpu.acquire_frame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->width, 20u);
  EXPECT_EQ(frame->height, 10u);
}

TEST(GpuResources, HeadlessFrameIsClearedAndReadBack) {
  ORVEL_REQUIRE_GPU(gpu);
  std::optional<FrameTexture> frame = gpu.acquire_frame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->format, WGPUTextureFormat_RGBA8Unorm);
  webgpu::CommandEncoder encoder = webgpu::create_command_encoder(gpu.device(), "frame");
  WGPURenderPassColorAttachment attachment{};
  attachment.view = frame->view.get();
  // Zero initialisation would leave slice 0 here, which WebGPU rejects for a view that is not 3D.
  attachment.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
  attachment.loadOp = WGPULoadOp_Clear;
  attachment.storeOp = WGPUStoreOp_Store;
  attachment.clearValue = {0.2, 0.4, 0.6, 1.0};
  WGPURenderPassDescriptor pass{};
  pass.colorAttachmentCount = 1;
  pass.colorAttachments = &attachment;
  webgpu::RenderPassEncoder encoded(
      webgpu::wgpu().CommandEncoderBeginRenderPass(encoder.get(), &pass));
  // The pass has to end before the encoder can be finished for submission.
  webgpu::wgpu().RenderPassEncoderEnd(encoded.get());
  webgpu::submit(gpu.queue(), encoder);
  gpu.present();
  auto pixels = gpu.read_frame();
  ASSERT_TRUE(pixels) << pixels.error();
  ASSERT_EQ(pixels->size(), std::size_t{frame->width} * frame->height * 4);
  // Looks at the last pixel, which also shows that the clear reached the far corner. An 8-bit
  // channel stores the value times 255, so 0.2, 0.4 and 0.6 become 51, 102 and 153.
  EXPECT_EQ((std::vector<std::uint8_t>(pixels->end() - 4, pixels->end())),
            (std::vector<std::uint8_t>{51, 102, 153, 255}));
}

// The buffer is created mapped, so it can be filled without a queue or an encoder, and must be
// unmapped before the GPU may use it. WebGPU requires the size of such a buffer to be a multiple
// of 4.
webgpu::Buffer filled_buffer(GpuResources& gpu, std::size_t size, std::uint8_t fill) {
  webgpu::Buffer buffer = webgpu::create_buffer(
      gpu.device(), "test::target", WGPUBufferUsage_CopyDst | WGPUBufferUsage_CopySrc, size, true);
  std::memset(webgpu::wgpu().BufferGetMappedRange(buffer.get(), 0, size), fill, size);
  webgpu::wgpu().BufferUnmap(buffer.get());
  return buffer;
}

TEST(UploadPaddedBuffer, PadsWithZerosToAMultipleOfFour) {
  ORVEL_REQUIRE_GPU(gpu);
  const std::uint8_t data[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  struct Case {
    std::size_t length;
    std::vector<std::uint8_t> expected;
  };
  // Five bytes at offset 8 become 8 written bytes, the last three of them zero, and twelve need no
  // padding. The 0xFF bytes on both sides reveal a write that strays outside its range.
  const Case cases[] = {
      {5, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4, 5, 0, 0, 0, 0xFF, 0xFF,
           0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {12, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
            12, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    webgpu::Buffer target = filled_buffer(gpu, 24, 0xFF);
    webgpu::CommandEncoder encoder = webgpu::create_command_encoder(gpu.device(), "upload");
    upload_padded_buffer(gpu, encoder, target.get(), 8,
                         std::as_bytes(std::span(data, c.length)));
    EXPECT_EQ(testing::submit_and_read(gpu, encoder, target.get(), 24), c.expected);
  }

  webgpu::CommandEncoder encoder = webgpu::create_command_encoder(gpu.device(), "upload::empty");
  webgpu::Buffer target = filled_buffer(gpu, 8, 0xFF);
  upload_padded_buffer(gpu, encoder, target.get(), 0, {});
  // The uploads above were finished by submit_and_read, so the count would rise from zero only if
  // the empty upload had taken a chunk.
  EXPECT_EQ(gpu.staging_belt().active_chunk_count(), 0u);
}

// Writes into one buffer are ordered inside the encoder: a copy recorded between two writes
// sees the first.
TEST(StagingBelt, WritesLandInEncoderOrder) {
  ORVEL_REQUIRE_GPU(gpu);
  webgpu::Buffer staging = filled_buffer(gpu, 4, 0);
  webgpu::Buffer first = filled_buffer(gpu, 4, 0);
  webgpu::Buffer second = filled_buffer(gpu, 4, 0);
  webgpu::CommandEncoder encoder = webgpu::create_command_encoder(gpu.device(), "order");
  const std::uint8_t a[4] = {1, 1, 1, 1}, b[4] = {2, 2, 2, 2};
  // Both uploads target the same four bytes before anything is submitted. If they went to the
  // queue instead of the encoder, both would land ahead of the copies and first would hold 2s as
  // well.
  upload_padded_buffer(gpu, encoder, staging.get(), 0, std::as_bytes(std::span(a)));
  webgpu::wgpu().CommandEncoderCopyBufferToBuffer(encoder.get(), staging.get(), 0, first.get(), 0, 4);
  upload_padded_buffer(gpu, encoder, staging.get(), 0, std::as_bytes(std::span(b)));
  webgpu::wgpu().CommandEncoderCopyBufferToBuffer(encoder.get(), staging.get(), 0, second.get(), 0, 4);
  EXPECT_EQ(testing::submit_and_read(gpu, encoder, second.get(), 4),
            (std::vector<std::uint8_t>{2, 2, 2, 2}));
  // The one submission above ran both copies, so first needs just a read.
  auto earlier = webgpu::read_buffer(gpu.instance(), gpu.device(), gpu.queue(), first.get(), 0, 4);
  ASSERT_TRUE(earlier);
  EXPECT_EQ(*earlier, (std::vector<std::uint8_t>{1, 1, 1, 1}));
}

// The returned view is belt memory whose copy into the target goes through the encoder, so it must
// be filled before the belt is finished. A failed size check leaves this helper but not the
// calling test.
void write_bytes(StagingBelt& belt, const webgpu::CommandEncoder& encoder, WGPUBuffer target,
                 std::uint64_t offset, std::uint64_t size, std::uint8_t value) {
  std::span<std::byte> view = belt.write(encoder, target, offset, size);
  ASSERT_EQ(view.size(), size);
  std::memset(view.data(), value, size);
}

TEST(StagingBelt, ChunksComeBackAfterRecallAndLargeWritesGetTheirOwn) {
  ORVEL_REQUIRE_GPU(gpu);
  // A separate belt keeps the chunk counts free of other uploads and fixes the chunk size at 1024
  // bytes. The two 400-byte writes share one chunk, while 3000 bytes exceed the chunk size and get
  // their own.
  StagingBelt belt(gpu.instance(), gpu.device(), 1024);
  webgpu::Buffer target = filled_buffer(gpu, 4096, 0);
  webgpu::CommandEncoder encoder = webgpu::create_command_encoder(gpu.device(), "chunks");
  write_bytes(belt, encoder, target.get(), 0, 400, 7);
  write_bytes(belt, encoder, target.get(), 400, 400, 8);
  write_bytes(belt, encoder, target.get(), 800, 3000, 9);
  EXPECT_EQ(belt.active_chunk_count(), 2u) << "one chunk for both small writes, one large";
  belt.finish();
  EXPECT_EQ(belt.closed_chunk_count(), 2u);
  webgpu::submit(gpu.queue(), encoder);
  auto bytes = webgpu::read_buffer(gpu.instance(), gpu.device(), gpu.queue(), target.get(), 0, 4096);
  ASSERT_TRUE(bytes);
  EXPECT_EQ((*bytes)[0], 7);
  EXPECT_EQ((*bytes)[799], 8);
  EXPECT_EQ((*bytes)[800], 9);
  // The large write covers bytes 800 to 3799, so byte 3800 must still hold the initial zero.
  EXPECT_EQ((*bytes)[3799], 9);
  EXPECT_EQ((*bytes)[3800], 0);

  // Recall empties the closed list at once, but a chunk becomes free only when the GPU is done
  // with it and it is mapped again. The loop therefore keeps recalling, for ten seconds at most,
  // and the check after it reports a timeout.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  belt.recall();
  EXPECT_EQ(belt.closed_chunk_count(), 0u);
  while (belt.free_chunk_count() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    belt.recall();
  }
  EXPECT_EQ(belt.free_chunk_count(), 2u);

  // A recalled chunk serves the next write.
  webgpu::CommandEncoder again = webgpu::create_command_encoder(gpu.device(), "chunks::again");
  write_bytes(belt, again, target.get(), 0, 4, 5);
  // One of the two free chunks was taken for the 4-byte write, so reuse leaves one and a fresh
  // allocation would have left two.
  EXPECT_EQ(belt.free_chunk_count(), 1u);
  belt.finish();
  webgpu::submit(gpu.queue(), again);
  bytes = webgpu::read_buffer(gpu.instance(), gpu.device(), gpu.queue(), target.get(), 0, 8);
  ASSERT_TRUE(bytes);
  // The second round replaced the first four bytes; the next four still hold the 7s of the first
  // round.
  EXPECT_EQ(*bytes, (std::vector<std::uint8_t>{5, 5, 5, 5, 7, 7, 7, 7}));
}

TEST(StagingBelt, WritesMustBeWholeWords) {
  ORVEL_REQUIRE_GPU(gpu);
  webgpu::Buffer target = filled_buffer(gpu, 16, 0);
  webgpu::CommandEncoder encoder = webgpu::create_command_encoder(gpu.device(), "words");
  // WebGPU copies between buffers in multiples of 4 bytes, so the belt stops on 6. Data of other
  // lengths goes through upload_padded_buffer, which rounds it up first.
  EXPECT_DEATH(gpu.staging_belt().write(encoder, target.get(), 0, 6),
               "Staging belt writes must be a non-zero multiple of 4 bytes");
}

}  // namespace
}  // namespace orvel
