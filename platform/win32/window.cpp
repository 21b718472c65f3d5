#include "platform/win32/window.h"

#include <commctrl.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/window_description.h"
#include "assets/assets.h"
#include "platform/win32/hotkeys.h"
#include "platform/win32/system_calls.h"

namespace {

constexpr UINT_PTR kTimerId = 1000;
constexpr UINT_PTR kKeepAwakeTimerId = 1001;
// Well inside the shortest idle timeout a system can be set to (one minute).
constexpr UINT kKeepAwakePeriodMs = 1000;
constexpr int kFirstControlId = 200;
// lParam: a const std::function<void()>* to run on the user-interface thread.
constexpr UINT kRunRoutine = WM_APP + 1;
constexpr UINT kGbk = 936;

constexpr wchar_t kMainClass[] = L"ClickReplayMain";
constexpr wchar_t kPictureClass[] = L"ClickReplayPicture";

Win32Window* theWindow = nullptr;

COLORREF ToColorRef(Colour c) { return RGB((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); }

HFONT DefaultGuiFont() { return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }

DWORD StyleOf(const ControlSpec& entry) {
  const DWORD common = WS_CHILD | WS_VISIBLE | (entry.takesFocus ? WS_TABSTOP : 0);
  const DWORD centre = entry.align == TextAlign::Centre;
  switch (entry.kind) {
    case ControlKind::PushButton:
      return common | BS_PUSHBUTTON | BS_CENTER | BS_VCENTER | BS_MULTILINE;
    case ControlKind::SingleLineEdit:
      return common | WS_BORDER | ES_AUTOHSCROLL | (centre ? ES_CENTER : ES_LEFT);
    case ControlKind::MultiLineEdit:
      return common | WS_BORDER | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL |
             (centre ? ES_CENTER : ES_LEFT);
    case ControlKind::Label:
    case ControlKind::TransparentLabel:
      return common | SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX;
    case ControlKind::GroupBox:
      return common | BS_GROUPBOX;
    case ControlKind::DateTimePicker:
      return common | WS_BORDER | DTS_UPDOWN;
    case ControlKind::PictureBox:
      return common;
    case ControlKind::Timer:
      return 0;
  }
  return common;
}

const wchar_t* ClassOf(ControlKind kind) {
  switch (kind) {
    case ControlKind::PushButton:
    case ControlKind::GroupBox: return WC_BUTTONW;
    case ControlKind::SingleLineEdit:
    case ControlKind::MultiLineEdit: return WC_EDITW;
    case ControlKind::Label:
    case ControlKind::TransparentLabel: return WC_STATICW;
    case ControlKind::DateTimePicker: return DATETIMEPICK_CLASSW;
    case ControlKind::PictureBox: return kPictureClass;
    case ControlKind::Timer: return nullptr;
  }
  return nullptr;
}

void RegisterClasses(HINSTANCE instance) {
  static bool registered = false;
  if (registered) return;
  registered = true;

  INITCOMMONCONTROLSEX common{sizeof common, ICC_DATE_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&common);

  WNDCLASSEXW main{};
  main.cbSize = sizeof main;
  main.lpfnWndProc = DefWindowProcW;  // replaced once the instance exists
  main.hInstance = instance;
  main.hIcon = static_cast<HICON>(LoadImageW(instance, L"DEFAULT_ICON", IMAGE_ICON,
                                             GetSystemMetrics(SM_CXICON),
                                             GetSystemMetrics(SM_CYICON), 0));
  main.hIconSm = static_cast<HICON>(LoadImageW(instance, L"DEFAULT_ICON", IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), 0));
  main.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  main.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  main.lpszClassName = kMainClass;
  RegisterClassExW(&main);

  WNDCLASSEXW picture{};
  picture.cbSize = sizeof picture;
  picture.lpfnWndProc = DefWindowProcW;
  picture.hInstance = instance;
  picture.hCursor = LoadCursorW(instance, L"CROSSHAIR_CURSOR");
  if (picture.hCursor == nullptr) {
    picture.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_CROSS));
  }
  picture.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  picture.lpszClassName = kPictureClass;
  RegisterClassExW(&picture);
}

// Resets the system's idle timers once; without ES_CONTINUOUS nothing is
// left to undo when the requests stop.
void AskToStayAwake() { SystemCalls().setThreadExecutionState(ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED); }

