#include "plugin/ufSplash.h"

#include "base/ownmodule.h"

#include <algorithm>
#include <vector>

using namespace winutil;

namespace {
constexpr RtlConstStr kSplashCaption{"fSplash"};
// The forms made and not yet destroyed. Only the host's user-interface thread makes, shows and
// frees them, so the list needs no lock.
std::vector<TfSplash*> LiveForms;
}  // namespace

TfSplash::TfSplash(TComponent* owner) : TForm(owner) {
  BorderStyle = bsNone;
  FormStyle = fsStayOnTop;
  Position = poScreenCenter;
  AutoSize = true;
  SetClientSize(610, 300);
  SetCaption(kSplashCaption.c_str());
  Color = clBtnFace;
  Font = TFontSpec{"MS Sans Serif", -11, DEFAULT_CHARSET, clWindowText};
  PixelsPerInch = 96;

  Image1 = new TImage(this);
  Image1->SetBounds(0, 0, 610, 300);
  Image1->AutoSize = true;
  Image1->LoadBitmapResource(OwnModule(), kSplashBitmapName);

  // Counting from now: the form may close once it has fired.
  Timer1 = new TTimer(this);
  Timer1->SetInterval(1000);
  Timer1->OnTimer = [this](TTimer& sender) { Timer1Timer(sender); };

  FormCreate();
  LiveForms.push_back(this);
}

TfSplash::~TfSplash() { LiveForms.erase(std::remove(LiveForms.begin(), LiveForms.end(), this), LiveForms.end()); }

void FreeSplashForms() {
  // Each destructor takes its form off the list.
  while (!LiveForms.empty()) delete LiveForms.back();
}

void TfSplash::FormCreate() { closeAllowed_ = false; }

void TfSplash::Timer1Timer(TTimer&) {
  closeAllowed_ = true;
  Close();
}

void TfSplash::FormCloseQuery(bool& canClose) { canClose = closeAllowed_; }

void TfSplash::FormClose(TCloseAction& action) { action = caFree; }

bool TfSplash::DoCloseQuery() {
  bool canClose = true;
  FormCloseQuery(canClose);
  return canClose;
}

void TfSplash::DoClose(TCloseAction& action) { FormClose(action); }
