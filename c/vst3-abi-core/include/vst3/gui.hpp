#pragma once
// Editor views and their host side on Linux: the view, its frame, the host run loop with its
// timers and file-descriptor handlers, and our own frame surface, through which a host lends a
// pixel surface instead of a native window.

#include <cstddef>

#include "vst3/base.hpp"

namespace vst3 {

struct ViewRect {
    int32 left;
    int32 top;
    int32 right;
    int32 bottom;
};

inline constexpr const char* kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";
/// Our own platform type: the parent handed to IPlugView::attached is a FrameSurface.
inline constexpr const char* kPlatformTypeFrameSurface = "TarnelFrameSurface";

class IPlugView;

class IPlugFrame : public FUnknown {
public:
    static constexpr Uid iid = make_uid(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);
    virtual tresult resizeView(IPlugView* view, ViewRect* new_size) = 0;
};

class IPlugView : public FUnknown {
public:
    static constexpr Uid iid = make_uid(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);
    virtual tresult isPlatformTypeSupported(FIDString type) = 0;
    virtual tresult attached(void* parent, FIDString type) = 0;
    virtual tresult removed() = 0;
    virtual tresult onWheel(float distance) = 0;
    virtual tresult onKeyDown(char16 key, int16 key_code, int16 modifiers) = 0;
    virtual tresult onKeyUp(char16 key, int16 key_code, int16 modifiers) = 0;
    virtual tresult getSize(ViewRect* size) = 0;
    virtual tresult onSize(ViewRect* new_size) = 0;
    virtual tresult onFocus(TBool state) = 0;
    virtual tresult setFrame(IPlugFrame* frame) = 0;
    virtual tresult canResize() = 0;
    virtual tresult checkSizeConstraint(ViewRect* rect) = 0;
};

class IPlugViewContentScaleSupport : public FUnknown {
public:
    static constexpr Uid iid = make_uid(0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F);
    virtual tresult setContentScaleFactor(float factor) = 0;
};

using FileDescriptor = int;
using TimerInterval = uint64;

class IEventHandler : public FUnknown {
public:
    static constexpr Uid iid = make_uid(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);
    virtual void onFDIsSet(FileDescriptor fd) = 0;
};

class ITimerHandler : public FUnknown {
public:
    static constexpr Uid iid = make_uid(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);
    virtual void onTimer() = 0;
};

class IRunLoop : public FUnknown {
public:
    static constexpr Uid iid = make_uid(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);
    virtual tresult registerEventHandler(IEventHandler* handler, FileDescriptor fd) = 0;
    virtual tresult unregisterEventHandler(IEventHandler* handler) = 0;
    virtual tresult registerTimer(ITimerHandler* handler, TimerInterval milliseconds) = 0;
    virtual tresult unregisterTimer(ITimerHandler* handler) = 0;
};

/// One input record crossing a FrameSurface. Kind 1 is a pointer move.
struct SurfaceEvent {
    int32 kind;
    int32 button; // or a flag, by kind
    uint32 modifiers;
    int32 key; // key code or code point, by kind
    float x;
    float y;
};

/// Cursor codes of FrameSurface::set_cursor.
inline constexpr int32 kSurfaceCursorArrow = 0;
inline constexpr int32 kSurfaceCursorHand = 1;
inline constexpr int32 kSurfaceCursorText = 2;
inline constexpr int32 kSurfaceCursorResizeVertical = 3;
inline constexpr int32 kSurfaceCursorResizeHorizontal = 4;
inline constexpr int32 kSurfaceCursorGrab = 5;
inline constexpr int32 kSurfaceCursorGrabbing = 6;

inline constexpr uint32 kFrameSurfaceVersion = 1;

/// The surface a host lends an editor in place of a window: the host owns it and keeps it and
/// its callbacks valid from attached until removed has returned. Every callback may be called
/// from the editor's own thread.
struct FrameSurface {
    uint32 version; // kFrameSurfaceVersion
    uint32 size;    // sizeof(FrameSurface)
    void* context;  // handed back to every callback
    /// Copies width × height pixels (red, green, blue, alpha bytes; rows unpadded) before it
    /// returns.
    void (*present)(void* context, const uint32* pixels, uint32 width, uint32 height);
    /// Writes at most `capacity` records and answers how many it wrote.
    uint32 (*poll_events)(void* context, SurfaceEvent* events, uint32 capacity);
    /// Waits at most `milliseconds` for input; non-zero when input is pending.
    uint8 (*wait_events)(void* context, uint32 milliseconds);
    void (*set_cursor)(void* context, int32 code);
};

static_assert(sizeof(ViewRect) == 16);
static_assert(sizeof(SurfaceEvent) == 24);
static_assert(offsetof(SurfaceEvent, key) == 12);
static_assert(offsetof(SurfaceEvent, x) == 16);
static_assert(offsetof(SurfaceEvent, y) == 20);
static_assert(sizeof(FrameSurface) == 48);
static_assert(offsetof(FrameSurface, context) == 8);
static_assert(offsetof(FrameSurface, present) == 16);
static_assert(offsetof(FrameSurface, poll_events) == 24);
static_assert(offsetof(FrameSurface, wait_events) == 32);
static_assert(offsetof(FrameSurface, set_cursor) == 40);

} // namespace vst3