// The outer height: fixed, or the frame the system draws for this style
// around the client height the window asks for.
int OuterHeightOf(const WindowSpec& entry, DWORD style) {
  if (entry.clientHeight <= 0) return entry.outerHeight;
  RECT rect{0, 0, entry.outerWidth, entry.clientHeight};
  if (AdjustWindowRectEx(&rect, style, FALSE, 0)) return rect.bottom - rect.top;
  // The same metrics the system would have used: caption and two fixed edges.
  return entry.clientHeight + GetSystemMetrics(SM_CYCAPTION) + 2 * GetSystemMetrics(SM_CYFIXEDFRAME);
}

}  // namespace

std::wstring WideText(std::string_view text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(kGbk, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(kGbk, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

Text NarrowText(std::wstring_view text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(kGbk, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                    nullptr, nullptr);
  Text narrow(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(kGbk, 0, text.data(), static_cast<int>(text.size()), narrow.data(), n,
                      nullptr, nullptr);
  return narrow;
}

std::wstring WithCrLf(std::wstring_view text) {
  std::wstring out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (c == L'\r' || c == L'\n') {
      out += L"\r\n";
      if (c == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') ++i;
    } else {
      out += c;
    }
  }
  return out;
}

bool IsMultiLineEdit(Control control) {
  return control != Control::窗口 && ControlSpecOf(control).kind == ControlKind::MultiLineEdit;
}

RECT FitPicture(int pictureWidth, int pictureHeight, int boxWidth, int boxHeight) {
  int w = pictureWidth, h = pictureHeight;
  if (w > boxWidth || h > boxHeight) {
    // The larger of the two ratios decides; integer arithmetic keeps it exact.
    if (static_cast<int64_t>(w) * boxHeight >= static_cast<int64_t>(h) * boxWidth) {
      h = static_cast<int>(static_cast<int64_t>(h) * boxWidth / w);
      w = boxWidth;
    } else {
      w = static_cast<int>(static_cast<int64_t>(w) * boxHeight / h);
      h = boxHeight;
    }
  }
  const int left = (boxWidth - w) / 2, top = (boxHeight - h) / 2;
  return RECT{left, top, left + w, top + h};
}

bool DecodePng(std::span<const uint8_t> png, Picture& out) {
  out = Picture{};
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return false;
  image.format = PNG_FORMAT_BGRA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = static_cast<LONG>(image.width);
  info.bmiHeader.biHeight = -static_cast<LONG>(image.height);
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr) return false;
  // AlphaBlend wants premultiplied colours.
  auto* p = static_cast<uint8_t*>(bits);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    const unsigned a = pixels[i + 3];
    p[i + 0] = static_cast<uint8_t>((pixels[i + 0] * a + 127) / 255);
    p[i + 1] = static_cast<uint8_t>((pixels[i + 1] * a + 127) / 255);
    p[i + 2] = static_cast<uint8_t>((pixels[i + 2] * a + 127) / 255);
    p[i + 3] = static_cast<uint8_t>(a);
  }
  GdiFlush();
  out = Picture{bitmap, static_cast<int>(image.width), static_cast<int>(image.height)};
  return true;
}

Win32Window::Win32Window(ControlEventSink sink) : sink_(std::move(sink)) {}

Win32Window::~Win32Window() {
  if (main_ != nullptr && IsWindow(main_)) DestroyWindow(main_);
  for (HFONT font : ownFonts_) {
    if (font != nullptr) DeleteObject(font);
  }
  if (picture_.bitmap != nullptr) DeleteObject(picture_.bitmap);
  if (white_ != nullptr) DeleteObject(white_);
  if (theWindow == this) theWindow = nullptr;
}

void Win32Window::Create() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  RegisterClasses(instance);
  theWindow = this;
  uiThread_ = GetCurrentThreadId();
  white_ = CreateSolidBrush(RGB(255, 255, 255));

  const WindowSpec& entry = MainWindowSpec();
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  const int outerHeight = OuterHeightOf(entry, style);
  const int left = (GetSystemMetrics(SM_CXSCREEN) - entry.outerWidth) / 2;
  const int top = (GetSystemMetrics(SM_CYSCREEN) - outerHeight) / 2;
  main_ = CreateWindowExW(0, kMainClass, WideText(entry.title).c_str(), style, left, top,
                          entry.outerWidth, outerHeight, nullptr, nullptr, instance, nullptr);
  SetWindowLongPtrW(main_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&MainProc));
  // The system may have changed the size during creation.
  SetWindowPos(main_, nullptr, left, top, entry.outerWidth, outerHeight,
               SWP_NOZORDER | SWP_NOACTIVATE);
  SendMessageW(main_, WM_SETFONT, reinterpret_cast<WPARAM>(DefaultGuiFont()), FALSE);
  handles_[ControlIndex(Control::窗口)] = main_;
  CreateControls();
}

