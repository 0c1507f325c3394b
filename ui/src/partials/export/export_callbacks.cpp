/*
 * Builders for the callbacks and message lists through which export widgets report a choice. Each
 * callback captures only indices, by value, so it holds no reference to the editor state or to the
 * node that created it. Property callbacks turn a committed value into a message, while pick
 * callbacks turn a list index, or a clear, into a FrameOutput. Nothing here changes the export
 * profile directly.
 */
#include <algorithm>
#include <filesystem>
#include <memory>
#include <utility>

#include "export_common.h"
#include "ui/export_screens.h"

namespace orvel {

using namespace export_ui;

PropertyCallback<std::string> export_rename_callback(std::size_t texture) {
  return PropertyCallback<std::string>(PropertyCallback<std::string>::Closure(
      [texture](const Property<std::string>& p) -> std::unique_ptr<Message> {
        return std::make_unique<AppMessage>(AppMessage::SetExportTextureName{texture, p.value});
      }));
}

// Makes one message per folder, in order; an empty list gives an empty result, so nothing is
// exported. The vector is taken by value so its paths can be moved into the messages.
MessageList export_texture_folder_messages(std::size_t texture, std::vector<std::filesystem::path> folders) {
  MessageList out;
  out.reserve(folders.size());
  for (std::filesystem::path& folder : folders)
    out.push_back(std::make_unique<AppMessage>(
        AppMessage::ExportTexture{texture, std::make_shared<const std::filesystem::path>(std::move(folder))}));
  return out;
}

PropertyCallback<std::array<std::uint32_t, 2>> export_resolution_callback(std::size_t texture) {
  using Pair = std::array<std::uint32_t, 2>;
  return PropertyCallback<Pair>(PropertyCallback<Pair>::Closure([texture](const Property<Pair>& p) -> std::unique_ptr<Message> {
    // Never ask for an empty image or one past the texture sets' own limit.
    const std::uint32_t width = std::clamp<std::uint32_t>(p.value[0], 1, kMaxExportSide);
    // The explicit template argument is needed: the literal 1 is an int, so deduction from mixed
    // types would fail. The sides are clamped separately, so 0 by 1 becomes 1 by 1.
    const std::uint32_t height = std::clamp<std::uint32_t>(p.value[1], 1, kMaxExportSide);
    return std::make_unique<AppMessage>(AppMessage::SetExportResolutionOverride{texture, width, height});
  }));
}

IndexPickCallback export_texture_set_callback(std::size_t texture) {
  return std::make_shared<const std::function<FrameOutput(std::size_t)>>(
      [texture](std::size_t set) { return send(AppMessage::SetExportTextureSet{texture, set}); });
}

IndexPickCallback export_select_domain_callback(std::size_t texture, std::size_t channel) {
  return std::make_shared<const std::function<FrameOutput(std::size_t)>>([texture, channel](std::size_t domain) {
    // A newly picked domain starts at its channel 0, the one index that ChannelList offers for
    // colour and single-channel domains alike. A mapping to channel 2 of the old domain is
    // therefore not carried over.
    return send(AppMessage::SetExportChannel{texture, channel, model::ExportChannel{domain, 0}});
  });
}

ClearPickCallback export_clear_channel_callback(std::size_t texture, std::size_t channel) {
  return std::make_shared<const std::function<FrameOutput()>>(
      [texture, channel]() { return send(AppMessage::SetExportChannel{texture, channel, std::nullopt}); });
}

}  // namespace orvel
