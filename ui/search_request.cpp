/*
 * Cuts the typed location text into its parts and tests them with the caller's is_folder, so that
 * nothing here touches the file system itself.
 */
#include "ui/search_request.h"

#include "platform/plain_text.h"

namespace veridune::ui {

std::vector<std::wstring> SplitLocations(const std::wstring& location_text) {
  std::wstring text = TrimSpaces(location_text);
  std::vector<std::wstring> locations;
  if (text.empty()) return locations;
  // With the closing ";" the last location ends like the others: "C:\;D:\" gives two locations,
  // and ";" alone gives one, an empty one.
  if (text.back() != L';') text += L';';
  std::size_t start = 0;
  for (std::size_t end = text.find(L';'); end != std::wstring::npos; end = text.find(L';', start)) {
    locations.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return locations;
}

bool AllLocationsExist(const std::wstring& location_text,
                       const std::function<bool(const std::wstring&)>& is_folder) {
  for (const std::wstring& location : SplitLocations(location_text)) {
    if (!is_folder(location)) return false;
  }
  return true;
}

LocationCheck CheckLocations(const std::wstring& location_text,
                             const std::function<bool(const std::wstring&)>& is_folder) {
  // Needed first: with no locations, the loop of AllLocationsExist finds nothing that fails and
  // would answer true.
  if (TrimSpaces(location_text).empty()) return LocationCheck::kEmpty;
  return AllLocationsExist(location_text, is_folder) ? LocationCheck::kValid
                                                     : LocationCheck::kMissing;
}

}  // namespace veridune::ui
