#include "editor_test_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "filesys/locations.h"
#include "product/product.h"

namespace orvel::testing {

namespace {

// Made before any test runs, so that the process's run folder lands in it; removed after
// the run folder went at exit.
struct CacheFolder {
  std::filesystem::path path;
  pid_t owner = ::getpid();  // forked test children leave it alone when they exit
  CacheFolder() {
    set_product(orvel_product());
    std::string tmpl = (std::filesystem::temp_directory_path() / "orvel-editor-test-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
    ::setenv("XDG_CACHE_HOME", path.c_str(), 1);
  }
  ~CacheFolder() {
    if (::getpid() != owner) return;
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

const CacheFolder cache_folder;

}  // namespace

const std::filesystem::path& test_cache_folder() { return cache_folder.path; }

std::filesystem::path history_runs_folder() { return cache_folder.path / application_id() / "history"; }

EditorState make_editor() { return EditorState("orv", nullptr); }

EditorFrameServices ServiceLog::services() {
  EditorFrameServices s;
  s.reset_tool_previews = [this](EditorState&) { calls.push_back("reset"); };
  s.render_display_blit = [this](EditorState&, const FrameContext&) {
    calls.push_back("blit");
    return true;
  };
  s.update_brush_preview = [this](EditorState&) { calls.push_back("brush"); };
  return s;
}

int ServiceLog::count(const std::string& name) const {
  return static_cast<int>(std::count(calls.begin(), calls.end(), name));
}

}  // namespace orvel::testing