void Win32Window::CreateControls() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  // A child may come before its parent in the table: parents first.
  std::vector<const ControlSpec*> order;
  for (const ControlSpec& entry : ControlTable()) {
    if (entry.kind != ControlKind::Timer && entry.parent == Control::窗口) order.push_back(&entry);
  }
  for (const ControlSpec& entry : ControlTable()) {
    if (entry.kind != ControlKind::Timer && entry.parent != Control::窗口) order.push_back(&entry);
  }
  std::vector<HWND> created(kControlCount, nullptr);
  for (const ControlSpec* entry : order) {
    const size_t index = ControlIndex(entry->name);
    const DWORD exStyle = entry->kind == ControlKind::TransparentLabel ? WS_EX_TRANSPARENT
                          : entry->kind == ControlKind::GroupBox      ? WS_EX_CONTROLPARENT
                                                                     : 0;
    HWND parent = handles_[ControlIndex(entry->parent)];
    HWND hwnd = CreateWindowExW(exStyle, ClassOf(entry->kind), WideText(entry->initialText).c_str(),
                                StyleOf(*entry), entry->left, entry->top, entry->width, entry->height,
                                parent, reinterpret_cast<HMENU>(kFirstControlId + index), instance,
                                nullptr);
    handles_[index] = hwnd;
    HFONT font = DefaultGuiFont();
    if (entry->font.pixelHeight != 0) {
      const std::wstring face = entry->font.face ? WideText(entry->font.face) : std::wstring();
      ownFonts_[index] = CreateFontW(-entry->font.pixelHeight, 0, 0, 0, entry->font.weight, FALSE,
                                     FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                     CLIP_DEFAULT_PRECIS, PROOF_QUALITY, DEFAULT_PITCH,
                                     face.empty() ? nullptr : face.c_str());
      font = ownFonts_[index];
    }
    SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    switch (entry->kind) {
      case ControlKind::MultiLineEdit:
        // The default limit of 32,767 characters would cut pastes and
        // appends silently after some 1,900 captured lines.
        SendMessageW(hwnd, EM_SETLIMITTEXT, 0, 0);
        SetWindowSubclass(hwnd, &ListSubclassProc, 1, 0);
        break;
      case ControlKind::Label:
      case ControlKind::TransparentLabel:
      case ControlKind::GroupBox:
        SetWindowSubclass(hwnd, &ControlSubclassProc, 1, 0);
        break;
      case ControlKind::PictureBox: {
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PictureProc));
        Picture rest;
        if (DecodePng(CrosshairRestImage(), rest)) SetPicture(rest);
        break;
      }
      case ControlKind::DateTimePicker: {
        SYSTEMTIME now;
        GetLocalTime(&now);
        now.wMilliseconds = 0;
        SendMessageW(hwnd, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&now));
        break;
      }
      default:
        break;
    }
  }
}

HWND Win32Window::Handle(Control control) const { return handles_[ControlIndex(control)]; }

Control Win32Window::ControlOf(HWND window, bool& found) const {
  for (size_t i = 0; i < kControlCount; ++i) {
    if (handles_[i] == window && window != nullptr) {
      found = true;
      return static_cast<Control>(i);
    }
  }
  found = false;
  return Control::窗口;
}

void Win32Window::RunOnUiThread(const std::function<void()>& routine) {
  if (OnUiThread() || main_ == nullptr) {
    routine();
  } else {
    SendMessageW(main_, kRunRoutine, 0, reinterpret_cast<LPARAM>(&routine));
  }
}

void Win32Window::RunLater(int32_t ms, std::function<void()> routine) {
  const UINT_PTR id = nextLaterId_++;
  if (SetTimer(main_, id, static_cast<UINT>(ms), nullptr) == 0) {
    // Without a timer the routine runs at once rather than never.
    routine();
    return;
  }
  later_.emplace(id, std::move(routine));
}

