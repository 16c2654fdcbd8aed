/// \file
/// The runtime's string list: an ordered list of byte strings that keeps duplicates, in the
/// order they were added.
#pragma once
#include "base/version.h"
#include <cstdint>
#include "base/exception.h"
#include <string>
#include <string_view>
#include <vector>

namespace winutil {

/// Raised for an index outside the list: "List index out of bounds (<index>)".
class EListError : public Exception {
 public:
  using Exception::Exception;
};

/// An ordered list of byte strings that keeps duplicates.
class TStringList {
 public:
  /// An empty list.
  TStringList() = default;
  virtual ~TStringList() = default;
  TStringList(const TStringList&) = delete;
  TStringList& operator=(const TStringList&) = delete;

  /// Appends at the end; returns the new item's index.
  int32_t Add(std::string_view s);
  /// The number of items.
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  /// Item index (0 is the first); an index out of range raises EListError.
  const std::string& Get(int32_t index) const;
  /// Replaces item index; an index out of range raises EListError.
  void Put(int32_t index, std::string_view s);
  /// Removes every item.
  void Clear() { items_.clear(); }
  /// Item index, as Get.
  const std::string& operator[](int32_t index) const { return Get(index); }

 private:
  std::vector<std::string> items_;
};

}  // namespace winutil
