/*
 * Runs the settings start-up sequence and save_settings against real files in a temporary folder,
 * then checks both the store and the folder. A test lays out dir_, calls open, which also records
 * the printed text and the chosen locale in the fixture, and compares these with what it expects.
 * The cases follow one rule: a file that cannot be used is renamed beside itself, and if that
 * fails the store holds no file, so a later save cannot destroy the user's text. Failed saves come
 * back as a value whose kind tells a store without a file, an input/output failure and a held
 * borrow apart.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/settings/settings_file.h"
#include "settings_test_support.h"

namespace orvel::settings {
namespace {

namespace fs = std::filesystem;

// A path that cannot be opened reads as an empty string, because the stream iterator is then at
// its end at once. Binary mode keeps the bytes exact for the comparisons.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string default_text() { return settings_text(UserSettings{}, test_support::key_name); }

// The temporary stream closes at the end of the statement, so the text is on disk before the
// function returns. An existing file is replaced, and the parent folder must already exist.
void write_file(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

class SettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name together keep test processes that run side by side out of
    // each other's folder.
    dir_ = fs::temp_directory_path() /
           ("orvel_settings_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that ended early may have left a folder with this same name behind, and old files in
    // it would change which names a rejected file can take.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the start-up sequence and keeps what it printed and the locale it set.
  SettingsStore open(const std::optional<fs::path>& directory, PreferredLocales system_locales = std::nullopt) {
    SettingsServices services;
    services.key_names = test_support::key_name;
    services.locale.preferred_locales = [system_locales] { return system_locales; };
    // The callback writes into the fixture, which outlives the store. locale_ stays empty if
    // start-up never sets a locale, and a second open in one test does not clear it.
    services.locale.set_current_locale = [this](std::string_view code) { locale_ = std::string(code); };
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Capture covers the start-up alone, so output from a later save is not in out_ or err_. Each
    // call of open replaces both strings.
    SettingsStore store = open_settings_store(UserSettings{}, directory, services);
    out_ = ::testing::internal::GetCapturedStdout();
    err_ = ::testing::internal::GetCapturedStderr();
    return store;
  }

  std::vector<std::string> folder_names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    // A directory iterator gives its entries in no fixed order, so they are sorted before tests
    // compare whole lists. Only the top level is listed, and links appear under their own names.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
  std::string out_, err_;
  std::optional<std::string> locale_;
};

TEST_F(SettingsStoreTest, MissingFileIsWrittenWithDefaults) {
  // The system list puts "fr" first, yet "ja" is expected below, so the choice must go past an
  // entry to a later one.
  const SettingsStore store = open(dir_, std::vector<PreferredLocale>{{"fr", "FR"}, {"ja", std::nullopt}});
  const fs::path path = dir_ / "settings.toml";
  ASSERT_TRUE(store.file);
  EXPECT_EQ(store.file->path(), path);
  EXPECT_EQ(read_file(path), settings_text(UserSettings{}, test_support::key_name));
  EXPECT_EQ(out_, "Settings file path: Some(\"" + path.string() + "\")\n");
  EXPECT_EQ(err_, "");
  EXPECT_EQ(locale_, "ja");
  // Comparing the whole listing also shows that the write left no helper file in the folder.
  EXPECT_EQ(folder_names(), std::vector<std::string>{"settings.toml"});
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mask can only be read by setting it, so it is set to 0 and put back at once. With a mask
  // of 022 the expected mode is 0666 & ~022 = 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

TEST_F(SettingsStoreTest, NoUserDataDirectoryKeepsDefaultsSilently) {
  const SettingsStore store = open(std::nullopt);
  EXPECT_FALSE(store.file);
  EXPECT_EQ(out_, "");
  EXPECT_FALSE(locale_);
  // The store still works in memory without a directory; only saving reports that there is nowhere
  // to write.
  const auto saved = save_settings(store);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, SettingsWriteError::Kind::NoFile);
  EXPECT_EQ(saved.error().message, "No file configured");
}

TEST_F(SettingsStoreTest, EmbeddedFileCannotBeWritten) {
  SettingsStore store = open(dir_);
  // The store now has a file, but one with no place on disk, so the failure is Io and not NoFile.
  store.file = PersistentFile::embedded("settings.toml");
  const auto saved = save_settings(store);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, SettingsWriteError::Kind::Io);
  EXPECT_EQ(saved.error().message, "Cannot write to non-filesystem PersistentFile");
}

TEST_F(SettingsStoreTest, ValidFileReplacesDefaultsAndIsNotRewritten) {
  const fs::path path = dir_ / "settings.toml";
  UserSettings wanted;
  // The values set here must differ from the defaults, or the comparison would also pass if the
  // file were ignored.
  wanted.system.language.value = InterfaceLanguage::Chinese;
  wanted.camera_control.rotation_speed.value = 2.25f;
  wanted.keymap.find("document_save")->binding = KeymapBinding::combination(22, false, true, true);
  // Padding shows that the file is left as it is.
  const std::string text = "# mine\n" + settings_text(wanted, test_support::key_name);
  write_file(path, text);
  const SettingsStore store = open(dir_);
  EXPECT_EQ(*store.settings->borrow(), wanted);
  EXPECT_EQ(read_file(path), text);
  EXPECT_EQ(locale_, "zh");
  EXPECT_EQ(err_, "");
}

TEST_F(SettingsStoreTest, RejectedFileIsSetAsideNotOverwritten) {
  const fs::path path = dir_ / "settings.toml";
  // The last two texts are well-formed TOML and are still rejected, so a file that lacks the
  // expected tables counts as unusable and is not filled in from the defaults.
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"not UTF-8", "[system]\nlanguage = \"\xff\"\n"},
      {"syntax error", "[system\n"},
      {"missing tables", "[system]\n"},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    // Each case needs a clean folder: the file kept by the previous case would still hold the name
    // ending in -2, and this one would get another name.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    write_file(path, c.text);
    // With the first name taken, the rejected file has to move on to .rejected-2, and the older
    // file must keep its text.
    write_file(dir_ / "settings.toml.rejected", "older");
    const SettingsStore store = open(dir_);
    EXPECT_EQ(*store.settings->borrow(), UserSettings{}) << c.name;
    // Start-up leaves the name free after the rename and writes no defaults there; the file comes
    // back only with the save at the end of the loop.
    EXPECT_FALSE(fs::exists(path)) << c.name;
    EXPECT_EQ(read_file(dir_ / "settings.toml.rejected-2"), c.text) << c.name;
    EXPECT_EQ(read_file(dir_ / "settings.toml.rejected"), "older") << c.name;
    EXPECT_NE(err_.find("Settings file " + path.string() + " cannot be used ("), std::string::npos) << err_;
    EXPECT_NE(err_.find("kept as " + (dir_ / "settings.toml.rejected-2").string()), std::string::npos) << err_;
    EXPECT_EQ(out_, "Settings file path: Some(\"" + path.string() + "\")\n");
    EXPECT_EQ(locale_, "en");
    // The next change writes a fresh file beside the kept one.
    ASSERT_TRUE(save_settings(store));
    EXPECT_EQ(read_file(path), settings_text(UserSettings{}, test_support::key_name));
  }
}

TEST_F(SettingsStoreTest, FolderAtThePathStaysAndWritesFail) {
  const fs::path path = dir_ / "settings.toml";
  // The folder has contents, so replacing or clearing it would lose something. It is expected to
  // stay in place under its own name, with no rejected copy.
  fs::create_directories(path / "inside");
  const SettingsStore store = open(dir_);
  EXPECT_TRUE(fs::is_directory(path / "inside"));
  EXPECT_EQ(*store.settings->borrow(), UserSettings{});
  EXPECT_NE(err_.find("cannot be used"), std::string::npos);
  const auto saved = save_settings(store);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, SettingsWriteError::Kind::Io);
  EXPECT_EQ(folder_names(), std::vector<std::string>{"settings.toml"});
}

TEST_F(SettingsStoreTest, SaveWhileHeldForWritingWritesNothing) {
  const SettingsStore store = open(dir_);
  const fs::path path = dir_ / "settings.toml";
  const std::string before = read_file(path);
  {
    // The guard has to live across the save, since it is what makes the save's own borrow fail.
    // The inner scope releases it, and the edit made through it then reaches the file with the
    // second save.
    auto hold = store.settings->borrow_mut();
    hold->theme.theme_variant.value = ThemeVariant::Light;
    const auto saved = save_settings(store);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, SettingsWriteError::Kind::Borrow);
    EXPECT_EQ(saved.error().message, "already mutably borrowed");
  }
  EXPECT_EQ(read_file(path), before);
  ASSERT_TRUE(save_settings(store));
  EXPECT_NE(read_file(path).find("theme_variant = \"Light\"\n"), std::string::npos);
  EXPECT_EQ(folder_names(), std::vector<std::string>{"settings.toml"});
}

TEST_F(SettingsStoreTest, LinkedFileIsWrittenThroughTheLink) {
  const fs::path path = dir_ / "settings.toml";
  fs::create_directories(dir_ / "dotfiles");
  write_file(dir_ / "dotfiles" / "real.toml", default_text());
  // A relative link target is resolved from the folder holding the link, so this one points at
  // dir_/dotfiles/real.toml.
  fs::create_symlink(fs::path("dotfiles") / "real.toml", path);
  const SettingsStore store = open(dir_);
  store.settings->borrow_mut()->theme.theme_spacing.value = ThemeSpacing::Compact;
  ASSERT_TRUE(save_settings(store));
  // Renaming a new file over the path would turn the link into a plain file and leave real.toml
  // with the old text.
  EXPECT_TRUE(fs::is_symlink(path));
  EXPECT_NE(read_file(dir_ / "dotfiles" / "real.toml").find("theme_spacing = \"Compact\"\n"), std::string::npos);
  EXPECT_EQ(folder_names(), (std::vector<std::string>{"dotfiles", "settings.toml"}));
}

TEST_F(SettingsStoreTest, RejectedFileBehindALinkIsSetAsideAndSurvivesAChange) {
  const fs::path path = dir_ / "settings.toml";
  const fs::path real = dir_ / "dotfiles" / "real.toml";
  const std::string mine = "# my own settings\n[system\n";
  fs::create_directories(real.parent_path());
  write_file(real, mine);
  fs::create_symlink(fs::path("dotfiles") / "real.toml", path);
  const SettingsStore store = open(dir_);
  EXPECT_EQ(*store.settings->borrow(), UserSettings{});
  // The text is kept beside the link's target, not beside the link, and the message names that
  // place.
  EXPECT_EQ(read_file(dir_ / "dotfiles" / "real.toml.rejected"), mine);
  EXPECT_NE(err_.find("kept as " + (dir_ / "dotfiles" / "real.toml.rejected").string()), std::string::npos) << err_;
  store.settings->borrow_mut()->theme.theme_spacing.value = ThemeSpacing::Compact;
  ASSERT_TRUE(save_settings(store));
  EXPECT_EQ(read_file(dir_ / "dotfiles" / "real.toml.rejected"), mine);
  EXPECT_NE(read_file(path).find("theme_spacing = \"Compact\"\n"), std::string::npos);
}

TEST_F(SettingsStoreTest, RejectedFileThatCannotBeSetAsideIsNeverWritten) {
  const std::string mine = "[system\n";
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked);
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "dotfiles");
    const fs::path path = dir_ / "settings.toml";
    const fs::path real = linked ? dir_ / "dotfiles" / "real.toml" : path;
    write_file(real, mine);
    if (linked) fs::create_symlink(real, path);
    // Every name a rejected file may take is in use, so the rename fails even for root.
    for (int n = 1; n <= 100; ++n) {
      // The names run from .rejected for n = 1 and .rejected-2 for n = 2 up to .rejected-100.
      write_file(real.string() + (n == 1 ? ".rejected" : ".rejected-" + std::to_string(n)), "older");
    }
    const SettingsStore store = open(dir_);
    EXPECT_EQ(*store.settings->borrow(), UserSettings{});
    EXPECT_NE(err_.find("settings will not be saved this session"), std::string::npos) << err_;
    store.settings->borrow_mut()->theme.theme_spacing.value = ThemeSpacing::Compact;
    const auto saved = save_settings(store);
    ASSERT_FALSE(saved);
    // NoFile shows that start-up dropped the file from the store, so this save has no path through
    // which it could overwrite the user's text.
    EXPECT_EQ(saved.error().kind, SettingsWriteError::Kind::NoFile);
    EXPECT_EQ(read_file(real), mine);
    EXPECT_EQ(fs::is_symlink(path), linked);
  }
}

TEST_F(SettingsStoreTest, DeeplyNestedFileIsSetAsideAndDefaultsAreUsed) {
  // One dotted key of 60,000 parts once overflowed the TOML reader's stack.
  std::string key = "a";
  // The key grows to 1 + 2 * 60,000 = 120,001 characters. The message checked below shows that it
  // is turned down for its depth.
  for (int i = 0; i < 60000; ++i) key += ".a";
  const std::string text = "[system]\n" + key + " = 1\n";
  const fs::path path = dir_ / "settings.toml";
  write_file(path, text);
  const SettingsStore store = open(dir_);
  EXPECT_EQ(*store.settings->borrow(), UserSettings{});
  EXPECT_EQ(read_file(dir_ / "settings.toml.rejected"), text);
  EXPECT_NE(err_.find("nested deeper than 64 levels"), std::string::npos) << err_;
}

TEST_F(SettingsStoreTest, SpecialFilesAreRefusedWithoutWaiting) {
  const fs::path path = dir_ / "settings.toml";
  // A FIFO would block the start-up until some writer came; /proc/self/pagemap says it is
  // empty and never ends.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  SettingsStore store = open(dir_);
  EXPECT_EQ(*store.settings->borrow(), UserSettings{});
  EXPECT_NE(err_.find("(not a regular file)"), std::string::npos) << err_;
  // The link needs a free name, and remove accepts a path that no longer exists.
  fs::remove(path);
  fs::create_symlink("/proc/self/pagemap", path);
  store = open(dir_);
  EXPECT_EQ(*store.settings->borrow(), UserSettings{});
  EXPECT_NE(err_.find("(grew while being read)"), std::string::npos) << err_;
  EXPECT_TRUE(fs::is_symlink(path));
}

TEST_F(SettingsStoreTest, FailedWriteKeepsTheOldFile) {
  const SettingsStore store = open(dir_);
  const fs::path path = dir_ / "settings.toml";
  const std::string before = read_file(path);
  store.settings->borrow_mut()->tool.modal_tweak_direction.value = ModalTweakDirection::Vertical;
  // A file-size limit makes the write fail part-way, even for root.
  rlimit old_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit small = old_limit;
  // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
  // soft one again without special rights.
  small.rlim_cur = 16;
  // Going over the limit raises SIGXFSZ, which ends the process by default. Once it is ignored,
  // the write returns an error instead.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is only stored here. The limit and the handler are put back before it is checked,
  // because a failing ASSERT returns at once and would leave them in force for later tests.
  const auto saved = save_settings(store);
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, SettingsWriteError::Kind::Io);
  EXPECT_EQ(read_file(path), before);
  // The partly written data must be gone as well, not left under another name.
  EXPECT_EQ(folder_names(), std::vector<std::string>{"settings.toml"});
}

}  // namespace
}  // namespace orvel::settings
