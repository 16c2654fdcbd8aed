// The splash form: the product's picture, borderless, on top and centred, for about a second.
#pragma once
#include "runtime/forms.h"

class TfSplash : public TForm {
 public:
  explicit TfSplash(TComponent* owner);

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

// Name of the picture among the module's BITMAP resources.
inline constexpr char kSplashBitmapName[] = "SPLASH";
