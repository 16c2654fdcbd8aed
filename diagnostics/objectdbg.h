/// \file
/// Traced objects and the object trace file.
///
/// When the temporary directory holds the marker file "<module base name>.$s$", every traced
/// object writes a record when it is made and when it is freed, and running counts per kind of
/// resource are kept; the library's unload writes a summary that ends in MEMLEAK when anything
/// is left. Records are appended to `<temp>\<base name><yyyy><mm>.log`.
#pragma once
#include "base/version.h"
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>

namespace winutil {

/// Trace kinds: 0 the library itself (the summary), 4 objects; 1..10 are counted.
enum TraceKind : uint8_t {
  tkAppl = 0, tkMemr, tkVdyn, tkPdyn, tkObjc, tkHndl, tkGmem, tkHmem, tkLmem, tkVmem, tkCust,
};

/// True when the marker file was there at the first call: traced objects write their records.

bool ObjectTracingEnabled();
/// Appends one record to the trace file and updates the kind's counters.
void TraceRecord(uint8_t kind, bool isFree, std::string_view tag, int32_t size, const void* address,
                 std::string_view text);

/// A local time: a SYSTEMTIME's fields.
struct TraceTime {
  ///@{
  /// A field of the local time.
  int year, month, day, hour, minute, second, millisecond;
  ///@}
};
/// The record line without its CR LF, for a given local time.
std::string FormatTraceRecord(const TraceTime& t, uint8_t kind, bool isFree, std::string_view tag,
                              int32_t size, const void* address, std::string_view text);
/// The summary text of the counters (kinds 1 to 10), as written at unload.
std::string TraceSummary();
/// The base name of a module's file name: after the last "\" or ":", without the part from the
/// last dot on; "$" when that is empty or does not fit.
std::string TraceBaseName(std::string_view moduleFileName);

// Traced base of the library's service objects. Traced objects are made with new and freed
// through std::unique_ptr; a class names itself with PK_TRACED_CLASS(Name) and passes
// TracedAs<Name>{} to this constructor, so records carry its plain name and its instance size.
/// The tag that passes a traced class's name and size to TObjectDbg's constructor.
template <class T>
struct TracedAs {};

/// Traced base of the library's service objects. Traced objects are made with new and freed
/// through std::unique_ptr; a class names itself with PK_TRACED_CLASS(Name) and passes
/// TracedAs<Name>{} to this constructor, so records carry its plain name and its instance size.
/// TObjectDbg is the first base of a traced class, so that a constructor that throws always
/// finds it made.
class TObjectDbg {
 public:
  /// A traced TObjectDbg, made with new like the traced classes (its destructor is protected,
  /// so one on the stack or as a member, which would never write its FREE record, does not
  /// compile).
  TObjectDbg() : TObjectDbg(kClassName, sizeof(TObjectDbg)) {}
  /// The FREE record is written while the object is still whole, then it is destroyed.
  void operator delete(TObjectDbg* p, std::destroying_delete_t);
  /// Allocates with the global operator new; the usual release below is its pair.
  static void* operator new(std::size_t size) { return ::operator new(size); }
  /// The usual release, which only a constructor that throws reaches (delete expressions pick
  /// the destroying form): the FREE record balances the INIT one, then the memory goes.
  static void operator delete(void* p) { ReleaseUnconstructed(p, kClassName, sizeof(TObjectDbg)); }

  static constexpr const char* kClassName = "TObjectDbg";  ///< The plain class name.
  static constexpr const char* kTraceTag = "KGLBOBJC";  ///< The tag of the objects' records.
  /// The plain name of the object's class.
  virtual const char* ClassName() const { return kClassName; }
  /// The object's instance size.
  virtual int32_t InstanceSize() const { return sizeof(TObjectDbg); }

 protected:
  virtual ~TObjectDbg() = default;
  friend struct std::default_delete<TObjectDbg>;
  template <class T>
  /// For a descendant T: records carry T's name and size.
  explicit TObjectDbg(TracedAs<T>) : TObjectDbg(T::kClassName, sizeof(T)) {}
  /// The memory of an object whose constructor threw after this base was made (and had written
  /// its INIT record): the FREE record balances it, then the memory is released.
  static void ReleaseUnconstructed(void* p, const char* className, int32_t size);

 private:
  TObjectDbg(const char* className, int32_t size);
};

/// The name and size of a traced class that is made only by value (never with new).
#define PK_TRACED_VALUE_CLASS(Name)                                        \
 public:                                                                   \
  static constexpr const char* kClassName = #Name;                         \
  const char* ClassName() const override { return kClassName; }            \
  int32_t InstanceSize() const override { return sizeof(Name); }           \
                                                                           \
 private:

/// The same for a class made with new: its allocation and release, so that a constructor that
/// throws writes the FREE record under this class's name and size. The class declares its
/// destructor protected, so that it cannot be made on the stack or as a member, where it would
/// never write its FREE record; std::unique_ptr may still delete it.
#define PK_TRACED_CLASS(Name)                                                                     \
  PK_TRACED_VALUE_CLASS(Name)                                                                  \
  friend struct std::default_delete<Name>;                                                     \
                                                                                               \
 public:                                                                                       \
  static void* operator new(std::size_t size) {                                                \
    static_assert(!std::is_destructible_v<Name>, #Name ": declare the destructor protected");  \
    return ::winutil::TObjectDbg::operator new(size);                                               \
  }                                                                                            \
  void operator delete(Name* p, std::destroying_delete_t d) { ::winutil::TObjectDbg::operator delete(p, d); } \
  static void operator delete(void* p) { ReleaseUnconstructed(p, kClassName, sizeof(Name)); }  \
                                                                                               \
 private:

}  // namespace winutil
