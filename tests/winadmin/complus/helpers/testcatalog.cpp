// An administration catalog for the COM+ tests, since Wine has none: an in-process server that
// the tests register under the catalog's ProgID. It answers the catalog's members by name
// through IDispatch, as the real catalog does (methods need DISPATCH_METHOD, properties
// DISPATCH_PROPERTYGET), and appends one line per call to the file named by PK_CATALOG_LOG.
//   PK_CATALOG_APPS  the application names the "Applications" collection holds, '|'-separated
//   PK_CATALOG_FAIL  a member name: that member raises an exception (CatalogFailureCode, with
//                    the description "The catalog refused <member>")
#include <windows.h>
#include <oaidl.h>
#include <oleauto.h>

#include <string>
#include <vector>

// {6A1C9B52-3E7D-4F0A-9C21-5B8E2D4F7A13}
static const CLSID kCatalogClsid = {0x6a1c9b52, 0x3e7d, 0x4f0a, {0x9c, 0x21, 0x5b, 0x8e, 0x2d, 0x4f, 0x7a, 0x13}};
static const HRESULT kCatalogFailureCode = static_cast<HRESULT>(0x80110401);  // COMADMIN_E_OBJECTERRORS

namespace {

volatile LONG g_objects = 0;

std::string Env(const char* name) {
  char buffer[4096];
  DWORD n = GetEnvironmentVariableA(name, buffer, sizeof(buffer));
  return n > 0 && n < sizeof(buffer) ? std::string(buffer, n) : std::string();
}

std::string Narrow(const wchar_t* s, int len) {
  if (!s || len <= 0) return {};
  int n = WideCharToMultiByte(CP_ACP, 0, s, len, nullptr, 0, nullptr, nullptr);
  std::string out(n, '\0');
  WideCharToMultiByte(CP_ACP, 0, s, len, out.data(), n, nullptr, nullptr);
  return out;
}

BSTR Wide(const std::string& s) {
  int n = MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  BSTR b = SysAllocStringLen(nullptr, n);
  MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), b, n);
  return b;
}

void Record(const std::string& line) {
  std::string path = Env("PK_CATALOG_LOG");
  if (path.empty()) return;
  HANDLE f = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  std::string text = line + "\r\n";
  DWORD written = 0;
  WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(f);
}

// The single argument: text only when it went out as a BSTR, an index as anything that
// converts to an integer.
bool TextArg(DISPPARAMS* p, std::string& out) {
  if (!p || p->cArgs != 1 || p->rgvarg[0].vt != VT_BSTR) return false;
  out = Narrow(p->rgvarg[0].bstrVal, static_cast<int>(SysStringLen(p->rgvarg[0].bstrVal)));
  return true;
}

bool IntArg(DISPPARAMS* p, LONG& out) {
  if (!p || p->cArgs != 1) return false;
  VARIANT v;
  VariantInit(&v);
  if (FAILED(VariantChangeType(&v, &p->rgvarg[0], 0, VT_I4))) return false;
  out = v.lVal;
  return true;
}

struct Member {
  const wchar_t* name;
  bool property;
};

