/// \file
/// The splash form: the product's picture, borderless, on top and centred, for about a second.
#pragma once
#include "runtime/forms.h"

/// The splash form: closes itself once its timer has fired.
class TfSplash : public TForm {
 public:
  /// Makes the form, its picture and its one-second timer.
  explicit TfSplash(TComponent* owner);
  ~TfSplash() override;

  TImage* Image1;  ///< The picture.
  TTimer* Timer1;  ///< Allows the close and closes the form after a second.

  /// Forbids closing until the timer fires.
  void FormCreate();
  /// Allows closing and closes the form.
  void Timer1Timer(TTimer& sender);
  /// canClose: only after the timer has fired.
  void FormCloseQuery(bool& canClose);
  /// Frees the form on closing (caFree).
  void FormClose(TCloseAction& action);

 protected:
  /// Asks FormCloseQuery.
  bool DoCloseQuery() override;
  /// Passes on to FormClose.
  void DoClose(TCloseAction& action) override;

 private:
  bool closeAllowed_ = false;
};

/// Frees every splash form still alive, its window and timer with it. The form's code lives in
/// this module, so none may outlast it: DonePlugin calls this before the host unloads the module.
void FreeSplashForms();

/// Name of the picture among the module's BITMAP resources.
inline constexpr char kSplashBitmapName[] = "SPLASH";