bool Win32Window::PreTranslate(MSG& message) {
  if (main_ == nullptr) return false;
  if (message.message == WM_KEYDOWN && message.wParam == VK_ESCAPE &&
      GetActiveWindow() == main_ && (message.hwnd == main_ || IsChild(main_, message.hwnd))) {
    PostMessageW(main_, WM_CLOSE, 0, 0);
    return true;
  }
  // Tab and Shift+Tab move the focus here: the list box would otherwise keep
  // the key (a multi-line edit wants every key outside a dialog box).
  if (message.message == WM_KEYDOWN && message.wParam == VK_TAB &&
      GetKeyState(VK_CONTROL) >= 0 && IsChild(main_, message.hwnd)) {
    HWND next = GetNextDlgTabItem(main_, GetFocus(), GetKeyState(VK_SHIFT) < 0);
    if (next != nullptr) {
      SetFocus(next);
      if (SendMessageW(next, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) {
        SendMessageW(next, EM_SETSEL, 0, -1);
      }
    }
    return true;
  }
  // Nothing else: Enter keeps no special meaning outside the list box.
  return false;
}

void Win32Window::SetPicture(const Picture& picture) {
  if (picture_.bitmap != nullptr) DeleteObject(picture_.bitmap);
  picture_ = picture;
  InvalidateRect(Handle(Control::图片框_捕获), nullptr, TRUE);
}

void Win32Window::SetTimerPeriod(int32_t ms) {
  ms = std::max(ms, 0);
  if (ms == timerPeriod_) return;
  timerPeriod_ = ms;
  if (timerRunning_) KillTimer(main_, kTimerId);
  // Without coalescing: the system would otherwise be free to delay each
  // tick to batch it with other timers.
  const auto coalescable = SystemCalls().setCoalescableTimer;
  timerRunning_ = ms > 0 && (coalescable != nullptr
                                 ? coalescable(main_, kTimerId, static_cast<UINT>(ms), nullptr,
                                               kNoCoalescing) != 0
                                 : SetTimer(main_, kTimerId, static_cast<UINT>(ms), nullptr) != 0);
}

void Win32Window::SetKeepAwake(bool on) {
  if (on == keepingAwake_) return;
  if (on) {
    // A refused request is asked again at the next second.
    AskToStayAwake();
    keepingAwake_ = SetTimer(main_, kKeepAwakeTimerId, kKeepAwakePeriodMs, nullptr) != 0;
  } else {
    KillTimer(main_, kKeepAwakeTimerId);
    keepingAwake_ = false;
  }
}

void Win32Window::Raise(Control control, ControlEvent event, int32_t a, int32_t b) {
  if (sink_) sink_(control, event, a, b);
}

LRESULT CALLBACK Win32Window::MainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (theWindow != nullptr && window == theWindow->main_) {
    return theWindow->HandleMain(window, message, wParam, lParam);
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT Win32Window::HandleMain(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kRunRoutine:
      (*reinterpret_cast<const std::function<void()>*>(lParam))();
      return 0;
    case WM_COMMAND:
      if (HIWORD(wParam) == EN_CHANGE && lParam != 0) {
        bool found = false;
        const Control control = ControlOf(reinterpret_cast<HWND>(lParam), found);
        if (found && IsMultiLineEdit(control)) Raise(control, ControlEvent::Changed);
        return 0;
      }
      if (HIWORD(wParam) == BN_CLICKED && lParam != 0) {
        bool found = false;
        const Control control = ControlOf(reinterpret_cast<HWND>(lParam), found);
        if (found && ControlSpecOf(control).kind == ControlKind::PushButton) {
          Raise(control, ControlEvent::Click);
        }
      }
      return 0;
    case WM_TIMER:
      if (wParam == kTimerId) {
        Raise(Control::定时下单, ControlEvent::TimerTick);
        return 0;
      }
      if (wParam == kKeepAwakeTimerId) {
        AskToStayAwake();
        return 0;
      }
      if (const auto later = later_.find(wParam); later != later_.end()) {
        KillTimer(window, wParam);
        const std::function<void()> routine = std::move(later->second);
        later_.erase(later);
        routine();
        return 0;
      }
      break;
    // The session ends (logout, shutdown): the process may be ended as soon
    // as this returns, with the controls still there.
    case WM_ENDSESSION:
      if (wParam) Raise(Control::窗口, ControlEvent::Ending, kEndedBySession);
      return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
      return ColourControl(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_DESTROY:
      // Before the controls go: Esc, the close button and Alt+F4 all end here.
      Raise(Control::窗口, ControlEvent::Ending, kEndedByUser);
      for (const auto& later : later_) KillTimer(window, later.first);
      later_.clear();
      KillTimer(window, kTimerId);
      timerRunning_ = false;
      KillTimer(window, kKeepAwakeTimerId);
      keepingAwake_ = false;
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT Win32Window::ColourControl(HDC dc, HWND control) {
  bool found = false;
  const Control name = ControlOf(control, found);
  HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
  if (!found || name == Control::窗口) return reinterpret_cast<LRESULT>(face);
  const ControlSpec& entry = ControlSpecOf(name);
  SetTextColor(dc, ToColorRef(entry.textColour));
  switch (entry.kind) {
    case ControlKind::SingleLineEdit:
    case ControlKind::MultiLineEdit:
      SetBkColor(dc, RGB(255, 255, 255));
      return reinterpret_cast<LRESULT>(white_);
    case ControlKind::TransparentLabel:
      SetBkMode(dc, TRANSPARENT);
      return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
    default:
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(face);
  }
}

LRESULT CALLBACK Win32Window::ControlSubclassProc(HWND window, UINT message, WPARAM wParam,
                                                  LPARAM lParam, UINT_PTR, DWORD_PTR) {
  Win32Window* self = theWindow;
  if (self != nullptr) {
    switch (message) {
      case kHotkeyNotification: {
        bool found = false;
        const Control control = self->ControlOf(window, found);
        if (found) {
          self->Raise(control, ControlEvent::Notification, static_cast<int32_t>(wParam),
                      static_cast<int32_t>(lParam));
        }
        return 0;
      }
      // The list box is a child of the group box: its notifications and
      // colour requests belong to the main window.
      case WM_COMMAND:
      case WM_CTLCOLOREDIT:
      case WM_CTLCOLORSTATIC:
      case WM_CTLCOLORBTN:
        if (GetParent(window) == self->main_ && lParam != 0 &&
            GetParent(reinterpret_cast<HWND>(lParam)) == window) {
          return SendMessageW(self->main_, message, wParam, lParam);
        }
        break;
      case WM_NCDESTROY:
        RemoveWindowSubclass(window, &ControlSubclassProc, 1);
        break;
      default:
        break;
    }
  }
  return DefSubclassProc(window, message, wParam, lParam);
}

LRESULT CALLBACK Win32Window::ListSubclassProc(HWND window, UINT message, WPARAM wParam,
                                               LPARAM lParam, UINT_PTR, DWORD_PTR) {
  switch (message) {
    case WM_PASTE: {
      // The box breaks lines only at CR LF: a list copied from a program
      // that ends its lines with LF or CR alone would show, and be read, as
      // one line. Such text goes in with CR LF; any other paste is the box's.
      if (!IsClipboardFormatAvailable(CF_UNICODETEXT) || !OpenClipboard(window)) break;
      std::wstring text;
      if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
          text = chars;
          GlobalUnlock(data);
        }
      }
      CloseClipboard();
      const std::wstring normal = WithCrLf(text);
      if (normal == text) break;
      SendMessageW(window, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(normal.c_str()));
      return 0;
    }
    case WM_NCDESTROY:
      RemoveWindowSubclass(window, &ListSubclassProc, 1);
      break;
    default:
      break;
  }
  return DefSubclassProc(window, message, wParam, lParam);
}

LRESULT CALLBACK Win32Window::PictureProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Win32Window* self = theWindow;
  if (self != nullptr) {
    switch (message) {
      case WM_LBUTTONDOWN:
        self->Raise(Control::图片框_捕获, ControlEvent::LeftButtonPressed);
        return 0;
      case WM_LBUTTONUP:
        self->Raise(Control::图片框_捕获, ControlEvent::LeftButtonReleased);
        return 0;
      case WM_PAINT:
        self->PaintPicture(window);
        return 0;
      default:
        break;
    }
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void Win32Window::PaintPicture(HWND box) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(box, &paint);
  RECT client;
  GetClientRect(box, &client);
  FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  if (picture_.bitmap != nullptr) {
    const RECT place = FitPicture(picture_.width, picture_.height, client.right, client.bottom);
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, picture_.bitmap);
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    SetStretchBltMode(dc, HALFTONE);
    AlphaBlend(dc, place.left, place.top, place.right - place.left, place.bottom - place.top,
               source, 0, 0, picture_.width, picture_.height, blend);
    SelectObject(source, old);
    DeleteDC(source);
  }
  EndPaint(box, &paint);
}
