// A plain reference of the serialised debug settings, for the fuzz targets that read them:
// 13 length-prefixed fields (4-byte little-endian length, then the bytes) in record order,
// read front to back. A field that is missing, whose length is negative or runs past the end,
// leaves the list where it is and keeps the current value; so do all fields after it, which
// find the same bytes. Written from the format's description, with nothing of the library's
// field or integer helpers.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "diagnostics/debugsettings.h"

namespace winutil::test {

inline std::string RefRaw4(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// The first four bytes little-endian; fewer bytes are the low-order ones.
inline uint32_t RefInt4(std::string_view s) {
  uint32_t v = 0;
  for (size_t i = 0; i < s.size() && i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(s[i])) << (8 * i);
  return v;
}

inline std::string RefSerialize(const TDebugInfo& d) {
  std::string out;
  const auto field = [&out](std::string_view v) { out += RefRaw4(static_cast<uint32_t>(v.size())) + std::string(v); };
  field(std::string(1, static_cast<char>(d.Disabled)));
  field(std::string(1, static_cast<char>(d.OutputFlags)));
  field(std::string(1, static_cast<char>(d.StyleFlags)));
  field(std::string(1, static_cast<char>(d.NameFlags)));
  field(RefRaw4(d.OwnerWindow));
  field(d.Caption);
  field(d.LogFileName);
  field(d.WaitFileName);
  field(d.RequestFileName);
  field(d.AnswerFileName);
  field(RefRaw4(static_cast<uint32_t>(d.SkipCount)));
  field(d.DeclaredClasses);
  field(d.EnabledClasses.str());
  return out;
}

inline TDebugInfo RefDeserialize(std::string_view data, const TDebugInfo& current) {
  size_t pos = 0;
  // The next field's bytes, or the current value's own encoding when there is no whole field.
  const auto take = [&](const std::string& keep) {
    if (data.size() - pos < 4) return keep;
    const int32_t n = static_cast<int32_t>(RefInt4(data.substr(pos, 4)));
    if (n < 0 || static_cast<size_t>(n) > data.size() - pos - 4) return keep;
    const std::string value(data.substr(pos + 4, static_cast<size_t>(n)));
    pos += 4 + static_cast<size_t>(n);
    return value;
  };
  const auto byte = [&](uint8_t keep) {
    const std::string v = take(std::string(1, static_cast<char>(keep)));
    return v.empty() ? uint8_t{0} : static_cast<uint8_t>(v[0]);
  };
  TDebugInfo d;
  d.Disabled = byte(current.Disabled);
  d.OutputFlags = byte(current.OutputFlags);
  d.StyleFlags = byte(current.StyleFlags);
  d.NameFlags = byte(current.NameFlags);
  d.OwnerWindow = RefInt4(take(RefRaw4(current.OwnerWindow)));
  d.Caption = take(current.Caption);
  d.LogFileName = take(current.LogFileName);
  d.WaitFileName = take(current.WaitFileName);
  d.RequestFileName = take(current.RequestFileName);
  d.AnswerFileName = take(current.AnswerFileName);
  d.SkipCount = static_cast<int32_t>(RefInt4(take(RefRaw4(static_cast<uint32_t>(current.SkipCount)))));
  d.DeclaredClasses = take(current.DeclaredClasses);
  d.EnabledClasses = take(current.EnabledClasses.str());
  return d;
}

// Settings with every field away from its default, so that a field read from the wrong place
// or taken from the default shows.
inline TDebugInfo RefCurrentSettings() {
  TDebugInfo c;
  c.Disabled = 1;
  c.OutputFlags = 0x15;
  c.StyleFlags = 0x0A;
  c.NameFlags = 0x03;
  c.OwnerWindow = 0x00C0FFEE;
  c.Caption = "current";
  c.LogFileName = "C:\\logs\\current.log";
  c.WaitFileName = "wait";
  c.RequestFileName = "request";
  c.AnswerFileName = "answer";
  c.SkipCount = 3;
  c.DeclaredClasses = "WAPI REG";
  c.EnabledClasses = "WAPI";
  return c;
}

}  // namespace winutil::test
