#include "runtime/stringlist.h"

namespace winutil {

namespace {

[[noreturn]] void RaiseIndexError(int32_t index) {
  throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

}  // namespace

int32_t TStringList::Add(std::string_view s) {
  items_.emplace_back(s);
  return Count() - 1;
}

const std::string& TStringList::Get(int32_t index) const {
  if (index < 0 || index >= Count()) RaiseIndexError(index);
  return items_[static_cast<size_t>(index)];
}

void TStringList::Put(int32_t index, std::string_view s) {
  if (index < 0 || index >= Count()) RaiseIndexError(index);
  items_[static_cast<size_t>(index)].assign(s);
}

}  // namespace winutil
