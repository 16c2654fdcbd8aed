#include "winadmin/complus.h"

#include "diagnostics/debuglog.h"
#include "threadstore/threadstore.h"
#include "text/strings.h"
#include "text/variant_win.h"

namespace winutil {

// GCC does not pair a class's operator new with its destroying delete and warns wrongly.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

TComponentServices::TComponentServices() : TObjectDbg(TracedAs<TComponentServices>{}) { DeclareDebugClass(kWapi); }

// Releasing the variant releases the catalog.
TComponentServices::~TComponentServices() = default;

IDispatch* TComponentServices::GetCatalog(bool connect) {
  if (Catalog.IsEmpty()) {
    Catalog = CreateOleObject(kCatalogProgId);
    // A new catalog is not connected to a named machine; an old name left here could make the test
    // below skip a needed Connect.
    ConnectedMachine.clear();
  }
  // Exact comparison: a machine is connected again whenever the name changes at all.
  if (connect && MachineName != ConnectedMachine) {
    TOleVariant machine(MachineName);
    DispatchInvoke(Catalog.Dispatch(), "Connect", DISPATCH_METHOD, {&machine});
    // Recorded only once Connect has returned, so after a failure the next operation tries again.
    ConnectedMachine = MachineName;
  }
  return Catalog.Dispatch();
}

bool TComponentServices::MTSSupported() {
  PK_DEBUG_LOG(kWapi, "MTSSupported");
  bool result = true;
  try {
    GetCatalog(false);
  } catch (const EOleError&) {
    result = false;
  }
  PK_DEBUG_LOG(kWapi, "MTSSupported-res", result);
  return result;
}

bool TComponentServices::MTSIsApplicationExists(std::string_view applicationName) {
  std::string foundName;
  return MTSIsApplicationExists(applicationName, foundName);
}

bool TComponentServices::MTSIsApplicationExists(std::string_view applicationName, std::string& foundName) {
  foundName.clear();
  PK_DEBUG_LOG(kWapi, "MTSIsApplicationExists", MachineName, applicationName);
  IDispatch* catalog = GetCatalog(true);
  TOleVariant collectionName("Applications");
  TOleVariant collection = DispatchInvoke(catalog, "GetCollection", DISPATCH_METHOD, {&collectionName});
  DispatchInvoke(collection.Dispatch(), "Populate", DISPATCH_METHOD);
  TOleVariant countValue = OleCall(collection.Dispatch(), "Count");
  TOleVariant count;
  OleCheck(VariantChangeType(count.get(), countValue.get(), 0, VT_I4));
  bool result = false;
  for (int32_t i = 0; i < (*count).lVal && !result; ++i) {
    TOleVariant index(i);
    TOleVariant item = OleGet(collection.Dispatch(), "Item", {&index});
    TOleVariant name = OleCall(item.Dispatch(), "Name");
    std::string listed = VariantToTextSafe(*name);
    result = CompareStrings(listed, applicationName, csIgnoreCase | csLocale | csTrim) == 0;
    if (result) foundName = std::move(listed);
  }
  PK_DEBUG_LOG(kWapi, "MTSIsApplicationExists-res", result);
  return result;
}

void TComponentServices::MTSRunApplication(std::string_view applicationName) {
  PK_DEBUG_LOG(kWapi, "MTSRunApplication", MachineName, applicationName);
  IDispatch* catalog = GetCatalog(true);
  TOleVariant name(applicationName);
  DispatchInvoke(catalog, "StartApplication", DISPATCH_METHOD, {&name});
}

void TComponentServices::MTSStopApplication(std::string_view applicationName) {
  PK_DEBUG_LOG(kWapi, "MTSStopApplication", MachineName, applicationName);
  IDispatch* catalog = GetCatalog(true);
  TOleVariant name(applicationName);
  DispatchInvoke(catalog, "ShutdownApplication", DISPATCH_METHOD, {&name});
}

TComponentServices* ComponentServices() { return ThreadSingleton<TComponentServices>::Get(); }

}  // namespace winutil
