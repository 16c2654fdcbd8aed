#include "runtime/forms.h"

#include <algorithm>

#include "base/ownmodule.h"

using namespace winutil;

namespace {

constexpr char kAppClass[] = "TApplication";
constexpr char kFormClass[] = "TForm";
constexpr char kTimerClass[] = "TTimerWindow";
// Posted by Release: the form deletes itself when the loop reaches it.
constexpr UINT kRelease = WM_APP + 0x100;

void RegisterClassOnce(const char* name, WNDPROC proc) {
  WNDCLASSA wc{};
  // A class already registered for this module is left as it is, so callers may ask each time they
  // need a window.
  if (GetClassInfoA(OwnModule(), name, &wc)) return;
  wc.lpfnWndProc = proc;
  wc.hInstance = OwnModule();
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.lpszClassName = name;
  RegisterClassA(&wc);
}

COLORREF ToColorRef(int32_t color) {
  // clBtnFace is 0x8000000F, which is negative, and its low byte 15 is the COLOR_BTNFACE index.
  // Values of 0 and up are used directly as a COLORREF.
  if (color < 0) return GetSysColor(color & 0xFF);
  return static_cast<COLORREF>(color);
}

// Owners of GDI objects used while painting.
struct MemoryDc {
  HDC dc;
  explicit MemoryDc(HDC like) : dc(CreateCompatibleDC(like)) {}
  ~MemoryDc() { if (dc) DeleteDC(dc); }
};
struct Selection {
  HDC dc;
  HGDIOBJ old;
  Selection(HDC d, HGDIOBJ obj) : dc(d), old(SelectObject(d, obj)) {}
  // Puts the old object back, since a bitmap should not stay selected in a device context that is
  // about to be deleted.
  ~Selection() { SelectObject(dc, old); }
};
struct Brush {
  HBRUSH b;
  explicit Brush(COLORREF c) : b(CreateSolidBrush(c)) {}
  ~Brush() { if (b) DeleteObject(b); }
};

}  // namespace

// The runtime's own application and screen: current until a host puts its own in place. They
// live for the whole process.
TApplication* Application = new TApplication();
TScreen* Screen = new TScreen();

// ---- TComponent

TComponent::TComponent(TComponent* owner) : owner_(owner) {
  if (owner_) owner_->owned_.push_back(this);
}

TComponent::~TComponent() {
  // Most recently made first, each unlinked before it is deleted.
  while (!owned_.empty()) {
    TComponent* c = owned_.back();
    owned_.pop_back();
    // With no owner set, the child's destructor leaves alone the list this loop is emptying.
    c->owner_ = nullptr;
    delete c;
  }
  if (owner_) {
    auto& list = owner_->owned_;
    // A component deleted on its own leaves its owner's list, or the owner would delete it a
    // second time.
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
}

// ---- TControl

TControl::TControl(TComponent* owner) : TComponent(owner) {}

TControl::~TControl() = default;

void TControl::SetText(const char* text) {
  RtlStrAssign(text_.field(), text);
  // Without a window the text is just stored; a form passes it on when its window is created.
  if (HWND h = WindowHandle()) SetWindowTextA(h, text_.c_str());
}

void TControl::SetBounds(int left, int top, int width, int height) {
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  BoundsChanged();
}

// ---- TApplication

TApplication::TApplication() : TComponent(nullptr) {}

TApplication::~TApplication() {
  if (handle_) DestroyWindow(handle_);
}

HWND TApplication::Handle() {
  if (!handle_) {
    RegisterClassOnce(kAppClass, DefWindowProcA);
    // A popup of zero size that is not made visible; it serves as the owner of the forms' windows.
    handle_ = CreateWindowExA(WS_EX_TOOLWINDOW, kAppClass, title_.c_str(), WS_POPUP, 0, 0, 0, 0,
                              nullptr, nullptr, OwnModule(), nullptr);
  }
  return handle_;
}

void TApplication::SetTitle(const char* title) {
  RtlStrAssign(title_.field(), title);
  if (handle_) SetWindowTextA(handle_, title_.c_str());
}

bool TApplication::Dispatch(MSG& msg) {
  if (msg.message == WM_QUIT) {
    // WM_QUIT belongs to no window, so it is recorded instead of dispatched. The flag is not reset
    // afterwards.
    terminated_ = true;
    return false;
  }
  TranslateMessage(&msg);
  DispatchMessageA(&msg);
  return true;
}

void TApplication::ProcessMessages() {
  MSG msg;
  // This also removes WM_QUIT from the queue, so an outer loop learns of it through Terminated.
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (!Dispatch(msg)) break;
  }
}

bool TApplication::HandleMessage() {
  MSG msg;
  // GetMessage returns 0 for WM_QUIT and -1 on an error; both end the loop.
  if (GetMessageA(&msg, nullptr, 0, 0) <= 0) {
    terminated_ = true;
    return false;
  }
  return Dispatch(msg);
}

// ---- TScreen

