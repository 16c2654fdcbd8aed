#include "runtime/stringlist.h"

#include <stdexcept>

namespace winutil {

int32_t TStringList::Add(std::string_view s) {
  items_.emplace_back(s);
  return Count() - 1;
}

const std::string& TStringList::Get(int32_t index) const {
  if (index < 0 || index >= Count()) throw std::out_of_range("List index out of bounds");
  return items_[static_cast<size_t>(index)];
}

void TStringList::Put(int32_t index, std::string_view s) {
  if (index < 0 || index >= Count()) throw std::out_of_range("List index out of bounds");
  items_[static_cast<size_t>(index)].assign(s);
}

}  // namespace winutil
