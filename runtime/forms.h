/// \file
/// Application, screen, control, form, image and timer objects over real Win32 windows.
///
/// Just enough of a visual framework for a host and its plug-in to share one application: the
/// globals Application and Screen live here, in the runtime DLL, so both sides see (and may
/// swap) the same objects. Forms belong to the application that is current when they are made
/// (it owns their windows), register with the current screen, and run in whatever message loop
/// the thread has.
#pragma once
#include "base/version.h"
#include "base/winsdk.h"

#include <cstdint>
#include <functional>
#include <vector>

#include "runtime/rtlapi.h"
#include "runtime/rtlstring.h"

class TForm;

/// Base of owned objects: an owner deletes the components it owns when it goes.
class PK_RTL_API TComponent {
 public:
  /// Joins the owner's components when an owner is given.
  explicit TComponent(TComponent* owner);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;
  /// The owner, or null.
  TComponent* Owner() const { return owner_; }

 private:
  TComponent* owner_;
  std::vector<TComponent*> owned_;
};

/// A visual element with a position, a size and a text. Windowed controls show the text as their
/// window text. Texts passed in are runtime strings (rtlstring.h), constants included.
class PK_RTL_API TControl : public TComponent {
 public:
  /// A control without text, at 0, 0 with size 0.
  explicit TControl(TComponent* owner);
  ~TControl() override;
  /// Takes a reference to the runtime string text (a constant is copied).
  void SetText(const char* text);
  /// The text.
  RtlString Text() const { return text_; }
  /// Moves and sizes the control.
  void SetBounds(int left, int top, int width, int height);
  /// The left edge.
  int Left() const { return left_; }
  /// The top edge.
  int Top() const { return top_; }
  /// The width.
  int Width() const { return width_; }
  /// The height.
  int Height() const { return height_; }
  /// The control's window; null for a windowless control.
  virtual HWND WindowHandle() const { return nullptr; }
  /// Draws a windowless control onto its parent's device context.
  virtual void Paint(HDC) {}

 protected:
  /// Called after SetBounds, for a windowed control to follow.
  virtual void BoundsChanged() {}
  friend class TForm;
  TForm* parent_ = nullptr;  ///< The form that draws this control, if any.
  RtlString text_;           ///< The text.
  ///@{
  /// Position and size.
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  ///@}
};

/// The process's application: a hidden window that owns the forms, its title, and the message
/// loop helpers.
class PK_RTL_API TApplication : public TComponent {
 public:
  /// An application without title; its window is made on first use.
  TApplication();
  ~TApplication() override;
  /// Takes a reference to the runtime string title.
  void SetTitle(const char* title);
  /// The title.
  RtlString Title() const { return title_; }
  HWND Handle();  ///< The application's window, made on first use.
  /// Dispatches every message waiting in the thread's queue, then returns.
  void ProcessMessages();
  /// Waits for one message and dispatches it; false once WM_QUIT has been seen.
  bool HandleMessage();
  /// True once the message loop has seen WM_QUIT.
  bool Terminated() const { return terminated_; }

 private:
  bool Dispatch(MSG& msg);
  RtlString title_;
  HWND handle_ = nullptr;
  bool terminated_ = false;
};

/// The list of live forms and the screen's size.
class PK_RTL_API TScreen : public TComponent {
 public:
  /// A screen without forms.
  TScreen();
  ~TScreen() override;
  /// The screen's width in pixels.
  int Width() const;
  /// The screen's height in pixels.
  int Height() const;
  /// The number of live forms.
  int FormCount() const;
  /// Form index (0 first, in the order made); null out of range.
  TForm* Forms(int index) const;
  /// Registers a form; done by the form itself.
  void AddForm(TForm* form);
  /// Unregisters a form; done by the form itself.
  void RemoveForm(TForm* form);

 private:
  std::vector<TForm*> forms_;
};

/// The current application, shared by the host and its plug-ins.
PK_RTL_API extern TApplication* Application;
/// The current screen, shared by the host and its plug-ins.
PK_RTL_API extern TScreen* Screen;

/// A form's frame: none, a fixed one or a sizing one.
enum TBorderStyle { bsNone, bsSingle, bsSizeable };
/// A form's stacking: normal or always on top.
enum TFormStyle { fsNormal, fsStayOnTop };
/// Where a form appears: at its own position or centred on the screen.
enum TPosition { poDesigned, poScreenCenter };
/// What closing a form does: nothing, hide it, free it or minimise it.
enum TCloseAction { caNone = 0, caHide = 1, caFree = 2, caMinimize = 3 };

