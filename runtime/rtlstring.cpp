/*
 * Implements the counted strings on the process heap. Callers hold only the address of the first
 * character, and the functions step back over the header to reach the count and the length.
 */
#include "runtime/rtlstring.h"

#include <windows.h>

#include <cstddef>
#include <new>

namespace {

struct Header {
  LONG ref;
  int32_t len;
};

Header* HeaderOf(const char* s) { return reinterpret_cast<Header*>(const_cast<char*>(s)) - 1; }

}  // namespace

char* RtlStrNew(const char* p, int32_t len) {
  if (len <= 0) return nullptr;
  // For 5 bytes this asks for 8 + 5 + 1 = 14: header, text and NUL.
  auto* h = static_cast<Header*>(HeapAlloc(GetProcessHeap(), 0, sizeof(Header) + len + 1));
  if (!h) throw std::bad_alloc();
  h->ref = 1;
  h->len = len;
  char* text = reinterpret_cast<char*>(h + 1);
  // With a null p the characters stay uninitialised, for the caller to fill.
  if (p) std::memcpy(text, p, len);
  text[len] = '\0';
  return text;
}

void RtlStrAddRef(const char* s) {
  if (!s) return;
  Header* h = HeaderOf(s);
  if (h->ref < 0) return;
  InterlockedIncrement(&h->ref);
}

void RtlStrRelease(const char* s) {
  if (!s) return;
  Header* h = HeaderOf(s);
  if (h->ref < 0) return;
  // The interlocked result decides who frees: only the thread that brings the count to 0.
  if (InterlockedDecrement(&h->ref) == 0) HeapFree(GetProcessHeap(), 0, h);
}

void RtlStrAssign(char** field, const char* value) {
  char* next = const_cast<char*>(value);
  // The copy starts with count 1, which the field owns, so no further reference is taken.
  if (value && HeaderOf(value)->ref < 0) {
    next = RtlStrNew(value, HeaderOf(value)->len);
  } else {
    RtlStrAddRef(value);
  }
  // Release after taking the new reference: assigning a field to itself must not free it.
  char* old = *field;
  *field = next;
  RtlStrRelease(old);
}

void RtlStrClear(char** field) {
  char* old = *field;
  *field = nullptr;
  RtlStrRelease(old);
}

int32_t RtlStrRefCount(const char* s) { return s ? HeaderOf(s)->ref : 0; }

int32_t RtlStrLength(const char* s) { return s ? HeaderOf(s)->len : 0; }

static_assert(offsetof(RtlConstStr<2>, text) == 8, "constant text must follow count and length");