// IDispatch by member name over a fixed member table.
class DispObject : public IDispatch {
 public:
  explicit DispObject(std::vector<Member> members) : members_(std::move(members)) { InterlockedIncrement(&g_objects); }
  virtual ~DispObject() { InterlockedDecrement(&g_objects); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
  ULONG STDMETHODCALLTYPE Release() override {
    LONG n = InterlockedDecrement(&refs_);
    if (n == 0) delete this;
    return n;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
      ids[i] = DISPID_UNKNOWN;
      for (size_t m = 0; m < members_.size(); ++m) {
        if (_wcsicmp(names[i], members_[m].name) == 0) ids[i] = static_cast<DISPID>(m + 1);
      }
      if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO* info, UINT*) override {
    if (id < 1 || static_cast<size_t>(id) > members_.size()) return DISP_E_MEMBERNOTFOUND;
    const Member& m = members_[static_cast<size_t>(id - 1)];
    if (!(flags & (m.property ? DISPATCH_PROPERTYGET : DISPATCH_METHOD))) return DISP_E_MEMBERNOTFOUND;
    std::string memberName = Narrow(m.name, static_cast<int>(wcslen(m.name)));
    if (Env("PK_CATALOG_FAIL") == memberName) {
      Record("Fail " + memberName);
      if (!info) return kCatalogFailureCode;
      *info = EXCEPINFO{};
      info->bstrSource = Wide("PK test catalog");
      info->bstrDescription = Wide("The catalog refused " + memberName);
      info->scode = kCatalogFailureCode;
      return DISP_E_EXCEPTION;
    }
    if (result) VariantInit(result);
    return Call(static_cast<int>(id - 1), params, result);
  }

 protected:
  virtual HRESULT Call(int member, DISPPARAMS* params, VARIANT* result) = 0;

 private:
  std::vector<Member> members_;
  LONG refs_ = 1;
};

class Application : public DispObject {
 public:
  explicit Application(std::string name) : DispObject({{L"Name", true}}), name_(std::move(name)) {}

 protected:
  HRESULT Call(int, DISPPARAMS*, VARIANT* result) override {
    Record("Name");
    if (result) {
      result->vt = VT_BSTR;
      result->bstrVal = Wide(name_);
    }
    return S_OK;
  }

 private:
  std::string name_;
};

class Collection : public DispObject {
 public:
  Collection() : DispObject({{L"Populate", false}, {L"Count", true}, {L"Item", true}}) {}

 protected:
  HRESULT Call(int member, DISPPARAMS* params, VARIANT* result) override {
    switch (member) {
      case 0: {
        Record("Populate");
        names_.clear();
        std::string apps = Env("PK_CATALOG_APPS");
        size_t pos = 0;
        while (!apps.empty() && pos <= apps.size()) {
          size_t bar = apps.find('|', pos);
          if (bar == std::string::npos) bar = apps.size();
          names_.push_back(apps.substr(pos, bar - pos));
          pos = bar + 1;
        }
        return S_OK;
      }
      case 1:
        Record("Count");
        if (result) {
          result->vt = VT_I4;
          result->lVal = static_cast<LONG>(names_.size());
        }
        return S_OK;
      default: {
        LONG index = 0;
        if (!IntArg(params, index)) return DISP_E_BADPARAMCOUNT;
        Record("Item " + std::to_string(index));
        if (index < 0 || static_cast<size_t>(index) >= names_.size()) return DISP_E_BADINDEX;
        if (result) {
          result->vt = VT_DISPATCH;
          result->pdispVal = new Application(names_[static_cast<size_t>(index)]);
        }
        return S_OK;
      }
    }
  }

 private:
  std::vector<std::string> names_;
};

class Catalog : public DispObject {
 public:
  Catalog()
      : DispObject({{L"Connect", false},
                    {L"GetCollection", false},
                    {L"StartApplication", false},
                    {L"ShutdownApplication", false}}) {
    Record("Create");
  }

 protected:
  HRESULT Call(int member, DISPPARAMS* params, VARIANT* result) override {
    static const char* const names[] = {"Connect", "GetCollection", "StartApplication", "ShutdownApplication"};
    std::string arg;
    if (!TextArg(params, arg)) return DISP_E_TYPEMISMATCH;
    Record(std::string(names[member]) + " [" + arg + "]");
    if (member == 1) {
      if (arg != "Applications") return E_INVALIDARG;
      if (result) {
        result->vt = VT_DISPATCH;
        result->pdispVal = new Collection();
      }
    }
    return S_OK;
  }
};

class Factory : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
      *out = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    Catalog* c = new Catalog();
    HRESULT hr = c->QueryInterface(riid, out);
    c->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

Factory g_factory;

}  // namespace

extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** out) {
  if (!IsEqualCLSID(clsid, kCatalogClsid)) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(riid, out);
}

extern "C" HRESULT WINAPI DllCanUnloadNow() { return g_objects == 0 ? S_OK : S_FALSE; }
