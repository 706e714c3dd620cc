// The JSON's `within`: every key always there, null where the piece has no such thing, and a
// name that is no UTF-8 as U+FFFD with its exact bytes beside it, on every system.
#include "cli/within_report.h"

#include <gtest/gtest.h>

#include "tests/support/base64.h"

namespace veridune::cli {
namespace {

TEST(WithinReportTest, AFileAStretchAndANameThatIsNoUtf8) {
  filesystems::Within file;
  file.volume = 1048576;
  file.file_system = "ntfs";
  file.path = "/docs/photo.jpg:hidden";
  file.meta = 64;
  file.allocated = false;
  EXPECT_EQ(WithinJson(file).dump(),
            R"({"volume":1048576,"filesystem":"ntfs","path":"/docs/photo.jpg:hidden","meta":64,)"
            R"("allocated":false,"area":"file"})");

  filesystems::Within stretch;
  stretch.volume = 0;
  stretch.area = "volume";
  EXPECT_EQ(WithinJson(stretch).dump(),
            R"({"volume":0,"filesystem":null,"path":null,"meta":null,"allocated":null,)"
            R"("area":"volume"})");

  filesystems::Within odd = file;
  odd.path = std::string("/\xff\xfe.bin");
  const nlohmann::ordered_json json = WithinJson(odd);
  EXPECT_EQ(json["path"], "/\xEF\xBF\xBD\xEF\xBF\xBD.bin");
  EXPECT_EQ(testing::DecodeBase64(json["path_base64"]), "/\xff\xfe.bin");
  EXPECT_FALSE(WithinJson(file).contains("path_base64"));
}

}  // namespace
}  // namespace veridune::cli
