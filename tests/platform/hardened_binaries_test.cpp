// The executables and DLLs of this build, as they lie beside the tests, carry the protections
// that the linker was asked for.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "built_images.h"
#include "tests/platform/pe_image.h"
#include "tests/support/temp_folder.h"

namespace veridune::testing {
namespace {

std::filesystem::path OwnFolder() {
  wchar_t path[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
  return std::filesystem::path(std::wstring(path, length)).parent_path();
}

TEST(HardenedBinariesTest, EveryBuiltImageHasAslrDepAndNoWritableCode) {
  ASSERT_GE(std::size(kBuiltImages), 3u);  // at least these tests, the CLI and the DLL probe
  for (const char* relative : kBuiltImages) {
    SCOPED_TRACE(relative);
    const std::vector<std::uint8_t> bytes = ReadWholeFile((OwnFolder() / relative).native());
    ASSERT_FALSE(bytes.empty()) << "missing or unreadable";
    std::string error;
    const std::optional<PeImage> image = ReadPeImage(bytes, &error);
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(MissingProtections(*image), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace veridune::testing
