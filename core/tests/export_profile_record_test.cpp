/*
 * Checks the file that keeps an export profile for undo, from its exact bytes to a full undo and
 * redo. A recorder's id names a folder under the history root; export_profile.bin in it holds a
 * four-byte length and then an LZ4-compressed MessagePack payload. Expected payloads are spelled
 * by hand as hex and quoted text, so a change of the stored format shows up here. Restoring first
 * saves the current profile in a counter-record and then replaces it, or leaves it alone if the
 * file can't be read.
 */
#include "core/state/export_profile_record.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "codec_test_support.h"
#include "core/model/history_reader.h"
#include "core/model/lz4_frame.h"
#include "core/state/editor_state.h"
#include "core/state/history_message.h"
#include "document_test_support.h"
#include "editor_test_support.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using model::testing::bytes;
using model::testing::hex;

fs::path folder_of(const HistoryRecorder& r) { return *history_root_directory() / r.id; }

std::vector<std::byte> to_vector(std::span<const std::byte> s) { return {s.begin(), s.end()}; }

void put_file(const HistoryRecorder& r, const std::vector<std::byte>& content) {
  // The folder has to exist first, because an ofstream doesn't create folders. A failed ASSERT
  // leaves only this helper, not the calling test.
  ASSERT_TRUE(create_recorder_directory(r).ok());
  std::ofstream(folder_of(r) / "export_profile.bin", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
}

std::vector<std::byte> framed(const std::string& payload) {
  return to_vector(model::lz4_frame_compress(bytes(payload)).bytes());
}

// The payload of a written record, checking that its length leads the file.
std::vector<std::byte> payload_of(const HistoryRecorder& r) {
  const auto file = testing::file_bytes(folder_of(r) / "export_profile.bin");
  // EXPECT is used because ASSERT needs a function that returns void. If decompression fails, the
  // empty result makes the caller's comparison fail too.
  EXPECT_GE(file.size(), 4u);
  auto payload = model::lz4_frame_decompress(file);
  EXPECT_TRUE(payload.ok());
  if (!payload) return {};
  const std::size_t n = payload->size;
  // The length is that of the uncompressed payload, lowest byte first: 11 is stored as 0b 00 00
  // 00.
  EXPECT_EQ(hex({file.begin(), file.begin() + 4}),
            hex({std::byte(n & 0xff), std::byte((n >> 8) & 0xff), std::byte((n >> 16) & 0xff), std::byte(n >> 24)}));
  return to_vector(payload->bytes());
}

model::ExportTexture texture(std::string name) {
  model::ExportTexture t;
  // The fields not set here keep their defaults, and texture_map spells those out, so a changed
  // default breaks the byte comparison.
  t.name_format = model::SharedString(std::move(name));
  t.file_format = model::ImageFormat::Exr;
  t.texture_set = 300;
  t.resolution_override = model::UVec2{2048, 1};
  t.active = true;
  t.channels[0] = model::ExportChannel{1, 2};
  return t;
}

// The bytes of texture(name), `name` spelled as a fixstr.
std::string texture_map(const std::string& name) {
  // 8a opens a map of ten keys. A fixstr header is 0xa0 plus the length, so "Color" starts with a5
  // and a name may have at most 31 bytes. Numbers take their shortest form: 300 is cd 01 2c, 2048
  // is cd 08 00 and 1 is 01. The three c0 are the empty channel slots.
  return "8a ab \"name_format\" " + hex(std::vector<std::byte>{std::byte(0xa0 + name.size())}) + " \"" + name +
         R"(" ab "file_format" a3 "Exr" ab "texture_set" cd 01 2c
            ae "channel_policy" ad "SingleChannel" ac "layer_policy" a9 "AllLayers" b2 "layer_export_index" 00
            b1 "resolution_policy" aa "TextureSet" b3 "resolution_override" 92 cd 08 00 01 a6 "active" c3
            a8 "channels" 94 82 ad "source_domain" 01 ae "source_channel" 02 c0 c0 c0)";
}

class ExportProfileRecord : public ::testing::Test {
 protected:
  EditorState editor = testing::make_editor();
};

TEST_F(ExportProfileRecord, FileBytes) {
  const HistoryRecorder empty = new_history_recorder("x");
  ASSERT_TRUE(record_export_profile(empty, editor).ok());
  EXPECT_EQ(hex(payload_of(empty)), hex(bytes(R"(81 a8 "textures" 90)")));
  // One map byte, one string header, the eight letters of "textures" and one array byte make 11.
  // In the hex text, four bytes with their spaces take 11 characters.
  EXPECT_EQ(hex(testing::file_bytes(folder_of(empty) / "export_profile.bin")).substr(0, 11), "0b 00 00 00");
  remove_recorder_directory(empty.id);

  editor.model.export_profile.textures.push_back(texture("Color"));
  const HistoryRecorder filled = new_history_recorder("x");
  ASSERT_TRUE(record_export_profile(filled, editor).ok());
  EXPECT_EQ(hex(payload_of(filled)), hex(bytes(R"(81 a8 "textures" 91 )" + texture_map("Color"))));
  remove_recorder_directory(filled.id);
}