// Colours: a negative value names a system colour (the low byte is the COLOR_ index).
/// The face colour of buttons.
inline constexpr int32_t clBtnFace = static_cast<int32_t>(0x80000000u | COLOR_BTNFACE);
/// The colour of window text.
inline constexpr int32_t clWindowText = static_cast<int32_t>(0x80000000u | COLOR_WINDOWTEXT);

/// A font by name, height, character set and colour.
struct TFontSpec {
  const char* Name = "MS Sans Serif";  ///< Face name.
  int Height = -11;                    ///< Height in the font mapper's units (negative: character height).
  int Charset = DEFAULT_CHARSET;       ///< Character set.
  int32_t Color = clWindowText;        ///< Colour.
};

/// A top-level window. Its window is made on first need (Show, Handle); it paints its
/// background and its windowless controls, and closes through DoCloseQuery and DoClose like any
/// form: the close action caFree releases the object from the message loop.
class PK_RTL_API TForm : public TControl {
 public:
  /// A form of the current application, registered with the current screen; no window yet.
  explicit TForm(TComponent* owner);
  ~TForm() override;

  TBorderStyle BorderStyle = bsSizeable;  ///< The frame.
  TFormStyle FormStyle = fsNormal;        ///< Normal or on top.
  TPosition Position = poDesigned;        ///< Where the window appears.
  bool AutoSize = false;                  ///< Fit the client area to the controls when the window is made.
  int32_t Color = clBtnFace;              ///< Background colour.
  TFontSpec Font;                         ///< The form's font.
  int PixelsPerInch = 96;                 ///< The resolution the form was designed at.

  /// Sizes the window so that its client area is width by height.
  void SetClientSize(int width, int height);
  /// The client area's width.
  int ClientWidth() const { return clientWidth_; }
  /// The client area's height.
  int ClientHeight() const { return clientHeight_; }
  /// The window's title: SetText.
  void SetCaption(const char* caption) { SetText(caption); }

  /// The form's window, made on first need.
  HWND Handle();
  /// The form's window; null before it is made.
  HWND WindowHandle() const override { return handle_; }
  /// Shows the window, making it first when needed.
  void Show();
  /// Hides the window.
  void Hide();
  /// Paints what is invalid now.
  void Update();
  /// Asks DoCloseQuery, then does the close action DoClose chose (caHide unless changed).
  void Close();
  /// Frees the form from the message loop, once the current message is done.
  void Release();

  // Controls drawn by the form (made with this form as their parent).
  /// Adds a control for the form to draw.
  void InsertControl(TControl* control);
  /// Stops drawing a control.
  void RemoveControl(TControl* control);

 protected:
  /// Whether the form may close; true unless overridden.
  virtual bool DoCloseQuery() { return true; }
  /// Called on closing; may change the action.
  virtual void DoClose(TCloseAction& action) { (void)action; }
  /// Moves the window with the bounds.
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

/// A windowless picture on a form.
class PK_RTL_API TImage : public TControl {
 public:
  /// A control drawn by parent, without a picture.
  explicit TImage(TForm* parent);
  ~TImage() override;
  bool AutoSize = false;  ///< Take the picture's size when it is loaded.
  /// Loads a BITMAP resource; with AutoSize the image takes the picture's size.
  bool LoadBitmapResource(HINSTANCE module, const char* name);
  /// The picture; null before one is loaded.
  HBITMAP Picture() const { return bitmap_; }
  /// Draws the picture at the image's position.
  void Paint(HDC dc) override;

 private:
  HBITMAP bitmap_ = nullptr;
};

/// A SetTimer timer with its own hidden window, enabled from creation.
class PK_RTL_API TTimer : public TComponent {
 public:
  /// An enabled timer of 1000 ms, owned by owner.
  explicit TTimer(TComponent* owner);
  ~TTimer() override;
  /// The period in milliseconds; restarts the timer.
  void SetInterval(UINT ms);
  /// The period in milliseconds.
  UINT Interval() const { return interval_; }
  /// Starts or stops the timer.
  void SetEnabled(bool enabled);
  /// True while it runs.
  bool Enabled() const { return enabled_; }
  std::function<void(TTimer&)> OnTimer;  ///< Called on each tick.

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  void Restart();
  HWND handle_ = nullptr;
  UINT interval_ = 1000;
  bool enabled_ = true;
};