TScreen::TScreen() : TComponent(nullptr) {}
TScreen::~TScreen() = default;
int TScreen::Width() const { return GetSystemMetrics(SM_CXSCREEN); }
int TScreen::Height() const { return GetSystemMetrics(SM_CYSCREEN); }
int TScreen::FormCount() const { return static_cast<int>(forms_.size()); }
TForm* TScreen::Forms(int index) const {
  return index >= 0 && index < FormCount() ? forms_[static_cast<size_t>(index)] : nullptr;
}
void TScreen::AddForm(TForm* form) { forms_.push_back(form); }
void TScreen::RemoveForm(TForm* form) {
  forms_.erase(std::remove(forms_.begin(), forms_.end(), form), forms_.end());
}

// ---- TForm

TForm::TForm(TComponent* owner) : TControl(owner), application_(Application), screen_(Screen) {
  // The form remembers this screen, so it unregisters from the same one even if Screen has been
  // swapped since.
  if (screen_) screen_->AddForm(this);
}

TForm::~TForm() {
  if (screen_) screen_->RemoveForm(this);
  // The controls it owns are deleted after this body, when the form's lists are gone.
  for (TControl* c : controls_) c->parent_ = nullptr;
  controls_.clear();
  if (handle_) {
    // The window outlives nothing of the object: detach first so late messages go nowhere.
    SetWindowLongPtrA(handle_, GWLP_USERDATA, 0);
    DestroyWindow(handle_);
    handle_ = nullptr;
  }
}

// Shared by window creation and the size calculations so that both assume the same frame. Set
// BorderStyle before sizing the form, since sizes follow the style at that moment.
DWORD TForm::WindowStyle() const {
  DWORD style = WS_CLIPCHILDREN;
  switch (BorderStyle) {
    case bsNone: style |= WS_POPUP; break;
    case bsSingle: style |= WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX; break;
    case bsSizeable: style |= WS_OVERLAPPEDWINDOW; break;
  }
  return style;
}

DWORD TForm::WindowExStyle() const { return FormStyle == fsStayOnTop ? WS_EX_TOPMOST : 0; }

void TForm::SetClientSize(int width, int height) {
  clientWidth_ = width;
  clientHeight_ = height;
  RECT r{0, 0, width, height};
  // Grows the client rectangle by the frame. With 8 pixel borders and 31 pixels on top, 300 by 200
  // becomes -8, -31, 308, 208, which is a window of 316 by 239.
  AdjustWindowRectEx(&r, WindowStyle(), FALSE, WindowExStyle());
  width_ = r.right - r.left;
  height_ = r.bottom - r.top;
  if (handle_) SetWindowPos(handle_, nullptr, 0, 0, width_, height_, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm::BoundsChanged() {
  RECT r{0, 0, 0, 0};
  // The reverse of SetClientSize: an empty rectangle grows into the frame's size alone, which is
  // subtracted from the window's.
  AdjustWindowRectEx(&r, WindowStyle(), FALSE, WindowExStyle());
  clientWidth_ = width_ - (r.right - r.left);
  clientHeight_ = height_ - (r.bottom - r.top);
  if (handle_) SetWindowPos(handle_, nullptr, left_, top_, width_, height_, SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm::ApplyAutoSize() {
  if (!AutoSize || controls_.empty()) return;
  int w = 0, h = 0;
  for (TControl* c : controls_) {
    // Takes the furthest right edge: controls at 10 with width 50 and at 40 with width 30 give 70.
    // No margin is added.
    w = std::max(w, c->Left() + c->Width());
    h = std::max(h, c->Top() + c->Height());
  }
  SetClientSize(w, h);
}

void TForm::ApplyPosition() {
  if (Position != poScreenCenter || !screen_) return;
  // A 400 pixel form on a 1920 pixel screen lands at 760; one wider than the screen gets a
  // negative left edge.
  left_ = (screen_->Width() - width_) / 2;
  top_ = (screen_->Height() - height_) / 2;
}

HWND TForm::Handle() {
  if (!handle_) {
    RegisterClassOnce(kFormClass, WindowProc);
    // Sizing comes first because centring uses the resulting width and height. Both run only while
    // the window is being made, so controls added later do not resize it.
    ApplyAutoSize();
    ApplyPosition();
    HWND owner = application_ ? application_->Handle() : nullptr;
    // Passing this lets WindowProc attach the object while CreateWindowExA is still running.
    handle_ = CreateWindowExA(WindowExStyle(), kFormClass, text_.c_str(), WindowStyle(), left_, top_,
                              width_, height_, owner, nullptr, OwnModule(), this);
  }
  return handle_;
}

void TForm::Show() {
  HWND h = Handle();
  ShowWindow(h, SW_SHOWNORMAL);
}

void TForm::Hide() {
  if (handle_) ShowWindow(handle_, SW_HIDE);
}

void TForm::Update() {
  if (handle_) UpdateWindow(handle_);
}

void TForm::Close() {
  if (!DoCloseQuery()) return;
  TCloseAction action = caHide;
  DoClose(action);
  switch (action) {
    case caNone: break;
    case caHide: Hide(); break;
    case caMinimize: if (handle_) ShowWindow(handle_, SW_MINIMIZE); break;
    // Close may be running inside this window's own WM_CLOSE, so the object is not deleted here
    // but by a posted message.
    case caFree: Release(); break;
  }
}

// Handle makes the window if there is none yet, as the message needs one to arrive at. The
// deletion waits until the thread dispatches it.
void TForm::Release() { PostMessageA(Handle(), kRelease, 0, 0); }

void TForm::InsertControl(TControl* control) {
  // Sets only the drawing parent; ownership was settled by the control's constructor.
  control->parent_ = this;
  controls_.push_back(control);
}

void TForm::RemoveControl(TControl* control) {
  control->parent_ = nullptr;
  controls_.erase(std::remove(controls_.begin(), controls_.end(), control), controls_.end());
}

void TForm::PaintWindow() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(handle_, &ps);
  {
    Brush back(ToColorRef(Color));
    FillRect(dc, &ps.rcPaint, back.b);
    // Controls are drawn in the order inserted, so later ones cover earlier ones. Each gets the
    // call, and the paint context clips to the invalid area.
    for (TControl* c : controls_) c->Paint(dc);
  }
  EndPaint(handle_, &ps);
}

LRESULT TForm::HandleWindowMessage(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT fills the background with the form's colour
    case WM_PAINT:
      PaintWindow();
      return 0;
    case WM_CLOSE:
      Close();
      return 0;
    case kRelease:
      // No member may be touched after this, which is why a constant is returned.
      delete this;
      return 0;
    default:
      return DefWindowProcA(handle_, msg, wp, lp);
  }
}

LRESULT CALLBACK TForm::WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTA*>(lp);
    auto* form = static_cast<TForm*>(cs->lpCreateParams);
    // Set before CreateWindowExA returns, because messages sent during creation already use
    // handle_.
    form->handle_ = hwnd;
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  }
  auto* form = reinterpret_cast<TForm*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  // Covers messages that come before WM_NCCREATE, and those sent after the destructor has cleared
  // the pointer.
  if (!form) return DefWindowProcA(hwnd, msg, wp, lp);
  // No C++ exception may unwind through the system's dispatcher.
  try {
    return form->HandleWindowMessage(msg, wp, lp);
  } catch (...) {
    return 0;
  }
}