TEST_F(ExportProfileRecord, Restoring) {
  const std::string kTextureMap = texture_map("Color");
  // The second texture's header becomes 8b for eleven keys, and substr(3) drops the "8a " it
  // replaces.
  const std::string with_unknown_key =
      R"(81 a8 "textures" 92 )" + kTextureMap + R"( 8b a5 "extra" 07 )" + kTextureMap.substr(3);
  // Cuts the 14 characters of the key and its value, then lowers the key count from ten to nine so
  // that the map stays well formed.
  std::string without_active = kTextureMap;
  without_active.replace(without_active.find(R"(a6 "active" c3)"), 14, "");
  without_active.replace(0, 2, "89");
  // A sound record whose payload is just above 16 MiB: a long name.
  const std::string n_map = texture_map("N");
  const std::size_t name_at = n_map.find(R"(a1 "N")");
  // db starts a string with a four-byte length, highest byte first: 01 00 00 00 is 16 MiB exactly.
  // The other fields then take the payload over the limit. Below, name_at + 6 skips the six
  // characters of the short name.
  std::vector<std::byte> huge = bytes(R"(81 a8 "textures" 91 )" + n_map.substr(0, name_at) + "db 01 00 00 00");
  huge.resize(huge.size() + (16u << 20), std::byte{'a'});
  const std::vector<std::byte> rest = bytes(n_map.substr(name_at + 6));
  huge.insert(huge.end(), rest.begin(), rest.end());
  const std::vector<std::byte> too_long = to_vector(model::lz4_frame_compress(huge).bytes());
  ASSERT_TRUE(model::read_export_profile_slice(huge).ok());  // only its size is wrong
  const auto refused = model::read_export_profile_record(too_long);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().io.message, "record length too large");
  struct Case {
    const char* what;
    std::optional<std::vector<std::byte>> file;  // none: no file at all
    std::size_t textures;                        // restored count; 1 means unchanged
    bool applies;
  };
  // The array form leaves out the field name "textures": an outer array of one field holds the
  // list. The bytes 05 00 00 00 promise five bytes of payload that never follow.
  const Case cases[] = {
      {"map form with an unknown key", framed(with_unknown_key), 2, true},
      {"array form", framed("91 91 " + kTextureMap), 1, true},
      {"empty profile", framed(R"(81 a8 "textures" 90)"), 0, true},
      {"without active", framed(R"(81 a8 "textures" 91 )" + without_active), 1, false},
      {"stated length above 16 MiB", too_long, 1, false},
      {"shorter than its length", bytes("05 00 00 00"), 1, false},
      {"no file", std::nullopt, 1, false},
  };
  for (const Case& c : cases) {
    editor.model.export_profile.textures = {texture("Before")};
    editor.selected_export_texture = 0;
    const model::ExportProfile before = editor.model.export_profile;
    const HistoryRecorder r = new_history_recorder("x");
    if (c.file) put_file(r, *c.file);
    // The first recorder is read and the second receives the counter-record. The loaded profile no
    // longer needs the first one's folder, which can go at once.
    auto counter = restore_export_profile_record(r, new_history_recorder("x"), editor);
    remove_recorder_directory(r.id);
    // The counter-record always holds the profile as it was.
    EXPECT_EQ(hex(payload_of(*counter->recorder())),
              hex(bytes(R"(81 a8 "textures" 91 )" + texture_map("Before"))))
        << c.what;
    const auto& textures = editor.model.export_profile.textures;
    if (!c.applies) {
      EXPECT_EQ(editor.model.export_profile, before) << c.what;
      EXPECT_EQ(editor.selected_export_texture, std::optional<std::size_t>(0)) << c.what;
      continue;
    }
    EXPECT_FALSE(editor.selected_export_texture) << c.what;
    ASSERT_EQ(textures.size(), c.textures) << c.what;
    for (const auto& t : textures) {
      // The ids are not in the file. Loading has to assign new ones, different between fields and
      // between textures, and not the unassigned id.
      EXPECT_EQ(t, texture("Color")) << c.what;
      EXPECT_NE(t.active.id, before.textures[0].active.id) << c.what;
      EXPECT_NE(t.active.id, model::TrackedValue<bool>::unassigned_id()) << c.what;
      EXPECT_NE(t.file_format.id, t.resolution_override.id) << c.what;
    }
    if (textures.size() == 2) {
      EXPECT_NE(textures[0].layer_policy.id, textures[1].layer_policy.id) << c.what;
    }
  }
}

TEST_F(ExportProfileRecord, UndoAndRedoThroughTheHistory) {
  editor.model.export_profile.textures = {texture("Color")};
  const model::ExportProfile before = editor.model.export_profile;
  const HistoryRecorder r = new_history_recorder("history.export.edit");
  // The record is written before the edit, because it must hold the state that undo returns to.
  ASSERT_TRUE(record_export_profile(r, editor).ok());
  editor.history.push(std::make_unique<ExportProfileHistoryRecord>(r));
  editor.model.export_profile.textures.push_back(texture("Second"));
  editor.selected_export_texture = 1;
  const model::ExportProfile after = editor.model.export_profile;

  ASSERT_EQ(undo_history(editor, 1), 1u);
  EXPECT_EQ(editor.model.export_profile, before);
  EXPECT_FALSE(editor.selected_export_texture);
  ASSERT_EQ(redo_history(editor, 1), 1u);
  EXPECT_EQ(editor.model.export_profile, after);

  // With its file gone the step changes nothing but still moves to the redo list.
  ASSERT_EQ(undo_history(editor, 1), 1u);
  ASSERT_EQ(redo_history(editor, 1), 1u);
  // Undo and redo swap in counter-records, so the file to delete belongs to the entry now on the
  // undo list and not to r.
  fs::remove(folder_of(*editor.history.undo.back()->recorder()) / "export_profile.bin");
  ASSERT_EQ(undo_history(editor, 1), 1u);
  EXPECT_EQ(editor.model.export_profile, after);
  EXPECT_TRUE(editor.history.undo.empty());
  EXPECT_EQ(editor.history.redo.size(), 1u);
  clear_history(editor);
}

}  // namespace
}  // namespace orvel
