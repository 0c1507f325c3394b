#pragma once

// Apart from the application fixture, so that a test needing only a folder does not compile
// the whole application.

#include <filesystem>

namespace orvel::testing {

// A folder of its own for each test, removed afterwards.
std::filesystem::path make_test_folder();

}  // namespace orvel::testing
