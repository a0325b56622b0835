/*
 * Builds a fixed-size top-level window from Settings and routes its messages. Windowed controls
 * report button clicks through on_command, while the form itself paints, hit-tests and sends
 * enter, leave and click events to the windowless controls in graphics_. hovered_, pressed_ and
 * tracking_leave_ carry the mouse state from one message to the next. modal_ and modal_result_ tie
 * show_modal's message loop to WM_CLOSE and set_modal_result. Windowless controls are attached to
 * the window's handle and get their hints from the tooltip made in the constructor, so they are
 * added after construction.
 */
#include "win/form.h"

#include "win/message_loop.h"
#include "win/system_error.h"

#include <commctrl.h>
#include <windowsx.h>

#include <utility>

namespace win {
namespace {

DWORD style_of(Form::Border border) {
    // Single is an overlapped window with a minimize box, and dialog is a popup with a modal
    // frame; neither has a sizing border, so the client size never changes.
    switch (border) {
    case Form::Border::single:
        return WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPSIBLINGS;
    case Form::Border::dialog:
        return WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_CLIPSIBLINGS;
    }
    return 0;
}

DWORD ex_style_of(Form::Border border) {
    return border == Form::Border::dialog ? WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE : WS_EX_WINDOWEDGE;
}

// The outer rectangle that gives exactly the wanted client size, centred on the screen.
RECT centred_frame(int client_width, int client_height, DWORD style, DWORD ex_style) {
    // AdjustWindowRectEx grows the client rectangle by the border and caption of these styles, and
    // the grown size is centred: a 300 x 200 client that grows to 306 x 229 on a 1024 x 768 screen
    // starts at (359, 269).
    RECT frame{0, 0, client_width, client_height};
    AdjustWindowRectEx(&frame, style, FALSE, ex_style);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    const int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    const int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    return RECT{left, top, left + width, top + height};
}

POINT point_of(LPARAM lparam) { return POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)}; }

} // namespace

Form::Form(const Settings& settings)
    : font_(create_font(settings.font)), key_preview_(settings.key_preview), main_window_(settings.main_window) {
    // The brush COLOR_BTNFACE + 1 is the system's encoding of a system-colour brush, so the
    // background follows the button-face colour.
    register_class(settings.class_name, settings.icon, reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1)));
    const DWORD style = style_of(settings.border);
    const DWORD ex_style = ex_style_of(settings.border);
    create(WindowCreation{.class_name = settings.class_name,
                          .caption = settings.caption,
                          .style = style,
                          .ex_style = ex_style,
                          .frame = centred_frame(settings.client_width, settings.client_height, style, ex_style),
                          .parent = settings.owner});
    if (settings.show_hints) {
        // There is one topmost tooltip window for the whole form, owned by it. Without show_hints
        // it stays null, and add_hint and the hint step of add_graphic then do nothing.
        tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                                   CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, handle(), nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
    }
}

Form::~Form() { destroy(); }

void Form::show() {
    ShowWindow(handle(), SW_SHOWNORMAL);
    UpdateWindow(handle());
}

void Form::close() { SendMessageW(handle(), WM_CLOSE, 0, 0); }

int Form::show_modal() {
    HWND owner = GetWindow(handle(), GW_OWNER);
    // Whatever happens while the form is shown, the owner is enabled again, before the form
    // hides, so that the system gives the activation back to it.
    class ModalScope {
      public:
        // modal_result_ is reset so that a result left over from an earlier showing does not end
        // the loop at once.
        ModalScope(Form& form, HWND owner) : form_(form), owner_(owner) {
            form_.modal_ = true;
            form_.modal_result_ = kModalNone;
            if (owner_ != nullptr) {
                EnableWindow(owner_, FALSE);
            }
        }
        ModalScope(const ModalScope&) = delete;
        ModalScope& operator=(const ModalScope&) = delete;
        ~ModalScope() {
            if (owner_ != nullptr) {
                EnableWindow(owner_, TRUE);
            }
            if (form_.handle() != nullptr) {
                ShowWindow(form_.handle(), SW_HIDE);
            }
            form_.modal_ = false;
        }

      private:
        Form& form_;
        HWND owner_;
    };
    ModalScope scope(*this, owner);
    show();
    // The loop runs until a button or WM_CLOSE sets a result, or the window's handle becomes null.
    // The scope then re-enables the owner and hides the form, so the same form can be shown again.
    run_message_loop([this] { return modal_result_ != kModalNone || handle() == nullptr; });
    return modal_result_;
}

