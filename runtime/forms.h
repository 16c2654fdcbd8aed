// Application, screen, control, form, image and timer objects over real Win32 windows.
//
// Just enough of a visual framework for a host and its plug-in to share one application: the
// globals Application and Screen live here, in the runtime DLL, so both sides see (and may
// swap) the same objects. Forms belong to the application that is current when they are made
// (it owns their windows), register with the current screen, and run in whatever message loop
// the thread has.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "runtime/rtlapi.h"
#include "runtime/rtlstring.h"

class TForm;

// Base of owned objects: an owner deletes the components it owns when it goes.
class RTL_API TComponent {
 public:
  explicit TComponent(TComponent* owner);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;
  TComponent* Owner() const { return owner_; }

 private:
  TComponent* owner_;
  std::vector<TComponent*> owned_;
};

// A visual element with a position, a size and a text. Windowed controls show the text as their
// window text. Texts passed in are runtime strings (rtlstring.h), constants included.
class RTL_API TControl : public TComponent {
 public:
  explicit TControl(TComponent* owner);
  ~TControl() override;
  void SetText(const char* text);
  RtlString Text() const { return text_; }
  void SetBounds(int left, int top, int width, int height);
  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  virtual HWND WindowHandle() const { return nullptr; }
  // Draws a windowless control onto its parent's device context.
  virtual void Paint(HDC) {}

 protected:
  virtual void BoundsChanged() {}
  friend class TForm;
  TForm* parent_ = nullptr;  // the form that draws this control, if any
  RtlString text_;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
};

// The process's application: a hidden window that owns the forms, its title, and the message
// loop helpers.
class RTL_API TApplication : public TComponent {
 public:
  TApplication();
  ~TApplication() override;
  void SetTitle(const char* title);
  RtlString Title() const { return title_; }
  HWND Handle();  // made on first use
  // Dispatches every message waiting in the thread's queue, then returns.
  void ProcessMessages();
  // Waits for one message and dispatches it; false once WM_QUIT has been seen.
  bool HandleMessage();
  bool Terminated() const { return terminated_; }

 private:
  bool Dispatch(MSG& msg);
  RtlString title_;
  HWND handle_ = nullptr;
  bool terminated_ = false;
};

// The list of live forms and the screen's size.
class RTL_API TScreen : public TComponent {
 public:
  TScreen();
  ~TScreen() override;
  int Width() const;
  int Height() const;
  int FormCount() const;
  TForm* Forms(int index) const;
  void AddForm(TForm* form);
  void RemoveForm(TForm* form);

 private:
  std::vector<TForm*> forms_;
};

RTL_API extern TApplication* Application;
RTL_API extern TScreen* Screen;

enum TBorderStyle { bsNone, bsSingle, bsSizeable };
enum TFormStyle { fsNormal, fsStayOnTop };
enum TPosition { poDesigned, poScreenCenter };
enum TCloseAction { caNone = 0, caHide = 1, caFree = 2, caMinimize = 3 };

// Colours: a negative value names a system colour (the low byte is the COLOR_ index).
inline constexpr int32_t clBtnFace = static_cast<int32_t>(0x80000000u | COLOR_BTNFACE);
inline constexpr int32_t clWindowText = static_cast<int32_t>(0x80000000u | COLOR_WINDOWTEXT);

struct TFontSpec {
  const char* Name = "MS Sans Serif";
  int Height = -11;
  int Charset = DEFAULT_CHARSET;
  int32_t Color = clWindowText;
};

// A top-level window. Its window is made on first need (Show, Handle); it paints its
// background and its windowless controls, and closes through CloseQuery and DoClose like any
// form: the close action caFree releases the object from the message loop.
class RTL_API TForm : public TControl {
 public:
  explicit TForm(TComponent* owner);
  ~TForm() override;

  TBorderStyle BorderStyle = bsSizeable;
  TFormStyle FormStyle = fsNormal;
  TPosition Position = poDesigned;
  bool AutoSize = false;
  int32_t Color = clBtnFace;
  TFontSpec Font;
  int PixelsPerInch = 96;

  void SetClientSize(int width, int height);
  int ClientWidth() const { return clientWidth_; }
  int ClientHeight() const { return clientHeight_; }
  void SetCaption(const char* caption) { SetText(caption); }

  HWND Handle();
  HWND WindowHandle() const override { return handle_; }
  void Show();
  void Hide();
  void Update();
  void Close();
  // Frees the form from the message loop, once the current message is done.
  void Release();

  // Controls drawn by the form (made with this form as their parent).
  void InsertControl(TControl* control);
  void RemoveControl(TControl* control);

 protected:
  virtual bool DoCloseQuery() { return true; }
  virtual void DoClose(TCloseAction& action) { (void)action; }
  void BoundsChanged() override;

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT HandleWindowMessage(UINT msg, WPARAM wp, LPARAM lp);
  void ApplyAutoSize();
  void ApplyPosition();
  void PaintWindow();
  DWORD WindowStyle() const;
  DWORD WindowExStyle() const;

  HWND handle_ = nullptr;
  TApplication* application_;
  TScreen* screen_;
  int clientWidth_ = 0, clientHeight_ = 0;
  std::vector<TControl*> controls_;
};

// A windowless picture on a form.
class RTL_API TImage : public TControl {
 public:
  explicit TImage(TForm* parent);
  ~TImage() override;
  bool AutoSize = false;
  // Loads a BITMAP resource; with AutoSize the image takes the picture's size.
  bool LoadBitmapResource(HINSTANCE module, const char* name);
  HBITMAP Picture() const { return bitmap_; }
  void Paint(HDC dc) override;

 private:
  HBITMAP bitmap_ = nullptr;
};

// A SetTimer timer with its own hidden window, enabled from creation.
class RTL_API TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* owner);
  ~TTimer() override;
  void SetInterval(UINT ms);
  UINT Interval() const { return interval_; }
  void SetEnabled(bool enabled);
  bool Enabled() const { return enabled_; }
  std::function<void(TTimer&)> OnTimer;

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  void Restart();
  HWND handle_ = nullptr;
  UINT interval_ = 1000;
  bool enabled_ = true;
};
