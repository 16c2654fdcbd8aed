// The splash form: the product's picture, borderless, on top and centred, for about a second.
#pragma once
#include "runtime/forms.h"

class TfSplash : public TForm {
 public:
  explicit TfSplash(TComponent* owner);
  ~TfSplash() override;

  TImage* Image1;
  TTimer* Timer1;

  void FormCreate();
  void Timer1Timer(TTimer& sender);
  void FormCloseQuery(bool& canClose);
  void FormClose(TCloseAction& action);

 protected:
  bool DoCloseQuery() override;
  void DoClose(TCloseAction& action) override;

 private:
  bool closeAllowed_ = false;
};

// Frees every splash form still alive, its window and timer with it. The form's code lives in
// this module, so none may outlast it: DonePlugin calls this before the host unloads the module.
void FreeSplashForms();

// Name of the picture among the module's BITMAP resources.
inline constexpr char kSplashBitmapName[] = "SPLASH";