bool Form::on_key_press(wchar_t /*key*/) { return false; }

void Form::on_command(int /*id*/) {}

GraphicControl* Form::graphic_at(POINT point) const {
    // The walk starts from the last control added, so where controls overlap, the one painted on
    // top wins.
    for (auto it = graphics_.rbegin(); it != graphics_.rend(); ++it) {
        if ((*it)->bounds().contains(point)) {
            return *it;
        }
    }
    return nullptr;
}

void Form::add_graphic(GraphicControl& control) {
    // The control is attached first, so its own invalidation reaches this window from then on.
    control.attach(handle());
    graphics_.push_back(&control);
    if (tooltip_ != nullptr && !control.hint().empty()) {
        add_graphic_hint(control);
    }
}

void Form::add_graphics(std::initializer_list<GraphicControl*> controls) {
    for (GraphicControl* control : controls) {
        add_graphic(*control);
    }
}

void Form::add_graphic_hint(const GraphicControl& control) {
    std::wstring text = widen_ansi(control.hint());
    TOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.uFlags = TTF_SUBCLASS;
    tool.hwnd = handle();
    // The tool id is the control's 1-based place in graphics_, read after the push: the first
    // control added gets 1.
    tool.uId = graphics_.size();
    tool.rect = control.bounds().rect();
    tool.lpszText = text.data();
    SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void Form::add_hint(HWND control, const std::string& hint) {
    if (tooltip_ == nullptr || hint.empty()) {
        return;
    }
    std::wstring text = widen_ansi(hint);
    TOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    // TTF_IDISHWND makes uId the control's window handle and makes the whole control the tool, so
    // no rectangle is set.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = handle();
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    tool.lpszText = text.data();
    SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void Form::set_tab_order(std::initializer_list<HWND> order) {
    // Each control goes right after the previous one in the z-order, and the first goes to the
    // top. For {a, b, c}, a moves to the top, b after a and c after b, and the dialog tab keys
    // walk that order.
    HWND previous = HWND_TOP;
    for (HWND control : order) {
        SetWindowPos(control, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        previous = control;
    }
}

void Form::paint_graphics(HDC dc, const RECT* area) const {
    for (const GraphicControl* control : graphics_) {
        const RECT bounds = control->bounds().rect();
        RECT overlap{};
        // With no area, as for WM_PRINTCLIENT, every control is painted; otherwise only those that
        // touch the invalid rectangle are. Painting in graphics_ order puts later controls on top.
        if (area == nullptr || IntersectRect(&overlap, area, &bounds)) {
            control->paint(dc);
        }
    }
}

void Form::mouse_moved(POINT point) {
    if (!tracking_leave_) {
        // A mouse-leave request lasts for a single WM_MOUSELEAVE, which clears tracking_leave_, so
        // the request is renewed on the first move after each leave.
        TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, handle(), 0};
        tracking_leave_ = TrackMouseEvent(&track) != FALSE;
    }
    GraphicControl* under = graphic_at(point);
    if (under != hovered_) {
        GraphicControl* left = hovered_;
        hovered_ = under;
        if (left != nullptr && left->on_mouse_leave) {
            left->on_mouse_leave();
        }
        if (under != nullptr && under->on_mouse_enter) {
            under->on_mouse_enter();
        }
    }
    // The cursor is set on every move, so it changes as the pointer crosses from one control to
    // another.
    const wchar_t* cursor = hovered_ != nullptr ? hovered_->cursor() : nullptr;
    SetCursor(LoadCursorW(nullptr, cursor != nullptr ? cursor : MAKEINTRESOURCEW(32512))); // IDC_ARROW
}

LRESULT Form::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_COMMAND:
        // Only clicks of our buttons: IsDialogMessage's IDOK and IDCANCEL for Enter and
        // Escape come without a control and are ignored, as the forms have no default or
        // cancel button.
        if (lparam != 0 && HIWORD(wparam) == BN_CLICKED) {
            on_command(LOWORD(wparam));
        }
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint{};
        HDC dc = BeginPaint(handle(), &paint);
        paint_graphics(dc, &paint.rcPaint);
        EndPaint(handle(), &paint);
        return 0;
    }
    case WM_PRINTCLIENT: {
        // Themed controls draw their parent's background behind themselves this way.
        RECT client{};
        GetClientRect(handle(), &client);
        FillRect(reinterpret_cast<HDC>(wparam), &client, GetSysColorBrush(COLOR_BTNFACE));
        paint_graphics(reinterpret_cast<HDC>(wparam), nullptr);
        return 0;
    }
    case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(wparam);
        // Static-style children, such as a group box, get the button-face background and the
        // window-text colour, and the returned brush paints the rest of their area.
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_MOUSEMOVE:
        mouse_moved(point_of(lparam));
        return 0;
    case WM_MOUSELEAVE:
        tracking_leave_ = false;
        if (GraphicControl* left = std::exchange(hovered_, nullptr); left != nullptr && left->on_mouse_leave) {
            left->on_mouse_leave();
        }
        return 0;
    case WM_LBUTTONDOWN:
        // With the mouse captured, the button-up still comes to the form when the button is
        // released outside it.
        pressed_ = graphic_at(point_of(lparam));
        if (pressed_ != nullptr) {
            SetCapture(handle());
        }
        return 0;
    case WM_LBUTTONUP: {
        GraphicControl* pressed = std::exchange(pressed_, nullptr);
        if (pressed == nullptr) {
            return 0;
        }
        ReleaseCapture();
        // A click counts only when the button goes up over the control it went down on; a release
        // elsewhere does nothing.
        if (graphic_at(point_of(lparam)) == pressed && pressed->on_click) {
            pressed->on_click();
        }
        return 0;
    }
    case WM_SETCURSOR:
        // This applies only to the form's own client area. Over a child, over the frame, or over a
        // control with no cursor, the message goes on to Window::handle_message.
        if (reinterpret_cast<HWND>(wparam) == handle() && LOWORD(lparam) == HTCLIENT) {
            POINT point{};
            GetCursorPos(&point);
            ScreenToClient(handle(), &point);
            const GraphicControl* under = graphic_at(point);
            if (under != nullptr && under->cursor() != nullptr) {
                SetCursor(LoadCursorW(nullptr, under->cursor()));
                return TRUE;
            }
        }
        break;
    case WM_ACTIVATE:
        if (LOWORD(wparam) == WA_INACTIVE) {
            // On deactivation the focused child is remembered, so that on reactivation it gets the
            // focus back rather than the first tab stop.
            HWND focus = GetFocus();
            if (focus != nullptr && IsChild(handle(), focus)) {
                focused_ = focus;
            }
        } else {
            HWND target = focused_ != nullptr && IsChild(handle(), focused_) ? focused_
                                                                             : GetNextDlgTabItem(handle(), nullptr, FALSE);
            if (target != nullptr) {
                SetFocus(target);
                // After the focus is set, returning 0 keeps Window::handle_message from handling
                // this activation.
                return 0;
            }
        }
        break;
    case WM_CLOSE:
        if (modal_) {
            // Closing a modal form, by its close box or by close(), only ends show_modal's loop. A
            // result already set by a button is kept, otherwise the result becomes kModalCancel,
            // and returning 0 leaves the window alive.
            if (modal_result_ == kModalNone) {
                modal_result_ = kModalCancel;
            }
            return 0;
        }
        break;
    case WM_DESTROY:
        if (main_window_) {
            PostQuitMessage(0);
        }
        return 0;
    default:
        break;
    }
    return Window::handle_message(message, wparam, lparam);
}

} // namespace win