// ---- TImage

TImage::TImage(TForm* parent) : TControl(parent) {
  // The form is both owner and parent: it deletes the image as well as drawing it.
  if (parent) parent->InsertControl(this);
}

TImage::~TImage() {
  // The parent is null when the form is being destroyed, as its destructor has already detached
  // its controls.
  if (parent_) parent_->RemoveControl(this);
  if (bitmap_) DeleteObject(bitmap_);
}

bool TImage::LoadBitmapResource(HINSTANCE module, const char* name) {
  auto bmp = static_cast<HBITMAP>(LoadImageA(module, name, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  // The new picture is loaded before the old one is deleted, so a failed load keeps the old one.
  if (!bmp) return false;
  if (bitmap_) DeleteObject(bitmap_);
  bitmap_ = bmp;
  if (AutoSize) {
    BITMAP info{};
    GetObjectA(bitmap_, sizeof info, &info);
    SetBounds(left_, top_, info.bmWidth, info.bmHeight);
  }
  return true;
}

void TImage::Paint(HDC dc) {
  if (!bitmap_) return;
  MemoryDc mem(dc);
  // Declared after mem and so destroyed first: the bitmap is deselected before its device context
  // is deleted.
  Selection sel(mem.dc, bitmap_);
  // Copies without scaling, so an image smaller than its picture shows the top left part.
  BitBlt(dc, left_, top_, width_, height_, mem.dc, 0, 0, SRCCOPY);
}

// ---- TTimer

TTimer::TTimer(TComponent* owner) : TComponent(owner) {
  RegisterClassOnce(kTimerClass, WindowProc);
  handle_ = CreateWindowExA(0, kTimerClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, OwnModule(), nullptr);
  // The pointer is stored after creation, so messages sent during it get default handling.
  SetWindowLongPtrA(handle_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  Restart();
}

TTimer::~TTimer() {
  if (handle_) {
    KillTimer(handle_, 1);
    SetWindowLongPtrA(handle_, GWLP_USERDATA, 0);
    DestroyWindow(handle_);
  }
}

void TTimer::SetInterval(UINT ms) {
  interval_ = ms;
  Restart();
}

void TTimer::SetEnabled(bool enabled) {
  enabled_ = enabled;
  Restart();
}

void TTimer::Restart() {
  if (!handle_) return;
  KillTimer(handle_, 1);
  // Timer 1 was killed above, so a change starts a full new period. An interval of 0 means
  // stopped, even when enabled.
  if (enabled_ && interval_ > 0) SetTimer(handle_, 1, interval_, nullptr);
}

LRESULT CALLBACK TTimer::WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // Ticks arrive only while the thread dispatches messages, and those that fall due while it is
  // busy merge into one.
  if (msg == WM_TIMER) {
    auto* timer = reinterpret_cast<TTimer*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (timer && timer->OnTimer) {
      try {
        // Exceptions from the handler are swallowed, as they must not unwind through the system's
        // dispatcher; the timer keeps running.
        timer->OnTimer(*timer);
      } catch (...) {
      }
    }
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}
