/// \file
/// COM+ (Component Services) applications on the local computer or a named one: whether COM+
/// administration is there, whether an application exists, and starting and shutting one
/// down. The Windows administration catalog is driven by member name through late-bound
/// automation, so nothing of its type library is compiled in. The calling thread must have
/// COM initialised.
#pragma once
#include "base/version.h"
#include <string>
#include <string_view>

#include "diagnostics/objectdbg.h"
#include "runtime/automation.h"

namespace winutil {

/// The ProgID of the COM+ administration catalog.
inline constexpr const char* kCatalogProgId = "COMAdmin.COMAdminCatalog";

/// A traced client of the COM+ catalog of one machine.
class TComponentServices : public TObjectDbg {
  PK_TRACED_CLASS(TComponentServices)
 public:
  /// No catalog yet: it is made on first use.
  TComponentServices();
  TComponentServices(const TComponentServices&) = delete;
  TComponentServices& operator=(const TComponentServices&) = delete;

 protected:
  ~TComponentServices() override;

 public:

  /// The catalog object; empty until the first operation needs it.
  TOleVariant Catalog;
  /// The machine Catalog is connected to; empty for the local computer.
  std::string ConnectedMachine;
  /// The machine the next operation is meant for; empty for the local computer.
  std::string MachineName;

  /// False exactly when the catalog cannot be made (an automation error); other errors pass.
  bool MTSSupported();
  /// Whether an application of the name exists on MachineName (names compared trimmed and
  /// ignoring case).
  /// \throws EOleError (EOleSysError with the HRESULT, EOleException with the catalog's own
  ///         description) when the catalog cannot be made, connected to MachineName, or read.
  bool MTSIsApplicationExists(std::string_view applicationName);
  /// The same, giving the name as the catalog lists it (empty when there is none).
  /// \throws EOleError as the other form.
  bool MTSIsApplicationExists(std::string_view applicationName, std::string& foundName);
  /// Starts the application (StartApplication) on MachineName.
  /// \throws EOleException with the catalog's description when the application is missing or
  ///         does not start; EOleError as MTSIsApplicationExists for the catalog itself.
  void MTSRunApplication(std::string_view applicationName);
  /// Shuts the application down (ShutdownApplication) on MachineName.
  /// \throws EOleException with the catalog's description when the catalog refuses; EOleError
  ///         as MTSIsApplicationExists for the catalog itself.
  void MTSStopApplication(std::string_view applicationName);

 private:
  /// The catalog, made on first use; with connect, connected to MachineName when that is not
  /// the machine it is connected to.
  IDispatch* GetCatalog(bool connect);
};

/// The calling thread's instance, made on first use in the thread; null after the library's
/// clean-up.
TComponentServices* ComponentServices();

}  // namespace winutil
