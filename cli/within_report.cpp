#include "cli/within_report.h"

#include "cli/json_path.h"

namespace veridune::cli {

nlohmann::ordered_json WithinJson(const filesystems::Within& within) {
  using Json = nlohmann::ordered_json;
  Json json;
  json["volume"] = within.volume;
  json["filesystem"] = within.file_system ? Json(*within.file_system) : Json(nullptr);
  if (within.path) {
    PutBytesPath(json, "path", *within.path);
  } else {
    json["path"] = nullptr;
  }
  json["meta"] = within.meta ? Json(*within.meta) : Json(nullptr);
  json["allocated"] = within.allocated ? Json(*within.allocated) : Json(nullptr);
  json["area"] = within.area;
  return json;
}

}  // namespace veridune::cli
